/*
 * Gives the driver object its commands by wrapping each call into the TCrDevice engine in Run. Run
 * clears the acknowledgement flag, runs the call and turns success or any exception into
 * ResultCode and ResultDescription, while the lambdas copy the device's answers into fields_.
 * Settings go from the settings file into the engine at construction and on LoadParams, come back
 * out through CurrentParams for SaveParams, and are reset by SetDefaults. FindDevice tries
 * connections, port names and baud rates with short probes. It keeps the first combination that
 * answers, or puts every saved setting back.
 */
#include "driver/object/CronalDriver.h"

#include <exception>

#include "common/Errors.h"
#include "common/LogFile.h"
#include "common/ModuleInfo.h"
#include "common/StrUtils.h"
#include "driver/connections/Connections.h"
#include "driver/connections/SerialPort.h"
#include "common/Format.h"
#include "driver/protocol/DriverError.h"
#include "driver/protocol/ResultCodes.h"

namespace cronal {

namespace {

constexpr const char* NoErrorsText = "Ошибок нет";
constexpr const char* BannerTitle = "ВЕЛТА-К: Драйвер ЭКЛЗ";

// Packs the activation arguments into one TCrActivation, so that ActivateBin and ActivateTxt build
// the same record from the same seven values.
TCrActivation MakeActivation(const std::string& date, uint64_t ecrSerial, uint64_t ecrTaxID, uint64_t ecrRegID,
                             int32_t dayNumber, int32_t textLength, const std::string& ecrName) {
    TCrActivation a;
    a.Date = date;
    a.EcrSerial = ecrSerial;
    a.EcrTaxID = ecrTaxID;
    a.EcrRegID = ecrRegID;
    a.DayNumber = dayNumber;
    a.TextLength = textLength;
    a.EcrName = ecrName;
    return a;
}

}  // namespace

// ---- Creation ----

TCronalDriver::TCronalDriver() : TCronalDriver(CreateConnections()) {}

// The settings file is applied after the engine exists, because ApplySettingsFile writes straight
// into device_.
TCronalDriver::TCronalDriver(std::vector<ICrConnectionPtr> connections)
    : device_(std::make_unique<TCrDevice>(std::move(connections))) {
    // ReadDump page numbers are expected in the range MinDumpPage to MaxDumpPage, here 0 to 65535,
    // the full 16-bit range.
    fields_.MinDumpPage = 0;
    fields_.MaxDumpPage = 65535;
    // A failure that escapes ApplySettingsFile is only logged, so construction still succeeds and
    // the engine keeps whatever settings were applied before the failure.
    try {
        ApplySettingsFile();
    } catch (const std::exception& e) {
        Logger().Error(e.what());
    }
}

TCronalDriver::~TCronalDriver() = default;

// ---- Results ----

void TCronalDriver::SetResult(int32_t code, const std::string& description) {
    // Only Run and ClearResult reach this, so ResultCode and ResultDescription always change
    // together.
    fields_.ResultCode = code;
    fields_.ResultDescription = description;
}

// Success always reports code ResultOk with the fixed "no errors" text, whatever the description
// of an earlier failure was.
int32_t TCronalDriver::ClearResult() {
    SetResult(ResultOk, NoErrorsText);
    return ResultOk;
}

int32_t TCronalDriver::Run(const std::function<void()>& operation) {
    // CommandAcknowledged tells about this call only: a command refused before anything was sent
    // must not show that an earlier command's frame was taken.
    device_->ClearCommandAcknowledged();
    // The operation's own field updates happen inside the lambda, so when it throws part-way, the
    // fields already assigned keep their new values and the rest keep the old ones.
    try {
        operation();
        return ClearResult();
    } catch (...) {
        // CurrentFailure reads the exception now in flight, so it must be called inside this catch
        // block; the mapping of exception kinds to codes is listed in the header.
        const TFailure failure = CurrentFailure();
        SetResult(failure.Code, failure.Text);
        // Coded failures are logged with their number in front: code 5 with text "X" logs as "5
        // X", while an uncoded one logs only "X".
        Logger().Error(failure.Coded ? Format("%d %s", failure.Code, failure.Text.c_str()) : failure.Text);
    }
    // Reached only after a failure; it returns the code that SetResult has just stored.
    return fields_.ResultCode;
}

// ---- State, identity, activation, service ----

int32_t TCronalDriver::ReadStatus1() {
    return Run([&] {
        // The whole status is read before any field is assigned, so a failed read leaves every
        // status field as it was.
        const TCrStatus1 s = device_->ReadStatus1();
        fields_.DocTotal = s.DocTotal;
        fields_.DocDate = s.DocDate;
        fields_.MacNumber = s.MacNumber;
        fields_.DeviceSerial = s.DeviceSerial;
        fields_.Flags = s.Flags;
        fields_.DocType = s.DocType;
        fields_.IsArcOpened = s.IsArcOpened;
        fields_.IsActivated = s.IsActivated;
        fields_.IsRepOpened = s.IsRepOpened;
        fields_.IsDocOpened = s.IsDocOpened;
        fields_.IsDayOpened = s.IsDayOpened;
        fields_.IsFailure = s.IsFailure;
    });
}

int32_t TCronalDriver::ReadStatus2() {
    return Run([&] {
        // The same rule holds here: the day number and the four totals change only when the read
        // succeeds.
        const TCrStatus2 s = device_->ReadStatus2();
        fields_.DayNumber = s.DayNumber;
        fields_.SaleTotal = s.SaleTotal;
        fields_.BuyTotal = s.BuyTotal;
        fields_.RetSaleTotal = s.RetSaleTotal;
        fields_.RetBuyTotal = s.RetBuyTotal;
    });
}

// The version, and in ReadSerialTxt the serial, are handed straight to the engine as a field
// rather than assigned from a return value.
int32_t TCronalDriver::ReadVersion() { return Run([&] { device_->ReadVersion(fields_.DeviceVersion); }); }
int32_t TCronalDriver::ReadSerial() { return Run([&] { fields_.DeviceSerial = device_->ReadSerial(); }); }
int32_t TCronalDriver::ReadSerialTxt() { return Run([&] { device_->ReadSerialTxt(fields_.DeviceSerial); }); }
int32_t TCronalDriver::WriteSerial(uint64_t serial) { return Run([&] { device_->WriteSerial(serial); }); }
int32_t TCronalDriver::ReadCPSerial() { return Run([&] { fields_.CPSerial = device_->ReadCPSerial(); }); }

int32_t TCronalDriver::ActivateBin(const std::string& date, uint64_t ecrSerial, uint64_t ecrTaxID,
                                   uint64_t ecrRegID, int32_t dayNumber, int32_t textLength,
                                   const std::string& ecrName) {
    return Run([&] {
        // MacNumber and MacValue are updated only when activation returns a result; a refused
        // activation leaves the previous values in place.
        const TCrMac mac =
            device_->ActivateBin(MakeActivation(date, ecrSerial, ecrTaxID, ecrRegID, dayNumber, textLength, ecrName));
        fields_.MacNumber = mac.MacNumber;
        fields_.MacValue = mac.MacValue;
    });
}

int32_t TCronalDriver::ActivateTxt(const std::string& date, uint64_t ecrSerial, uint64_t ecrTaxID,
                                   uint64_t ecrRegID, int32_t dayNumber, int32_t textLength,
                                   const std::string& ecrName) {
    return Run([&] {
        // The Txt form puts its result in FragmentText and leaves FragmentCode alone, unlike
        // ReadActivation, which sets both.
        device_->ActivateTxt(MakeActivation(date, ecrSerial, ecrTaxID, ecrRegID, dayNumber, textLength, ecrName),
                             fields_.FragmentText);
    });
}

int32_t TCronalDriver::ReadActivation() {
    return Run([&] {
        const TCrText t = device_->ReadActivation();
        fields_.FragmentCode = t.Code;
        fields_.FragmentText = t.Text;
    });
}

int32_t TCronalDriver::ReadActivationTxt() { return Run([&] { device_->ReadActivationTxt(fields_.FragmentText); }); }
int32_t TCronalDriver::InitArchive() { return Run([&] { device_->InitArchive(); }); }
int32_t TCronalDriver::CloseArchive() { return Run([&] { device_->CloseArchive(); }); }
int32_t TCronalDriver::TestArchive(int32_t code) { return Run([&] { device_->TestArchive(code); }); }

// The device answers at its old rate and talks at the new one from then on: once it has accepted
// the rate, the driver takes it too. A refused or failed command leaves the driver's rate alone.
int32_t TCronalDriver::WriteInterfaceParams(int32_t baudRate, int32_t timeout) {
    return Run([&] {
        device_->WriteInterfaceParams(baudRate, timeout);
        device_->SetBaudRate(baudRate);
    });
}

int32_t TCronalDriver::WriteErrorCode(int32_t code) { return Run([&] { device_->WriteErrorCode(code); }); }
int32_t TCronalDriver::CancelDocument() { return Run([&] { device_->CancelDocument(); }); }
int32_t TCronalDriver::SendCommand(const std::string& txDataHex) {
    return Run([&] { device_->SendCommand(txDataHex); });
}

int32_t TCronalDriver::ReadAnswer() {
    // The raw answer is passed through Check, so an answer carrying an error status becomes a
    // failure result rather than a success.
    return Run([&] { device_->Check(device_->ReadAnswer()); });
}

int32_t TCronalDriver::ReadData(int32_t count) { return Run([&] { device_->ReadData(count); }); }
int32_t TCronalDriver::WriteData(const std::string& txDataHex) {
    // The host gives hex text; HexToStr turns it into bytes before the engine sees it, whereas
    // SendCommand passes its hex string on unchanged.
    return Run([&] { device_->WriteData(HexToStr(txDataHex)); });
}

// ---- Documents ----

int32_t TCronalDriver::Sale(int32_t department, double quantity, double amount) {
    return Run([&] { device_->Sale(department, quantity, amount); });
}
int32_t TCronalDriver::Buy(int32_t department, double quantity, double amount) {
    return Run([&] { device_->Buy(department, quantity, amount); });
}
int32_t TCronalDriver::RetSale(int32_t department, double quantity, double amount) {
    return Run([&] { device_->RetSale(department, quantity, amount); });
}
int32_t TCronalDriver::RetBuy(int32_t department, double quantity, double amount) {
    return Run([&] { device_->RetBuy(department, quantity, amount); });
}
int32_t TCronalDriver::RegOperation(int32_t code, int32_t department, double quantity, double amount) {
    return Run([&] { device_->RegOperation(code, department, quantity, amount); });
}
int32_t TCronalDriver::StornoSale(int32_t department, double quantity, double amount) {
    return Run([&] { device_->StornoSale(department, quantity, amount); });
}
int32_t TCronalDriver::StornoBuy(int32_t department, double quantity, double amount) {
    return Run([&] { device_->StornoBuy(department, quantity, amount); });
}
int32_t TCronalDriver::StornoRetSale(int32_t department, double quantity, double amount) {
    return Run([&] { device_->StornoRetSale(department, quantity, amount); });
}
int32_t TCronalDriver::StornoRetBuy(int32_t department, double quantity, double amount) {
    return Run([&] { device_->StornoRetBuy(department, quantity, amount); });
}
int32_t TCronalDriver::StornoOperation(int32_t code, int32_t department, double quantity, double amount) {
    return Run([&] { device_->StornoOperation(code, department, quantity, amount); });
}
int32_t TCronalDriver::Discount(double amount) { return Run([&] { device_->Discount(amount); }); }
int32_t TCronalDriver::Charge(double amount) { return Run([&] { device_->Charge(amount); }); }

int32_t TCronalDriver::WriteText(int32_t code, int32_t department, const std::string& text) {
    return Run([&] { device_->WriteText(code, department, text); });
}

int32_t TCronalDriver::CloseDocument(const std::string& date, int32_t operatorNumber) {
    return Run([&] {
        // As with activation, the MAC fields change only after the close has returned a result.
        const TCrMac mac = device_->CloseDocument(date, operatorNumber);
        fields_.MacNumber = mac.MacNumber;
        fields_.MacValue = mac.MacValue;
    });
}

int32_t TCronalDriver::CloseDocumentTxt(const std::string& date, int32_t operatorNumber) {
    // The Txt close writes its text into FragmentText; MacNumber and MacValue are not touched.
    return Run([&] { device_->CloseDocumentTxt(date, operatorNumber, fields_.FragmentText); });
}

int32_t TCronalDriver::CloseDay(const std::string& date, int32_t operatorNumber) {
    return Run([&] { device_->CloseDay(date, operatorNumber); });
}

// ---- Reports, day results, control tape, documents, dump ----

namespace {

// A fragment answer into FragmentCode and FragmentText.
void StoreFragment(TDriverFields& fields, const TCrText& fragment) {
    // Both fields are set together, so after a binary report the code and text always come from
    // the same answer.
    fields.FragmentCode = fragment.Code;
    fields.FragmentText = fragment.Text;
}

}  // namespace

int32_t TCronalDriver::ReadDateDepartmentReport(int32_t code, const std::string& date1, const std::string& date2,
                                                int32_t department) {
    // Every binary report, day result, journal and document read below stores its fragment through
    // StoreFragment. The matching Txt variant gives FragmentText to the engine and never changes
    // FragmentCode.
    return Run([&] { StoreFragment(fields_, device_->ReadDateDepartmentReport(code, date1, date2, department)); });
}
int32_t TCronalDriver::ReadDateDepartmentReportTxt(int32_t code, const std::string& date1, const std::string& date2,
                                                   int32_t department) {
    return Run([&] { device_->ReadDateDepartmentReportTxt(code, date1, date2, department, fields_.FragmentText); });
}
int32_t TCronalDriver::ReadDateReport(int32_t code, const std::string& date1, const std::string& date2) {
    return Run([&] { StoreFragment(fields_, device_->ReadDateReport(code, date1, date2)); });
}
int32_t TCronalDriver::ReadDateReportTxt(int32_t code, const std::string& date1, const std::string& date2) {
    return Run([&] { device_->ReadDateReportTxt(code, date1, date2, fields_.FragmentText); });
}
int32_t TCronalDriver::ReadDayDepartmentReport(int32_t code, int32_t day1, int32_t day2, int32_t department) {
    return Run([&] {
        StoreFragment(fields_, device_->ReadDayDepartmentReport(code, day1, day2, department));
    });
}
int32_t TCronalDriver::ReadDayDepartmentReportTxt(int32_t code, int32_t day1, int32_t day2, int32_t department) {
    return Run([&] {
        device_->ReadDayDepartmentReportTxt(code, day1, day2, department, fields_.FragmentText);
    });
}
int32_t TCronalDriver::ReadDayReport(int32_t code, int32_t day1, int32_t day2) {
    return Run([&] { StoreFragment(fields_, device_->ReadDayReport(code, day1, day2)); });
}
int32_t TCronalDriver::ReadDayReportTxt(int32_t code, int32_t day1, int32_t day2) {
    return Run([&] { device_->ReadDayReportTxt(code, day1, day2, fields_.FragmentText); });
}
int32_t TCronalDriver::ReadFullDateDepartmentReport(const std::string& date1, const std::string& date2,
                                                    int32_t department) {
    return Run([&] { StoreFragment(fields_, device_->ReadFullDateDepartmentReport(date1, date2, department)); });
}
int32_t TCronalDriver::ReadFullDateDepartmentReportTxt(const std::string& date1, const std::string& date2,
                                                       int32_t department) {
    return Run([&] { device_->ReadFullDateDepartmentReportTxt(date1, date2, department, fields_.FragmentText); });
}
int32_t TCronalDriver::ReadFullDateReport(const std::string& date1, const std::string& date2) {
    return Run([&] { StoreFragment(fields_, device_->ReadFullDateReport(date1, date2)); });
}
int32_t TCronalDriver::ReadFullDateReportTxt(const std::string& date1, const std::string& date2) {
    return Run([&] { device_->ReadFullDateReportTxt(date1, date2, fields_.FragmentText); });
}
int32_t TCronalDriver::ReadFullDayDepartmentReport(int32_t day1, int32_t day2, int32_t department) {
    return Run([&] {
        StoreFragment(fields_, device_->ReadFullDayDepartmentReport(day1, day2, department));
    });
}
int32_t TCronalDriver::ReadFullDayDepartmentReportTxt(int32_t day1, int32_t day2, int32_t department) {
    return Run([&] {
        device_->ReadFullDayDepartmentReportTxt(day1, day2, department, fields_.FragmentText);
    });
}
int32_t TCronalDriver::ReadFullDayReport(int32_t day1, int32_t day2) {
    return Run([&] { StoreFragment(fields_, device_->ReadFullDayReport(day1, day2)); });
}
int32_t TCronalDriver::ReadFullDayReportTxt(int32_t day1, int32_t day2) {
    return Run([&] { device_->ReadFullDayReportTxt(day1, day2, fields_.FragmentText); });
}
int32_t TCronalDriver::ReadShortDateDepartmentReport(const std::string& date1, const std::string& date2,
                                                     int32_t department) {
    return Run([&] { StoreFragment(fields_, device_->ReadShortDateDepartmentReport(date1, date2, department)); });
}
int32_t TCronalDriver::ReadShortDateDepartmentReportTxt(const std::string& date1, const std::string& date2,
                                                        int32_t department) {
    return Run([&] { device_->ReadShortDateDepartmentReportTxt(date1, date2, department, fields_.FragmentText); });
}
int32_t TCronalDriver::ReadShortDateReport(const std::string& date1, const std::string& date2) {
    return Run([&] { StoreFragment(fields_, device_->ReadShortDateReport(date1, date2)); });
}
int32_t TCronalDriver::ReadShortDateReportTxt(const std::string& date1, const std::string& date2) {
    return Run([&] { device_->ReadShortDateReportTxt(date1, date2, fields_.FragmentText); });
}
int32_t TCronalDriver::ReadShortDayDepartmentReport(int32_t day1, int32_t day2, int32_t department) {
    return Run([&] {
        StoreFragment(fields_, device_->ReadShortDayDepartmentReport(day1, day2, department));
    });
}
int32_t TCronalDriver::ReadShortDayDepartmentReportTxt(int32_t day1, int32_t day2, int32_t department) {
    return Run([&] {
        device_->ReadShortDayDepartmentReportTxt(day1, day2, department, fields_.FragmentText);
    });
}
int32_t TCronalDriver::ReadShortDayReport(int32_t day1, int32_t day2) {
    return Run([&] { StoreFragment(fields_, device_->ReadShortDayReport(day1, day2)); });
}
int32_t TCronalDriver::ReadShortDayReportTxt(int32_t day1, int32_t day2) {
    return Run([&] { device_->ReadShortDayReportTxt(day1, day2, fields_.FragmentText); });
}

int32_t TCronalDriver::ReadDayResult(int32_t code, int32_t dayNumber) {
    return Run([&] { StoreFragment(fields_, device_->ReadDayResult(code, dayNumber)); });
}
int32_t TCronalDriver::ReadDayResultTxt(int32_t code, int32_t dayNumber) {
    return Run([&] { device_->ReadDayResultTxt(code, dayNumber, fields_.FragmentText); });
}
int32_t TCronalDriver::ReadJournal(int32_t dayNumber) {
    return Run([&] { StoreFragment(fields_, device_->ReadJournal(dayNumber)); });
}
int32_t TCronalDriver::ReadJournalTxt(int32_t dayNumber) {
    return Run([&] { device_->ReadJournalTxt(dayNumber, fields_.FragmentText); });
}
int32_t TCronalDriver::ReadDocument(int32_t macNumber) {
    return Run([&] { StoreFragment(fields_, device_->ReadDocument(macNumber)); });
}
int32_t TCronalDriver::ReadDocumentTxt(int32_t macNumber) {
    return Run([&] { device_->ReadDocumentTxt(macNumber, fields_.FragmentText); });
}
int32_t TCronalDriver::ReadTextLine() { return Run([&] { device_->ReadTextLine(fields_.FragmentText); }); }
int32_t TCronalDriver::ReadDump(int32_t pageNumber) {
    // The page is filled into DumpData; the page number goes to the engine as given, with no check
    // here against MinDumpPage or MaxDumpPage.
    return Run([&] { device_->ReadDump(pageNumber, fields_.DumpData); });
}

// ---- Engine and connections ----

ICrConnectionPtr TCronalDriver::ConnectionAt(int32_t index) const {
    // With five connections, the valid indexes are 0 to 4; an index of 5 or -1 raises "Invalid
    // connection index, 5" or "…, -1".
    const auto& connections = device_->Connections();
    // The negative test comes first, so the cast to size_t never turns a negative index into a
    // huge one.
    if (index < 0 || static_cast<size_t>(index) >= connections.size())
        throw Exception(Format("Invalid connection index, %d", index));
    return connections[static_cast<size_t>(index)];
}

int32_t TCronalDriver::Connect() { return Run([&] { device_->Connect(); }); }
int32_t TCronalDriver::Disconnect() { return Run([&] { device_->Disconnect(); }); }
// These connection operations act on the current connection only, the one selected by
// ConnectionIndex.
int32_t TCronalDriver::ConnectionCancelIO() { return Run([&] { device_->Connection()->CancelIO(); }); }
int32_t TCronalDriver::ConnectionClose() { return Run([&] { device_->Connection()->Close(); }); }
int32_t TCronalDriver::ConnectionOpen() { return Run([&] { device_->Connection()->Open(); }); }
int32_t TCronalDriver::ConnectionReset() { return Run([&] { device_->Connection()->Reset(); }); }
int32_t TCronalDriver::ConnectionsReset() {
    return Run([&] {
        // The first connection whose Reset throws stops the loop, so the connections after it are
        // not reset, and Run reports that failure.
        for (const ICrConnectionPtr& connection : device_->Connections()) connection->Reset();
    });
}
int32_t TCronalDriver::ResetStatistics() { return Run([&] { device_->ResetStatistics(); }); }
int32_t TCronalDriver::SetDeviceMode(int32_t mode) { return Run([&] { device_->Connection()->SetDeviceMode(mode); }); }
int32_t TCronalDriver::SetPowerMode(int32_t mode) { return Run([&] { device_->Connection()->SetPowerMode(mode); }); }

// Bypasses Run, so it neither changes ResultCode nor lets any exception out. Failures, including
// non-standard exceptions, are only logged.
void TCronalDriver::CancelIO() {
    try {
        device_->CancelIO();
    } catch (const std::exception& e) {
        Logger().Error(e.what());
    } catch (...) {
        Logger().Error(GetErrorText(ResultUnknownError));
    }
}

int32_t TCronalDriver::GetConnectionParams(int32_t index) {
    return Run([&] {
        // A bad index raises inside the lambda, so Run turns it into a failure result and the two
        // name fields stay unchanged.
        ICrConnectionPtr connection = ConnectionAt(index);
        fields_.ConnectionName = connection->GetName();
        fields_.ConnectionText = connection->GetText();
    });
}

int32_t TCronalDriver::QueryPortNames(int32_t connectionIndex) {
    return Run([&] {
        fields_.PortNames.clear();
        // On success, PortNames holds the connection's list as one string; SplitLines in
        // VisitConnection later breaks it up at line breaks.
        fields_.PortNames = ConnectionAt(connectionIndex)->GetPortNames();
    });
}

int32_t TCronalDriver::UpdatePortNames(int32_t connectionIndex) {
    return Run([&] { ConnectionAt(connectionIndex)->UpdatePortNames(); });
}

std::string TCronalDriver::GetConnectionNames() {
    std::string names;
    // Two connections named A and B give "A\r\nB\r\n"; an empty connection list gives an empty
    // string.
    for (const ICrConnectionPtr& connection : device_->Connections()) names += connection->GetName() + "\r\n";
    return names;
}

int32_t TCronalDriver::GetInterfaceType(int32_t connectionIndex) {
    // Not wrapped in Run, so a bad index raises to the caller. The property may arrive as an int,
    // which is returned as is, or as a bool, which gives 1 or 0.
    const TPropertyValue value = ConnectionAt(connectionIndex)->GetProperty(PropInterfaceType);
    if (const int32_t* type = std::get_if<int32_t>(&value)) return *type;
    // Any other alternative held by the variant makes std::get throw std::bad_variant_access.
    return std::get<bool>(value) ? 1 : 0;
}

bool TCronalDriver::CapBaudRate() {
    const TPropertyValue value = device_->Connection()->GetProperty(PropCapBaudRate);
    // The reverse of GetInterfaceType: a bool is returned directly, while an int counts as true
    // when it is not zero, so 2 gives true.
    if (const bool* cap = std::get_if<bool>(&value)) return *cap;
    return std::get<int32_t>(value) != 0;
}

bool TCronalDriver::CapSignalDelay() {
    const TPropertyValue value = device_->Connection()->GetProperty(PropCapSignalDelay);
    if (const bool* cap = std::get_if<bool>(&value)) return *cap;
    return std::get<int32_t>(value) != 0;
}

// ---- Serial pass-through ----

std::shared_ptr<ISerialPort> TCronalDriver::GetSerialPort() {
    // A connection with no serial port gives a null pointer, which is turned into an exception
    // here, so callers never dereference null.
    ISerialPortPtr port = device_->Connection()->GetSerialPort();
    if (!port) throw Exception("Invalid connection type");
    return port;
}

// Raises to the caller when there is no serial port, while the Serial* methods below report the
// same case as a result code through Run.
bool TCronalDriver::SerialOpened() { return GetSerialPort()->Opened(); }

int32_t TCronalDriver::SerialClose() { return Run([&] { GetSerialPort()->Close(); }); }
int32_t TCronalDriver::SerialFlush() { return Run([&] { GetSerialPort()->Flush(); }); }
int32_t TCronalDriver::SerialOpen() { return Run([&] { GetSerialPort()->Open(); }); }
int32_t TCronalDriver::SerialPurge() { return Run([&] { GetSerialPort()->Purge(); }); }
int32_t TCronalDriver::SerialReset() { return Run([&] { GetSerialPort()->Reset(); }); }
int32_t TCronalDriver::SerialRead(int32_t count, ByteString& data) {
    // The output argument is assigned only when Read returns, so on failure the caller's data
    // keeps its previous contents.
    return Run([&] { data = GetSerialPort()->Read(count); });
}
int32_t TCronalDriver::SerialReadDTR(bool& state) { return Run([&] { state = GetSerialPort()->GetDTR(); }); }
int32_t TCronalDriver::SerialReadRTS(bool& state) { return Run([&] { state = GetSerialPort()->GetRTS(); }); }
int32_t TCronalDriver::SerialSetTimeouts(int32_t readIntervalTimeout, int32_t readTotalTimeoutMultiplier,
                                         int32_t readTotalTimeoutConstant, int32_t writeTotalTimeoutMultiplier,
                                         int32_t writeTotalTimeoutConstant) {
    return Run([&] {
        GetSerialPort()->SetTimeouts(readIntervalTimeout, readTotalTimeoutMultiplier, readTotalTimeoutConstant,
                                     writeTotalTimeoutMultiplier, writeTotalTimeoutConstant);
    });
}
int32_t TCronalDriver::SerialWrite(const ByteString& data) { return Run([&] { GetSerialPort()->Write(data); }); }
int32_t TCronalDriver::SerialWriteDTR(bool state) { return Run([&] { GetSerialPort()->SetDTR(state); }); }
int32_t TCronalDriver::SerialWriteRTS(bool state) { return Run([&] { GetSerialPort()->SetRTS(state); }); }

// ---- Settings ----

bool TCronalDriver::LogEnabled() const { return Logger().Enabled(); }

void TCronalDriver::SetLogEnabled(bool value) {
    // Returning early when the state is unchanged keeps the banner from being written again on a
    // repeated switch-on.
    if (Logger().Enabled() == value) return;
    Logger().SetEnabled(value);
    if (!value) return;
    // The banner is written after logging is enabled, because Debug lines written while it is off
    // do not reach the file: a row of 61 stars, the title indented by 12 spaces and the version by
    // 15.
    const std::string stars(61, '*');
    Logger().Debug(stars);
    Logger().Debug(std::string(12, ' ') + BannerTitle);
    Logger().Debug(std::string(15, ' ') + "Версия драйвера: " + ModuleVersion());
    Logger().Debug(stars);
}

void TCronalDriver::ApplySettingsFile() {
    TDeviceParams params;
    // Load's message stays in LoadParamsError unless applying a setting fails below, in which case
    // the catch block replaces it.
    fields_.LoadParamsError = params.Load();
    // Which setting is being applied, so that a refusal names it.
    const char* element = "LogEnabled";
    std::string value = params.LogEnabled ? "1" : "0";
    // Logging is switched on first, so the error lines written by the catch block reach the log
    // whenever the file enables it.
    try {
        SetLogEnabled(params.LogEnabled);
        // The comma expression updates both the name and the text of the value before each setter
        // runs, so the catch block always names the setting that was refused.
        element = "ConnectionIndex", value = std::to_string(params.ConnectionIndex);
        // The order matters: one refused setter skips every setting after it, and the connection
        // index is set before the port name and rate that follow it.
        device_->SetConnectionIndex(params.ConnectionIndex);
        element = "PortName", value = params.PortName;
        device_->SetPortName(params.PortName);
        element = "BaudRate", value = std::to_string(params.BaudRate());
        device_->SetBaudRate(params.BaudRate());
        element = "RetryCount", value = std::to_string(params.RetryCount);
        device_->SetRetryCount(params.RetryCount);
        element = "ByteTimeout", value = std::to_string(params.ByteTimeout);
        device_->SetByteTimeout(params.ByteTimeout);
        element = "SignalDelay", value = std::to_string(params.SignalDelay);
        device_->SetSignalDelay(params.SignalDelay);
        element = "DeviceOnTime", value = std::to_string(params.DeviceOnTime());
        device_->SetDeviceOnTime(params.DeviceOnTime());
        element = "DeviceOffTime", value = std::to_string(params.DeviceOffTime());
        device_->SetDeviceOffTime(params.DeviceOffTime());
    } catch (const std::exception& e) {
        Logger().Error("Ошибка при чтении параметров");
        Logger().Error(e.what());
        // A refused ConnectionIndex is explained by the allowed range: with five connections the
        // text reads "from 0 to 4". Any other refusal quotes the exception text.
        const std::string why =
            std::string(element) == "ConnectionIndex"
                ? Format("недопустимое значение (допустимо от 0 до %d)",
                         static_cast<int32_t>(device_->Connections().size()) - 1)
                : std::string("не применено: ") + e.what();
        // The final message names the file, the element and the value it had, and states that this
        // setting and the ones after it were not applied.
        fields_.LoadParamsError = SettingsFileText(TDeviceParams::FileName()) + ": " +
                                  SettingsValueText(element, value) + ": " + why +
                                  "; этот и следующие параметры файла не применены";
    }
}

// ApplySettingsFile catches standard exceptions itself, so a refused setting still returns 0 here;
// the reason is found only in LoadParamsError.
int32_t TCronalDriver::LoadParams() { return Run([&] { ApplySettingsFile(); }); }

TDeviceParams TCronalDriver::CurrentParams() const {
    TDeviceParams params;
    // Every value is read back from the engine; only the log switch comes from the logger.
    params.ConnectionIndex = device_->ConnectionIndex();
    params.PortName = device_->PortName();
    params.SetBaudRate(device_->BaudRate());
    params.RetryCount = device_->RetryCount();
    params.ByteTimeout = device_->ByteTimeout();
    params.SignalDelay = device_->SignalDelay();
    params.SetDeviceOnTime(device_->DeviceOnTime());
    params.SetDeviceOffTime(device_->DeviceOffTime());
    params.LogEnabled = Logger().Enabled();
    return params;
}

int32_t TCronalDriver::SaveParams() {
    return Run([&] {
        TDeviceParams params;
        try {
            // If the settings cannot be collected, this is logged and the lambda returns without
            // calling Save, so Run reports 0 and no file is written.
            params = CurrentParams();
        } catch (const std::exception& e) {
            Logger().Error("Ошибка при записи параметров");
            Logger().Error(e.what());
            return;
        }
        params.Save();
    });
}

int32_t TCronalDriver::SetDefaults() {
    return Run([&] {
        // A default-constructed TDeviceParams supplies the values. Unlike ApplySettingsFile, this
        // also resets CommandTimeout, and the first setter that throws stops the rest.
        const TDeviceParams defaults;
        device_->SetPortName(defaults.PortName);
        device_->SetConnectionIndex(defaults.ConnectionIndex);
        device_->SetBaudRate(defaults.BaudRate());
        device_->SetByteTimeout(defaults.ByteTimeout);
        device_->SetCommandTimeout(defaults.CommandTimeout);
        device_->SetSignalDelay(defaults.SignalDelay);
        device_->SetRetryCount(defaults.RetryCount);
        SetLogEnabled(defaults.LogEnabled);
        device_->SetDeviceOnTime(defaults.DeviceOnTime());
        device_->SetDeviceOffTime(defaults.DeviceOffTime());
    });
}

// ---- Device search ----
//
// A trial is one ReadSerialTxt exchange whose result code does not matter: the device is there
// when it answers at all. It is a probe of the engine: the frame goes out once and its ACK is
// awaited for a few byte times at the rate tried plus a fixed margin (at most the byte time-out),
// so that each wrong rate or silent port costs tens of milliseconds rather than the configured
// time-outs and retries. The settings are not touched for it: what the search finds or puts back
// is exactly the settings, and the next command waits and retries as configured. Bit 0 of the search parameters tries every port name of a connection,
// bit 1 every connection; serial-type connections are tried at every baud rate. Each visited
// connection is made current for its trials; the one where the device answered stays current
// with the port and rate found. When nothing answers, every setting is put back.
//
// A port that cannot be opened (absent, busy, not permitted) or a cable this build cannot drive
// is a failed trial like a silent one, so that one such port in the system's list does not end
// the search. Only a cancel ends it; the settings are put back then as well.

struct TCronalDriver::TSavedSettings {
    // The search itself changes only the connection index, port name and baud rate.
    // RestoreSettings puts back the timing and retry settings too.
    int32_t ConnectionIndex = 0;
    std::string PortName;
    int32_t BaudRate = 0;
    int32_t RetryCount = 0;
    int32_t ByteTimeout = 0;
    int32_t SignalDelay = 0;
    int32_t DeviceOnTime = 0;
    int32_t DeviceOffTime = 0;
};

TCronalDriver::TSavedSettings TCronalDriver::SaveSettings() const {
    TSavedSettings s;
    s.ConnectionIndex = device_->ConnectionIndex();
    s.PortName = device_->PortName();
    s.BaudRate = device_->BaudRate();
    s.RetryCount = device_->RetryCount();
    s.ByteTimeout = device_->ByteTimeout();
    s.SignalDelay = device_->SignalDelay();
    s.DeviceOnTime = device_->DeviceOnTime();
    s.DeviceOffTime = device_->DeviceOffTime();
    return s;
}

void TCronalDriver::RestoreSettings(const TSavedSettings& s) {
    // Applies the settings in the same order FindDevice uses: the connection index first, then the
    // port name and rate.
    device_->SetConnectionIndex(s.ConnectionIndex);
    device_->SetPortName(s.PortName);
    device_->SetBaudRate(s.BaudRate);
    device_->SetRetryCount(s.RetryCount);
    device_->SetByteTimeout(s.ByteTimeout);
    device_->SetSignalDelay(s.SignalDelay);
    device_->SetDeviceOnTime(s.DeviceOnTime);
    device_->SetDeviceOffTime(s.DeviceOffTime);
}

bool TCronalDriver::Trial() {
    try {
        ByteString answer;
        // A single-byte frame goes out through the engine's probe and the answer is thrown away.
        // Returning normally is all that counts as the device being present.
        device_->Probe(ByteString(1, static_cast<char>(0x94)), answer);
        return true;
    } catch (const EAbort&) {
        // A cancel is passed up so that it ends the whole search; FindDevice then puts the
        // settings back.
        throw;
    } catch (const std::exception& e) {
        // Standard exceptions count as a failed trial, but exceptions of any other type are not
        // caught here and pass up.
        Logger().Error(e.what());
        return false;
    }
}

bool TCronalDriver::TryRates() {
    // Only interface type 0 is stepped through the rates; any other type gets one trial at its
    // current setting.
    if (GetInterfaceType(device_->ConnectionIndex()) != 0) return Trial();
    for (int32_t rate : BaudRates) {
        Logger().Debug(Format("BaudRate=%d", rate));
        // The rate stays set when its trial answers, so the rate found becomes the engine's rate.
        // When none answers, the last rate tried remains until FindDevice restores the saved one.
        device_->SetBaudRate(rate);
        if (Trial()) return true;
    }
    return false;
}

bool TCronalDriver::VisitConnection(int32_t findParams) {
    // Without FindAllPorts only the current port name is tried, at every rate if the connection
    // takes rates.
    if ((findParams & FindAllPorts) == 0) return TryRates();
    for (const std::string& name : SplitLines(device_->Connection()->GetPortNames(), TLineBreak::Any)) {
        // Blank entries, such as the empty piece after a trailing line break, are skipped instead
        // of being set as a port name.
        if (name.empty()) continue;
        device_->SetPortName(name);
        if (TryRates()) return true;
    }
    return false;
}

int32_t TCronalDriver::FindDevice(int32_t findParams) {
    return Run([&] {
        // A first trial with the current settings returns at once when the device answers; nothing
        // is saved or changed then.
        if (Trial()) return;
        const TSavedSettings saved = SaveSettings();
        bool found = false;
        try {
            // For findParams 3 both bits are set: each connection from index 0 upward is tried
            // with every port name and every rate, and the first answer ends both loops.
            if ((findParams & FindAllConnections) != 0) {
                const int32_t count = static_cast<int32_t>(device_->Connections().size());
                for (int32_t index = 0; index < count && !found; ++index) {
                    device_->SetConnectionIndex(index);
                    // Each connection starts from the saved port name and rate, not from those
                    // left behind by the connection tried before it.
                    device_->SetPortName(saved.PortName);
                    device_->SetBaudRate(saved.BaudRate);
                    found = VisitConnection(findParams);
                }
            } else {
                found = VisitConnection(findParams);
            }
        } catch (...) {
            // A restore that fails is only logged, so the exception that ended the search, such as
            // a cancel, is the one rethrown to Run.
            try {
                RestoreSettings(saved);
            } catch (const std::exception& e) {
                Logger().Error(e.what());
            }
            throw;
        }
        // When the device was found, the connection, port and rate that answered stay in effect.
        if (found) return;
        // When nothing answered, every saved setting is put back before RaiseNoLink is called.
        RestoreSettings(saved);
        RaiseNoLink();
    });
}

}  // namespace cronal
