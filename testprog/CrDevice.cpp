/*
 * Wraps the EKLZ driver's automation object (ICronal_1_0) as ICrDevice and as TDriverSerialPort.
 * Driver() creates the object on first use under bindLock_ and publishes it through the atomic
 * bound_, so later calls skip the lock. Most methods then forward to one driver member, or copy
 * the driver's result properties into the caller's records. Raising methods pass result codes to
 * CheckDriverResult, which turns -1, -2 and other nonzero codes into exceptions whose text comes
 * from DescribeDriverResult. That text gains AnswerLostText when a command that changes the device
 * lost its answer after the device took its frame.
 */
#include "testprog/CrDevice.h"

#include <cstdio>

#include "common/CodePage.h"
#include "common/DateUtils.h"
#include "common/Errors.h"
#include "common/LogFile.h"
#include "common/StrUtils.h"
#include "testprog/DriverError.h"
#include "testprog/FragmentDecoders.h"

namespace cronal::tst {

namespace {

const char kNotRegistered2[] = "Необходимо установить драйвер ЭКЛЗ";
const char kDeviceFailure[] = "Авария ЭКЛЗ";
const char kDocCancelFailed[] = "Ошибка отмены документа";
const char kRepCancelFailed[] = "Ошибка отмены отчета";
const char kCrLf[] = "\r\n";
// The dump page length that ReadDumpPage trims to; the driver's own PageSize() is not consulted
// there.
const int32_t kPageSize = 512;

std::string DateText(const TCrDateTime& value) { return TCrDateUtils::DateTimeToText(value); }

// Commands that change the device: they register, close, activate or set something up, so after
// one whose answer was lost the device may already hold what it did.
bool ChangesDevice(uint8_t commandCode) {
    // The code is the frame's third byte, as DescribeDriverResult takes it. Any code not listed
    // counts as a read that can be repeated freely.
    switch (commandCode) {
        case 0x01: case 0x81:                          // activation
        case 0x02:                                     // interface parameters
        case 0x04:                                     // free text
        case 0x06:                                     // cancel of a document or report
        case 0x09:                                     // day closing
        case 0x0A:                                     // archive closing
        case 0x10: case 0x11: case 0x12: case 0x13:    // sale, purchase and their returns
        case 0x16: case 0x17: case 0x18:               // discount, charge, storno
        case 0x19: case 0x99:                          // document closing
        case 0x26:                                     // archive initialisation
        case 0x2B:                                     // error code
        case 0x37:                                     // serial number
        case 0x3B:                                     // RIK functions closed
            return true;
        default:
            return false;
    }
}

// Failures that leave the host without the device's answer: no link, cancelled, no STX, a
// damaged or short answer frame. (A device code is an answer: the device refused the command.)
bool WithoutAnswer(int32_t code) { return code == -1 || code == -2 || code == 102 || code == 104 || code == 105; }

}  // namespace

const char* const TCrDevice::NotRegisteredText = "Драйвер ЭКЛЗ не зарегистрирован.";
const char* const TCrDevice::AnswerLostText =
    "Команда получена ЭКЛЗ, ответ потерян: проверьте состояние ЭКЛЗ перед повтором";

// ---- Errors ----

std::string DescribeDriverResult(ICronal_1_0& driver, int32_t code) {
    // The driver's description stays as it is unless all three tests pass: a failure without an
    // answer, a frame the device acknowledged, and a command that changes the device.
    std::string description = driver.get_ResultDescription();
    if (!WithoutAnswer(code) || !driver.get_CommandAcknowledged()) return description;
    // The frame the device took is the last one sent: its third byte is the command code.
    const ByteString frame = driver.get_TxData();
    if (frame.size() < 3 || !ChangesDevice(static_cast<uint8_t>(frame[2]))) return description;
    // Joins with one separator. "Timeout" becomes "Timeout. " + AnswerLostText, and "Timeout."
    // becomes "Timeout. " + AnswerLostText. An empty description yields AnswerLostText alone.
    if (!description.empty()) description += description.back() == '.' ? " " : ". ";
    return description + TCrDevice::AnswerLostText;
}

void CheckDriverResult(ICronal_1_0& driver, int32_t code) {
    if (code == 0) return;
    // -1 and -2 carry only the description; the driver's ResultCode is not put into their text.
    if (code == -1) throw EConnectionError(DescribeDriverResult(driver, code));
    if (code == -2) throw EAbort(DescribeDriverResult(driver, code));
    // The thrown code is the argument, but the text's number is the driver's ResultCode, which may
    // differ from it. For example, ResultCode 17 and description "X" give the text "17, X".
    int32_t resultCode = driver.get_ResultCode();
    std::string description = DescribeDriverResult(driver, code);
    char number[16];
    std::snprintf(number, sizeof number, "%d", resultCode);
    throw EDriverError(code, std::string(number) + ", " + description);
}

// ---- Binding ----

TCrDevice::TCrDevice() : TCrDevice(TDriverFactory()) {}

TCrDevice::TCrDevice(TDriverFactory factory) : factory_(std::move(factory)) {}

TCrDevice::~TCrDevice() {
    if (events_) {
        try {
            // A destructor must not throw, so a failing Unadvise is ignored.
            events_->Unadvise();
        } catch (...) {
        }
        // The event link is dropped before the driver, and bound_ is cleared before driver_ is
        // released, so no pointer outlives the object it points to.
        events_ = TRef<ICronalConnectionPoint>();
    }
    bound_ = nullptr;
    driver_ = TRef<ICronal_1_0>();
}

ICronal_1_0& TCrDevice::Driver() {
    // Fast path without the lock. The acquire pairs with the release store below, so a non-null
    // pointer points to a fully set-up driver.
    if (ICronal_1_0* d = bound_.load(std::memory_order_acquire)) return *d;
    std::unique_lock<std::mutex> guard(bindLock_);
    // Checked again under the lock, so two threads racing on the first call create the driver
    // once.
    if (ICronal_1_0* d = bound_.load(std::memory_order_acquire)) return *d;
    TRef<ICronal_1_0> driver;
    try {
        // A factory given to the constructor replaces the standard loader.
        driver = factory_ ? factory_() : CreateCronalDrv();
    } catch (const ECronalNotRegistered& e) {
        // The loader's reason and the places it looked in follow the two lines.
        throw Exception(std::string(NotRegisteredText) + kCrLf + kNotRegistered2 + kCrLf + e.what());
    }
    // bound_ stays null on either failure, so the next call tries to create the driver again.
    if (!driver) throw Exception(std::string(NotRegisteredText) + kCrLf + kNotRegistered2);
    // The driver's log event; an object without events is used as it is.
    void* cp = nullptr;
    if (driver->QueryInterface(CRONAL_IID_CONNECTIONPOINT, &cp) == CRONAL_S_OK && cp != nullptr) {
        events_ = TRef<ICronalConnectionPoint>(static_cast<ICronalConnectionPoint*>(cp));
        // Registers this object for the driver's events, which arrive in LogEvent.
        events_->Advise(static_cast<ICronalEvents*>(this));
    }
    driver_ = std::move(driver);
    // driver_ is set first, then published with release ordering; readers use bound_ only.
    bound_.store(driver_.Get(), std::memory_order_release);
    // The settings file's problem is told once, now that the driver has read it.
    TSettingsWarningHandler notify = std::move(settingsWarning_);
    settingsWarning_ = nullptr;
    // The lock is released before the handler runs. std::mutex is not recursive, so a handler that
    // calls SetSettingsWarningHandler would otherwise block forever; calls that reach Driver()
    // take the fast path.
    guard.unlock();
    if (notify) {
        const std::string warning = driver_->get_LoadParamsError();
        if (!warning.empty()) notify(warning);
    }
    return *driver_;
}

// Never creates the driver.
bool TCrDevice::DriverCreated() { return bound_.load() != nullptr; }

std::string TCrDevice::LoadParamsError() {
    ICronal_1_0* d = bound_.load(std::memory_order_acquire);
    // Reads bound_ without calling Driver(), so it neither creates the driver nor raises; empty
    // until one exists.
    return d ? d->get_LoadParamsError() : std::string();
}

void TCrDevice::SetSettingsWarningHandler(TSettingsWarningHandler handler) {
    std::lock_guard<std::mutex> guard(bindLock_);
    settingsWarning_ = std::move(handler);
}

void TCrDevice::LogEvent(const std::string& tag, const std::string& data) {
    // Every other tag is dropped.
    if (tag == "[DEBUG] ") Logger().Debug(data);
}

// ---- Result and exchange data ----

int32_t TCrDevice::ResultCode() { return Driver().get_ResultCode(); }
std::string TCrDevice::ResultDescription() { return Driver().get_ResultDescription(); }
ByteString TCrDevice::TxData() { return Driver().get_TxData(); }
ByteString TCrDevice::RxData() { return Driver().get_RxData(); }
bool TCrDevice::Succeeded(int32_t code) { return Driver().Succeeded(code); }
bool TCrDevice::Failed(int32_t code) { return Driver().Failed(code); }
std::string TCrDevice::GetErrorText(int32_t code) { return Driver().GetErrorText(code); }
bool TCrDevice::CommandAcknowledged() { return Driver().get_CommandAcknowledged(); }
std::string TCrDevice::DescribeResult(int32_t code) { return DescribeDriverResult(Driver(), code); }
void TCrDevice::ClearResult() { Driver().ClearResult(); }
int32_t TCrDevice::ReadAnswer() { return Driver().ReadAnswer(); }

int32_t TCrDevice::CancelIO() {
    // Meant to arrive from another thread while a call runs; without a driver nothing runs.
    ICronal_1_0* d = bound_.load(std::memory_order_acquire);
    // Skips Driver() and bindLock_, so it cannot create the driver or wait on a thread that is
    // creating it.
    return d ? d->CancelIO() : 0;
}

void TCrDevice::CheckResult(int32_t code) { CheckDriverResult(Driver(), code); }

// ---- Connection and driver settings ----

int32_t TCrDevice::BaudRate() { return Driver().get_BaudRate(); }
void TCrDevice::SetBaudRate(int32_t value) { Driver().put_BaudRate(value); }
int32_t TCrDevice::RetryCount() { return Driver().get_RetryCount(); }
void TCrDevice::SetRetryCount(int32_t value) { Driver().put_RetryCount(value); }
int32_t TCrDevice::ByteTimeout() { return Driver().get_ByteTimeout(); }
void TCrDevice::SetByteTimeout(int32_t value) { Driver().put_ByteTimeout(value); }
std::string TCrDevice::PortName() { return Driver().get_PortName(); }
void TCrDevice::SetPortName(const std::string& value) { Driver().put_PortName(value); }
int32_t TCrDevice::DeviceOffTime() { return Driver().get_DeviceOffTime(); }
void TCrDevice::SetDeviceOffTime(int32_t value) { Driver().put_DeviceOffTime(value); }
int32_t TCrDevice::DeviceOnTime() { return Driver().get_DeviceOnTime(); }
void TCrDevice::SetDeviceOnTime(int32_t value) { Driver().put_DeviceOnTime(value); }
int32_t TCrDevice::SignalDelay() { return Driver().get_SignalDelay(); }
void TCrDevice::SetSignalDelay(int32_t value) { Driver().put_SignalDelay(value); }
bool TCrDevice::LogEnabled() { return Driver().get_LogEnabled(); }
void TCrDevice::SetLogEnabled(bool value) { Driver().put_LogEnabled(value); }
int32_t TCrDevice::ConnectionIndex() { return Driver().get_ConnectionIndex(); }
void TCrDevice::SetConnectionIndex(int32_t value) { Driver().put_ConnectionIndex(value); }
std::string TCrDevice::PortNames() { return Driver().get_PortNames(); }
std::string TCrDevice::ConnectionName() { return Driver().get_ConnectionName(); }
std::string TCrDevice::ConnectionText() { return Driver().get_ConnectionText(); }
int32_t TCrDevice::StatisticsCommandsSucceeded() { return Driver().get_StatisticsCommandsSucceeded(); }
int32_t TCrDevice::StatisticsCommandsFailed() { return Driver().get_StatisticsCommandsFailed(); }
int32_t TCrDevice::StatisticsRetryCount() { return Driver().get_StatisticsRetryCount(); }
int32_t TCrDevice::Connect() { return Driver().Connect(); }
int32_t TCrDevice::Disconnect() { return Driver().Disconnect(); }
int32_t TCrDevice::ResetStatistics() { return Driver().ResetStatistics(); }
int32_t TCrDevice::ShowProperties() { return Driver().ShowProperties(); }
int32_t TCrDevice::LoadParams() { return Driver().LoadParams(); }
int32_t TCrDevice::SaveParams() { return Driver().SaveParams(); }
int32_t TCrDevice::ConnectionReset() { return Driver().ConnectionReset(); }
int32_t TCrDevice::ConnectionsReset() { return Driver().ConnectionsReset(); }
int32_t TCrDevice::GetConnectionParams(int32_t index) { return Driver().GetConnectionParams(index); }
int32_t TCrDevice::QueryPortNames(int32_t index) { return Driver().QueryPortNames(index); }
int32_t TCrDevice::UpdatePortNames(int32_t index) { return Driver().UpdatePortNames(index); }
int32_t TCrDevice::SetDeviceMode(int32_t mode) { return Driver().SetDeviceMode(mode); }
int32_t TCrDevice::WriteInterfaceParams(int32_t baudRate, int32_t timeout) {
    return Driver().WriteInterfaceParams(baudRate, timeout);
}
// Any nonzero result, including a warning, gives false.
bool TCrDevice::FindDevice(int32_t params) { return Driver().FindDevice(params) == 0; }

void TCrDevice::FillPortNames(int32_t index, TPortNameList& list) {
    // A failed query leaves the list untouched. Names are appended, so the caller clears the list
    // when it wants only this connection's names.
    if (QueryPortNames(index) != 0) return;
    std::string names = PortNames();
    size_t start = 0;
    while (start < names.size()) {
        // Splits on CR or LF alone. For "COM1\r\nCOM2": the CR at 4 gives "COM1" and start 5; the
        // LF at 5 gives an empty piece, skipped since end == start; then "COM2" runs to the end.
        size_t end = names.find_first_of("\r\n", start);
        if (end == std::string::npos) end = names.size();
        if (end > start) list.push_back({names.substr(start, end - start), index});
        start = end + 1;
    }
}

void TCrDevice::RefreshPortNames(int32_t index, TPortNameList& list) {
    // Its result is not checked; FillPortNames then reads the list whether or not the update
    // worked.
    UpdatePortNames(index);
    FillPortNames(index, list);
}

// ---- Raw exchange ----

int32_t TCrDevice::SendCommand(const ByteString& data) { return Driver().SendCommand(StrToHex(data)); }

// The driver takes the command as hex text from StrToHex.
int32_t TCrDevice::SendCommand(const ByteString& data, ByteString& answer) {
    int32_t code = SendCommand(data);
    // The answer is fetched whatever the code, so on failure it holds whatever the driver reports.
    answer = Driver().get_Answer();
    return code;
}

ByteString TCrDevice::SerialRead(int32_t count) {
    std::string data;
    CheckResult(Driver().SerialRead(count, data));
    return data;
}

void TCrDevice::SerialWrite(const ByteString& data) { CheckResult(Driver().SerialWrite(data)); }
void TCrDevice::SerialPurge() { CheckResult(Driver().SerialPurge()); }

void TCrDevice::SerialSetTimeouts(int32_t readInterval, int32_t readMultiplier, int32_t readConstant,
                                  int32_t writeMultiplier, int32_t writeConstant) {
    CheckResult(Driver().SerialSetTimeouts(readInterval, readMultiplier, readConstant, writeMultiplier, writeConstant));
}

std::shared_ptr<ISerialPort> TCrDevice::GetSerialPort() {
    ICronal_1_0& d = Driver();
    // The added reference belongs to the new TRef, so the port holds the driver object on its own
    // and can outlive this device.
    d.AddRef();
    return std::make_shared<TDriverSerialPort>(TRef<ICronal_1_0>(&d));
}

// ---- Status and identity ----

int32_t TCrDevice::ReadStatus1(TCrStatus1& status) {
    // Cleared first, so a failed read leaves Valid false with the other fields as they were.
    status.Valid = false;
    ICronal_1_0& d = Driver();
    int32_t code = d.ReadStatus1();
    if (!d.Succeeded(code)) return code;
    status.DocTotal = d.get_DocTotal();
    status.DocDate = TCrDateUtils::TextToDateTime(d.get_DocDate());
    status.MacNumber = d.get_MacNumber();
    // The driver reports the serial as text; it is parsed into a number here.
    status.DeviceSerial = ParseInt64(d.get_DeviceSerial());
    status.Flags = static_cast<uint8_t>(d.get_Flags());
    status.DocType = static_cast<uint8_t>(d.get_DocType());
    status.IsArcOpened = d.get_IsArcOpened();
    status.IsActivated = d.get_IsActivated();
    status.IsRepOpened = d.get_IsRepOpened();
    status.IsDocOpened = d.get_IsDocOpened();
    status.IsDayOpened = d.get_IsDayOpened();
    status.IsFailure = d.get_IsFailure();
    status.Valid = true;
    return code;
}

int32_t TCrDevice::ReadStatus2(TCrStatus2& status) {
    status.Valid = false;
    ICronal_1_0& d = Driver();
    int32_t code = d.ReadStatus2();
    if (!d.Succeeded(code)) return code;
    status.DayNumber = static_cast<uint16_t>(d.get_DayNumber());
    status.SaleTotal = d.get_SaleTotal();
    status.BuyTotal = d.get_BuyTotal();
    status.RetSaleTotal = d.get_RetSaleTotal();
    status.RetBuyTotal = d.get_RetBuyTotal();
    status.Valid = true;
    return code;
}

TCrStatus1 TCrDevice::GetStatus1() {
    TCrStatus1 status;
    CheckResult(ReadStatus1(status));
    return status;
}

TCrStatus2 TCrDevice::GetStatus2() {
    TCrStatus2 status;
    CheckResult(ReadStatus2(status));
    return status;
}

int32_t TCrDevice::ReadVersion(std::string& text) {
    int32_t code = Driver().ReadVersion();
    // The version text is copied even after a failure.
    text = Driver().get_DeviceVersion();
    return code;
}

std::string TCrDevice::GetVersion() {
    std::string text;
    CheckResult(ReadVersion(text));
    return text;
}

int32_t TCrDevice::ReadSerial(int64_t& number) {
    int32_t code = Driver().ReadSerial();
    // The serial number is only there after success; a failed read leaves the number alone.
    if (Driver().Succeeded(code)) number = ParseInt64(Driver().get_DeviceSerial());
    return code;
}

std::string TCrDevice::GetSerial() {
    // Unlike ReadSerial, returns the driver's text unparsed and raises on failure.
    CheckResult(Driver().ReadSerial());
    return Driver().get_DeviceSerial();
}

int32_t TCrDevice::ReadSerialTxt(std::string& text) {
    int32_t code = Driver().ReadSerialTxt();
    // Takes the same DeviceSerial property as ReadSerial, copied without checking the code.
    text = Driver().get_DeviceSerial();
    return code;
}

int32_t TCrDevice::ReadCPSerial(int64_t& number) {
    int32_t code = Driver().ReadCPSerial();
    if (Driver().Succeeded(code)) number = ParseInt64(Driver().get_CPSerial());
    return code;
}

int32_t TCrDevice::WriteSerial(int64_t serial) { return Driver().WriteSerial(static_cast<uint64_t>(serial)); }

// ---- Archive and activation ----

int32_t TCrDevice::ActivateTxt(const TCrActivation& a, std::string& text) {
    // The date and time go to the driver as text from TCrDateUtils; the numbers are passed as
    // unsigned 64-bit values.
    int32_t code = Driver().ActivateTxt(DateText(a.DateTime), static_cast<uint64_t>(a.EcrSerial),
                                        static_cast<uint64_t>(a.EcrTaxID), static_cast<uint64_t>(a.EcrRegID),
                                        a.DayNumber, a.TextLength, a.EcrName);
    text = Driver().get_FragmentText();
    return code;
}

int32_t TCrDevice::ActivateBin(const TCrActivation& a, TCrMac& mac) {
    int32_t code = Driver().ActivateBin(DateText(a.DateTime), static_cast<uint64_t>(a.EcrSerial),
                                        static_cast<uint64_t>(a.EcrTaxID), static_cast<uint64_t>(a.EcrRegID),
                                        a.DayNumber, a.TextLength, a.EcrName);
    // The MAC is read only after success; on failure the caller's record keeps its old values.
    if (Driver().Succeeded(code)) {
        mac.MacNumber = Driver().get_MacNumber();
        mac.MacValue = Driver().get_MacValue();
    }
    return code;
}

int32_t TCrDevice::InitArchive() { return Driver().InitArchive(); }
int32_t TCrDevice::CloseArchive() { return Driver().CloseArchive(); }
int32_t TCrDevice::TestArchive(int32_t code) { return Driver().TestArchive(code); }

int32_t TCrDevice::ReadActivation(TCrText& text) {
    int32_t code = Driver().ReadActivation();
    if (Driver().Succeeded(code)) {
        text.Code = Driver().get_FragmentCode();
        text.Text = Driver().get_FragmentText();
    }
    return code;
}

int32_t TCrDevice::ReadActivationTxt(std::string& text) {
    int32_t code = Driver().ReadActivationTxt();
    text = Driver().get_FragmentText();
    return code;
}

int32_t TCrDevice::ReadTextLine(ByteString& line) {
    int32_t code = Driver().ReadTextLine();
    line = Driver().get_FragmentText();
    return code;
}

int32_t TCrDevice::ReadLines(std::string& text, bool hex) {
    text.clear();
    int32_t code;
    // Keeps reading lines until the driver reports a failure, appending only the lines read
    // successfully. Each line ends with CRLF, as hex or as CP866 text converted to UTF-8.
    do {
        ByteString line;
        code = ReadTextLine(line);
        if (Succeeded(code)) text += (hex ? StrToHexPacked(line) : Cp866ToUtf8(line)) + kCrLf;
    } while (!Failed(code));
    // "No requested data" ends the lines normally.
    return DeviceErrorCode(code) == 8 ? 0 : code;
}

int32_t TCrDevice::ReadLinesHex(std::string& text) { return ReadLines(text, true); }
int32_t TCrDevice::ReadLinesTxt(std::string& text) { return ReadLines(text, false); }

void TCrDevice::GetActivationResult(TCrActivationResult& result) {
    TCrText first;
    CheckResult(ReadActivation(first));
    std::string lines;
    CheckResult(ReadLinesHex(lines));
    // The first fragment's text comes before the remaining lines, which are in hex; a failure of
    // either read raises before parsing.
    ParseActivation(first.Text + kCrLf + lines, result);
}

// ---- Documents and day ----

int32_t TCrDevice::Sale(const TCrOperation& o) { return Driver().Sale(o.Department, o.Quantity, o.Amount); }
int32_t TCrDevice::Buy(const TCrOperation& o) { return Driver().Buy(o.Department, o.Quantity, o.Amount); }
int32_t TCrDevice::RetSale(const TCrOperation& o) { return Driver().RetSale(o.Department, o.Quantity, o.Amount); }
int32_t TCrDevice::RetBuy(const TCrOperation& o) { return Driver().RetBuy(o.Department, o.Quantity, o.Amount); }
int32_t TCrDevice::StornoSale(const TCrOperation& o) {
    return Driver().StornoSale(o.Department, o.Quantity, o.Amount);
}
int32_t TCrDevice::StornoBuy(const TCrOperation& o) { return Driver().StornoBuy(o.Department, o.Quantity, o.Amount); }
int32_t TCrDevice::StornoRetSale(const TCrOperation& o) {
    return Driver().StornoRetSale(o.Department, o.Quantity, o.Amount);
}
int32_t TCrDevice::StornoRetBuy(const TCrOperation& o) {
    return Driver().StornoRetBuy(o.Department, o.Quantity, o.Amount);
}
int32_t TCrDevice::RegOperation(int32_t code, const TCrOperation& o) {
    // Only the low byte of the code reaches the driver: 0x110 becomes 0x10.
    return Driver().RegOperation(code & 0xFF, o.Department, o.Quantity, o.Amount);
}
int32_t TCrDevice::StornoOperation(int32_t code, const TCrOperation& o) {
    return Driver().StornoOperation(code & 0xFF, o.Department, o.Quantity, o.Amount);
}
int32_t TCrDevice::Discount(double amount) { return Driver().Discount(amount); }
int32_t TCrDevice::Charge(double amount) { return Driver().Charge(amount); }
int32_t TCrDevice::WriteText(const TCrDepText& t) { return Driver().WriteText(t.Code, t.Department, t.Text); }

int32_t TCrDevice::CloseDocument(const TCrCloseParams& params, TCrMac& mac) {
    int32_t code = Driver().CloseDocument(DateText(params.DateTime), params.Operator);
    if (Driver().Succeeded(code)) {
        mac.MacNumber = Driver().get_MacNumber();
        mac.MacValue = Driver().get_MacValue();
    }
    return code;
}

int32_t TCrDevice::CloseDay(const TCrCloseParams& params) {
    return Driver().CloseDay(DateText(params.DateTime), params.Operator);
}

int32_t TCrDevice::CancelDocument() { return Driver().CancelDocument(); }

void TCrDevice::CancelOpenDocument() {
    TCrStatus1 status = GetStatus1();
    // A device failure stops everything before any cancel is tried.
    if (status.IsFailure) throw Exception(kDeviceFailure);
    if (status.IsDocOpened) {
        // The status is read again after each cancel to confirm it took effect. The report check
        // uses this refreshed status, so a single cancel that closed both is not repeated.
        CheckResult(CancelDocument());
        status = GetStatus1();
        if (status.IsDocOpened) throw Exception(kDocCancelFailed);
    }
    if (status.IsRepOpened) {
        CheckResult(CancelDocument());
        status = GetStatus1();
        if (status.IsRepOpened) throw Exception(kRepCancelFailed);
    }
}

// ---- Control tape, documents and dump ----

int32_t TCrDevice::ReadJournalTxt(int32_t day, std::string& text) {
    // Only the low 16 bits of the day are passed: 65537 becomes 1. text is set only on success.
    int32_t code = Driver().ReadJournalTxt(day & 0xFFFF);
    if (Driver().Succeeded(code)) text = Driver().get_FragmentText();
    return code;
}

int32_t TCrDevice::ReadDocumentTxt(int32_t macNumber) { return Driver().ReadDocumentTxt(macNumber); }
int32_t TCrDevice::MinDumpPage() { return Driver().get_MinDumpPage(); }
int32_t TCrDevice::MaxDumpPage() { return Driver().get_MaxDumpPage(); }
int32_t TCrDevice::PageSize() { return Driver().get_PageSize(); }

int32_t TCrDevice::ReadDump(int32_t page, ByteString& data) {
    int32_t code = Driver().ReadDump(page);
    // The data is copied even after a failure.
    data = Driver().get_DumpData();
    return code;
}

int32_t TCrDevice::ReadDumpPage(int32_t page, ByteString& data) {
    int32_t code = ReadDump(page, data);
    // Only longer data is trimmed: 600 bytes become 512, while 300 bytes stay as they are.
    if (Driver().Succeeded(code) && data.size() > kPageSize) data.resize(kPageSize);
    return code;
}

ByteString TCrDevice::GetDumpData(int32_t page) {
    ByteString data;
    CheckResult(ReadDump(page, data));
    return data;
}

// ---- Range numbers ----

int32_t TCrDevice::LastDayNumber() { return static_cast<int32_t>(GetStatus2().DayNumber) - 1; }

int32_t TCrDevice::FirstDayNumber() {
    TCrActivationResult result;
    GetActivationResult(result);
    // The day after the activation's day: activation day 10 gives 11. Raises when the activation
    // record cannot be read.
    return static_cast<int32_t>(result.Activation.DayNumber) + 1;
}

int32_t TCrDevice::LastMacNumber() { return GetStatus1().MacNumber; }

int32_t TCrDevice::FirstMacNumber() {
    TCrActivationResult result;
    // The activation record's MAC number, read through the same raising path as FirstDayNumber.
    GetActivationResult(result);
    return result.MacNumber;
}

// ---- The driver's serial pass-through ----

TDriverSerialPort::TDriverSerialPort(TRef<ICronal_1_0> driver) : driver_(std::move(driver)) {}

void TDriverSerialPort::Open() { Check(driver_->SerialOpen()); }
void TDriverSerialPort::Close() { Check(driver_->SerialClose()); }
void TDriverSerialPort::Purge() { Check(driver_->SerialPurge()); }
void TDriverSerialPort::Reset() { Check(driver_->SerialReset()); }
void TDriverSerialPort::Flush() { Check(driver_->SerialFlush()); }
// No check: CancelIO is meant to interrupt, and its result is dropped.
void TDriverSerialPort::CancelIO() { driver_->CancelIO(); }
bool TDriverSerialPort::Opened() { return driver_->get_SerialOpened(); }
void TDriverSerialPort::Write(const ByteString& data) { Check(driver_->SerialWrite(data)); }

ByteString TDriverSerialPort::Read(int32_t count) {
    std::string data;
    Check(driver_->SerialRead(count, data));
    return data;
}

// The driver's results for DTR, RTS and baud rate writes are not checked, unlike the reads.
void TDriverSerialPort::SetDTR(bool value) { driver_->SerialWriteDTR(value); }
void TDriverSerialPort::SetRTS(bool value) { driver_->SerialWriteRTS(value); }
int32_t TDriverSerialPort::GetBaudRate() { return driver_->get_BaudRate(); }

bool TDriverSerialPort::GetDTR() {
    bool state = false;
    Check(driver_->SerialReadDTR(state));
    return state;
}

bool TDriverSerialPort::GetRTS() {
    bool state = false;
    Check(driver_->SerialReadRTS(state));
    return state;
}

void TDriverSerialPort::SetBaudRate(int32_t value) { driver_->put_BaudRate(value); }
std::string TDriverSerialPort::GetPortName() { return driver_->get_PortName(); }
void TDriverSerialPort::SetPortName(const std::string& value) { driver_->put_PortName(value); }
// One value sets the read interval, the read constant and the write constant, with both
// multipliers 0: 500 gives (500, 0, 500, 0, 500).
void TDriverSerialPort::SetTimeout(int32_t value) { Check(driver_->SerialSetTimeouts(value, 0, value, 0, value)); }

void TDriverSerialPort::SetTimeouts(int32_t readIntervalTimeout, int32_t readTotalTimeoutMultiplier,
                                    int32_t readTotalTimeoutConstant, int32_t writeTotalTimeoutMultiplier,
                                    int32_t writeTotalTimeoutConstant) {
    Check(driver_->SerialSetTimeouts(readIntervalTimeout, readTotalTimeoutMultiplier, readTotalTimeoutConstant,
                                     writeTotalTimeoutMultiplier, writeTotalTimeoutConstant));
}

}  // namespace cronal::tst
