#include "driver/object/CronalDrv.h"

#include <strings.h>

#include <exception>

#include "common/DateUtils.h"
#include "common/Errors.h"
#include "common/LogFile.h"
#include "common/ModuleInfo.h"
#include "common/StrUtils.h"
#include "driver/connections/SerialPort.h"
#include "driver/object/DriverUi.h"
#include "common/Format.h"
#include "driver/protocol/DriverError.h"
#include "driver/protocol/ResultCodes.h"

namespace cronal {

extern const CronalDispatchVtbl CronalDispatchTable;  // CronalDispatch.cpp

namespace {

constexpr const char* TracePrefix = "TCronalDrv.";
constexpr const char* IidUnknown = "{00000000-0000-0000-C000-000000000046}";

void Trace(const std::string& text) { Logger().Trace(TracePrefix + text); }

// Turns the exception being handled into the automation error a host receives.
[[noreturn]] void RaiseAutomationError() {
    try {
        throw;
    } catch (const EAutomationError&) {
        throw;
    } catch (const EDriverError& e) {
        throw EAutomationError(e.what(), e.Code);
    } catch (const EAbort& e) {
        throw EAutomationError(e.what(), ResultCancelled);
    } catch (const std::exception& e) {
        throw EAutomationError(e.what(), ResultUnknownError);
    } catch (...) {
        throw EAutomationError(GetErrorText(ResultUnknownError), ResultUnknownError);
    }
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }
std::string Bit(bool value) { return value ? "1" : "0"; }
std::string IntText(const int32_t& value) { return std::to_string(value); }
std::string BoolText(const bool& value) { return Bit(value); }
std::string MoneyText(const double& value) { return Format("%.2f", value); }
std::string PlainText(const std::string& value) { return value; }

std::string DateText(OleDate date) {
    try {
        const TDateTime d = TDateTime::FromOleDate(date);
        return Format("%.2d.%.2d.%.4d %.2d:%.2d:%.2d", d.Day, d.Month, d.Year, d.Hour, d.Minute, d.Second);
    } catch (const std::exception&) {
        return Format("%g", date);
    }
}

// Three operation arguments: department, quantity, amount.
std::string OperationText(const char* name, int32_t department, double quantity, double amount) {
    return Format("%s(%d, %.3f, %.2f)", name, department, quantity, amount);
}

std::string CloseText(const char* name, const std::string& date, int32_t operatorNumber) {
    return Format("%s('%s', %d)", name, date.c_str(), operatorNumber);
}

std::string DatesText(const char* name, const std::string& date1, const std::string& date2) {
    return Format("%s('%s', '%s')", name, date1.c_str(), date2.c_str());
}

std::string ActivationText(const char* name, const std::string& date, uint64_t ecrSerial, uint64_t ecrTaxID,
                           uint64_t ecrRegID, int32_t dayNumber, int32_t textLength, const std::string& ecrName) {
    return Format("%s('%s',%s,%s,%s,%d,%d,'%s')", name, date.c_str(), std::to_string(ecrSerial).c_str(),
                  std::to_string(ecrTaxID).c_str(), std::to_string(ecrRegID).c_str(), dayNumber, textLength,
                  ecrName.c_str());
}

// Holds a reference for the length of a dialog, so that a host releasing the object from another
// thread meanwhile does not pull it away under the dialog.
class TKeepAlive {
public:
    explicit TKeepAlive(ICronalUnknown& object) : object_(object) { object_.AddRef(); }
    ~TKeepAlive() { object_.Release(); }
    TKeepAlive(const TKeepAlive&) = delete;
    TKeepAlive& operator=(const TKeepAlive&) = delete;

private:
    ICronalUnknown& object_;
};

bool SameId(const char* a, const char* b) { return a != nullptr && strcasecmp(a, b) == 0; }

}  // namespace

// ---- Life ----

TCronalDrv* TCronalDrv::Create(std::vector<ICrConnectionPtr> connections) { return new TCronalDrv(std::move(connections)); }

TCronalDrv::TCronalDrv(std::vector<ICrConnectionPtr> connections)
    : worker_(connections.empty() ? std::make_unique<TCronalDriver>()
                                  : std::make_unique<TCronalDriver>(std::move(connections))),
      dispatch_{CronalDispatch{&CronalDispatchTable}, this},
      connectionPoint_(*this) {
    Trace("Initialize");
}

TCronalDrv::~TCronalDrv() {
    Trace("Destroy");
    sink_ = nullptr;
    if (cSink_.release != nullptr) cSink_.release(cSink_.context);
}

uint32_t TCronalDrv::AddRef() { return ++refCount_; }

uint32_t TCronalDrv::Release() {
    const uint32_t count = --refCount_;
    if (count == 0) delete this;
    return count;
}

int32_t TCronalDrv::QueryInterface(const char* iid, void** object) {
    if (object == nullptr) return CRONAL_E_POINTER;
    *object = nullptr;
    if (SameId(iid, CRONAL_IID_ICRONAL_1_0))
        *object = static_cast<ICronal_1_0*>(this);
    else if (SameId(iid, IidUnknown))
        *object = static_cast<ICronalUnknown*>(this);
    else if (SameId(iid, CRONAL_IID_DISPATCH))
        *object = &dispatch_.Base;
    else if (SameId(iid, CRONAL_IID_CONNECTIONPOINT))
        *object = static_cast<ICronalConnectionPoint*>(&connectionPoint_);
    else
        return CRONAL_E_NOINTERFACE;
    AddRef();
    return CRONAL_S_OK;
}

// ---- Events ----

uint32_t TConnectionPoint::AddRef() { return owner_.AddRef(); }
uint32_t TConnectionPoint::Release() { return owner_.Release(); }
int32_t TConnectionPoint::QueryInterface(const char* iid, void** object) { return owner_.QueryInterface(iid, object); }
void TConnectionPoint::Advise(ICronalEvents* sink) { owner_.SetEventSink(sink, nullptr); }
void TConnectionPoint::Unadvise() { owner_.SetEventSink(nullptr, nullptr); }

void TCronalDrv::SetEventSink(ICronalEvents* sink, const CronalEventSink* cSink) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Trace("EventSinkChanged");
    CronalEventSink old = cSink_;
    sink_ = sink;
    cSink_ = cSink != nullptr ? *cSink : CronalEventSink{};
    if (old.release != nullptr) old.release(old.context);
}

// ---- Call frames ----

int32_t TCronalDrv::Method(const std::string& text, const std::function<int32_t()>& call) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Trace(text);
    int32_t result = 0;
    try {
        result = call();
    } catch (...) {
        RaiseAutomationError();
    }
    Trace(text + Format("=%d", result));
    return result;
}

template <class T>
T TCronalDrv::Traced(const std::string& first, const std::function<T()>& call,
                     const std::function<std::string(const T&)>& second) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Trace(first);
    T result{};
    try {
        result = call();
    } catch (...) {
        RaiseAutomationError();
    }
    Trace(second(result));
    return result;
}

void TCronalDrv::TracedVoid(const std::string& first, const std::function<void()>& call, const std::string& second) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Trace(first);
    try {
        call();
    } catch (...) {
        RaiseAutomationError();
    }
    Trace(second);
}

std::exception_ptr TCronalDrv::Unlocked(const std::function<void()>& dialog) {
    try {
        dialog();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

template <class T>
T TCronalDrv::Get(const std::string& name, const std::function<T()>& get,
                  const std::function<std::string(const T&)>& text) {
    const std::string first = "Get_" + name;
    return Traced<T>(first, get, [&](const T& value) { return first + "=" + text(value); });
}

void TCronalDrv::Set(const std::string& name, const std::string& valueText, const std::function<void()>& set) {
    TracedVoid("Set_" + name, set, "Set_" + name + "(" + valueText + ")");
}

// ---- Methods ----

void TCronalDrv::AboutBox() {
    const TKeepAlive keep(*this);
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        Trace("AboutBox.Begin");
    }
    const std::exception_ptr error =
        Unlocked([&] { UiAboutBox("Драйвер ЭКЛЗ", "Версия драйвера: " + ModuleVersion()); });
    std::lock_guard<std::recursive_mutex> guard(lock_);
    worker_->Run([&] {
        if (error) std::rethrow_exception(error);
    });
    Trace("AboutBox.End");
}

int32_t TCronalDrv::ActivateBin(const std::string& date, uint64_t ecrSerial, uint64_t ecrTaxID, uint64_t ecrRegID,
                                int32_t dayNumber, int32_t textLength, const std::string& ecrName) {
    return Method(ActivationText("ActivateBin", date, ecrSerial, ecrTaxID, ecrRegID, dayNumber, textLength, ecrName),
                  [&] { return worker_->ActivateBin(date, ecrSerial, ecrTaxID, ecrRegID, dayNumber, textLength, ecrName); });
}

int32_t TCronalDrv::ActivateTxt(const std::string& date, uint64_t ecrSerial, uint64_t ecrTaxID, uint64_t ecrRegID,
                                int32_t dayNumber, int32_t textLength, const std::string& ecrName) {
    return Method(ActivationText("ActivateTxt", date, ecrSerial, ecrTaxID, ecrRegID, dayNumber, textLength, ecrName),
                  [&] { return worker_->ActivateTxt(date, ecrSerial, ecrTaxID, ecrRegID, dayNumber, textLength, ecrName); });
}

int32_t TCronalDrv::Buy(int32_t department, double quantity, double amount) {
    return Method(OperationText("Buy", department, quantity, amount),
                  [&] { return worker_->Buy(department, quantity, amount); });
}

int32_t TCronalDrv::CancelDocument() { return Method("CancelDocument", [&] { return worker_->CancelDocument(); }); }

int32_t TCronalDrv::CancelIO() {
    // No lock: the point is to reach a command that holds it on another thread.
    Trace("CancelIO.Begin");
    worker_->CancelIO();
    Trace("CancelIO.End");
    return 0;
}

int32_t TCronalDrv::Charge(double amount) {
    return Method(Format("Charge(%.2f)", amount), [&] { return worker_->Charge(amount); });
}

void TCronalDrv::ClearResult() { TracedVoid("ClearResult.Begin", [&] { worker_->ClearResult(); }, "ClearResult.End"); }

int32_t TCronalDrv::CloseArchive() { return Method("CloseArchive", [&] { return worker_->CloseArchive(); }); }

int32_t TCronalDrv::CloseDay(const std::string& date, int32_t operatorNumber) {
    return Method(CloseText("CloseDay", date, operatorNumber), [&] { return worker_->CloseDay(date, operatorNumber); });
}

int32_t TCronalDrv::CloseDocument(const std::string& date, int32_t operatorNumber) {
    return Method(CloseText("CloseDocument", date, operatorNumber),
                  [&] { return worker_->CloseDocument(date, operatorNumber); });
}

int32_t TCronalDrv::CloseDocumentTxt(const std::string& date, int32_t operatorNumber) {
    return Method(CloseText("CloseDocumentTxt", date, operatorNumber),
                  [&] { return worker_->CloseDocumentTxt(date, operatorNumber); });
}

int32_t TCronalDrv::Connect() { return Method("Connect", [&] { return worker_->Connect(); }); }
int32_t TCronalDrv::ConnectionCancelIO() {
    return Method("ConnectionCancelIO", [&] { return worker_->ConnectionCancelIO(); });
}
int32_t TCronalDrv::ConnectionClose() { return Method("ConnectionClose", [&] { return worker_->ConnectionClose(); }); }
int32_t TCronalDrv::ConnectionOpen() { return Method("ConnectionOpen", [&] { return worker_->ConnectionOpen(); }); }
int32_t TCronalDrv::ConnectionReset() { return Method("ConnectionReset", [&] { return worker_->ConnectionReset(); }); }
int32_t TCronalDrv::ConnectionsReset() {
    return Method("ConnectionsReset", [&] { return worker_->ConnectionsReset(); });
}

std::string TCronalDrv::DateToString(OleDate date) {
    const std::string text = "DateToString(" + DateText(date) + ")";
    return Traced<std::string>(
        text, [&] { return TCrDateUtils::DateToString(TDateTime::FromOleDate(date)); },
        [&](const std::string& result) { return text + "=" + result; });
}

OleDate TCronalDrv::DateValuesToDate(int32_t day, int32_t month, int32_t year, int32_t hour, int32_t minute,
                                     int32_t seconds, int32_t mseconds) {
    const std::string text =
        Format("DateValuesToDate(%d, %d, %d, %d, %d, %d, %d)", day, month, year, hour, minute, seconds, mseconds);
    return Traced<OleDate>(
        text,
        [&] { return TCrDateUtils::DateValuesToDate(day, month, year, hour, minute, seconds, mseconds).ToOleDate(); },
        [&](const OleDate& result) { return text + "=" + DateText(result); });
}

std::string TCronalDrv::DateValuesToString(int32_t day, int32_t month, int32_t year, int32_t hour, int32_t minute,
                                           int32_t seconds, int32_t mseconds) {
    const std::string text =
        Format("DateValuesToString(%d, %d, %d, %d, %d, %d, %d)", day, month, year, hour, minute, seconds, mseconds);
    // Seconds and milliseconds do not appear in the text, so they are not checked either.
    return Traced<std::string>(
        text, [&] { return TCrDateUtils::DateValuesToString(day, month, year, hour, minute, 0, 0); },
        [&](const std::string& result) { return text + "=" + result; });
}

int32_t TCronalDrv::Disconnect() { return Method("Disconnect", [&] { return worker_->Disconnect(); }); }

int32_t TCronalDrv::Discount(double amount) {
    return Method(Format("Discount(%.2f)", amount), [&] { return worker_->Discount(amount); });
}

bool TCronalDrv::Failed(int32_t resultCode) {
    const std::string text = Format("Failed(%d)", resultCode);
    return Traced<bool>(text, [&] { return cronal::Failed(resultCode); },
                        [&](const bool& result) { return text + "=" + Quoted(Bit(result)); });
}

int32_t TCronalDrv::FindDevice(int32_t findParams) {
    return Method(Format("FindDevice(%d)", findParams), [&] { return worker_->FindDevice(findParams); });
}

std::string TCronalDrv::GetBaudRates() {
    return Traced<std::string>("GetBaudRates", [] {
        std::string rates;
        for (int32_t rate : BaudRates) rates += (rates.empty() ? "" : "\r\n") + std::to_string(rate);
        return rates;
    }, [](const std::string& result) { return "GetBaudRates=" + Quoted(result); });
}

std::string TCronalDrv::GetConnectionNames() {
    return Traced<std::string>("GetConnectionNames", [&] { return worker_->GetConnectionNames(); },
                               [](const std::string& result) { return "GetConnectionNames=" + Quoted(result); });
}

int32_t TCronalDrv::GetConnectionParams(int32_t index) {
    return Method(Format("GetConnectionParams(%d)", index), [&] { return worker_->GetConnectionParams(index); });
}

std::string TCronalDrv::GetErrorText(int32_t resultCode) {
    const std::string text = Format("GetErrorText(%d)", resultCode);
    return Traced<std::string>(text, [&] { return cronal::GetErrorText(resultCode); },
                               [&](const std::string& result) { return text + "=" + Quoted(result); });
}

int32_t TCronalDrv::GetInterfaceType(int32_t connectionIndex) {
    return Method(Format("GetInterfaceType(%d)", connectionIndex),
                  [&] { return worker_->GetInterfaceType(connectionIndex); });
}

namespace {

// The serial port of a connection as hosts receive it.
class TSerialPortAdapter final : public ICronalSerialPort {
public:
    explicit TSerialPortAdapter(ISerialPortPtr port) : port_(std::move(port)) {}

    uint32_t AddRef() override { return ++refCount_; }
    uint32_t Release() override {
        const uint32_t count = --refCount_;
        if (count == 0) delete this;
        return count;
    }
    int32_t QueryInterface(const char* iid, void** object) override {
        if (object == nullptr) return CRONAL_E_POINTER;
        *object = nullptr;
        if (!SameId(iid, CRONAL_IID_ISERIALPORT) && !SameId(iid, IidUnknown)) return CRONAL_E_NOINTERFACE;
        *object = static_cast<ICronalSerialPort*>(this);
        AddRef();
        return CRONAL_S_OK;
    }

    void Open() override { Call([&] { port_->Open(); }); }
    void Close() override { Call([&] { port_->Close(); }); }
    void Purge() override { Call([&] { port_->Purge(); }); }
    void Reset() override { Call([&] { port_->Reset(); }); }
    void Flush() override { Call([&] { port_->Flush(); }); }
    void CancelIO() override { Call([&] { port_->CancelIO(); }); }
    void CheckCancelled() override { Call([&] { port_->CheckCancelled(); }); }
    bool Opened() override { return Call([&] { return port_->Opened(); }); }
    void Write(const std::string& data) override { Call([&] { port_->Write(data); }); }
    void Read(int32_t count, std::string& data) override { data = Call([&] { return port_->Read(count); }); }
    void SetDTR(bool value) override { Call([&] { port_->SetDTR(value); }); }
    void SetRTS(bool value) override { Call([&] { port_->SetRTS(value); }); }
    int32_t GetBaudRate() override { return Call([&] { return port_->GetBaudRate(); }); }
    bool GetDTR() override { return Call([&] { return port_->GetDTR(); }); }
    bool GetRTS() override { return Call([&] { return port_->GetRTS(); }); }
    void SetBaudRate(int32_t value) override { Call([&] { port_->SetBaudRate(value); }); }
    std::string GetPortName() override { return Call([&] { return port_->GetPortName(); }); }
    void SetPortName(const std::string& value) override { Call([&] { port_->SetPortName(value); }); }
    void SetTimeout(int32_t value) override { Call([&] { port_->SetTimeout(value); }); }
    void SetTimeouts(int32_t readIntervalTimeout, int32_t readTotalTimeoutMultiplier, int32_t readTotalTimeoutConstant,
                     int32_t writeTotalTimeoutMultiplier, int32_t writeTotalTimeoutConstant) override {
        Call([&] {
            port_->SetTimeouts(readIntervalTimeout, readTotalTimeoutMultiplier, readTotalTimeoutConstant,
                               writeTotalTimeoutMultiplier, writeTotalTimeoutConstant);
        });
    }

private:
    ~TSerialPortAdapter() = default;

    template <class F>
    auto Call(F&& f) -> decltype(f()) {
        try {
            return f();
        } catch (...) {
            RaiseAutomationError();
        }
    }

    std::atomic<uint32_t> refCount_{1};
    ISerialPortPtr port_;
};

}  // namespace

ICronalSerialPort* TCronalDrv::GetSerialPort() {
    return Traced<ICronalSerialPort*>(
        "GetSerialPort.Begin", [&]() -> ICronalSerialPort* { return new TSerialPortAdapter(worker_->GetSerialPort()); },
        [](ICronalSerialPort* const&) { return std::string("GetSerialPort.End"); });
}

int32_t TCronalDrv::InitArchive() { return Method("InitArchive", [&] { return worker_->InitArchive(); }); }
int32_t TCronalDrv::LoadParams() { return Method("LoadParams", [&] { return worker_->LoadParams(); }); }

int32_t TCronalDrv::QueryPortNames(int32_t connectionIndex) {
    return Method(Format("QueryPortNames(%d)", connectionIndex),
                  [&] { return worker_->QueryPortNames(connectionIndex); });
}

int32_t TCronalDrv::ReadActivation() { return Method("ReadActivation", [&] { return worker_->ReadActivation(); }); }
int32_t TCronalDrv::ReadActivationTxt() {
    return Method("ReadActivationTxt", [&] { return worker_->ReadActivationTxt(); });
}
int32_t TCronalDrv::ReadAnswer() { return Method("ReadAnswer", [&] { return worker_->ReadAnswer(); }); }
int32_t TCronalDrv::ReadCPSerial() { return Method("ReadCPSerial", [&] { return worker_->ReadCPSerial(); }); }
int32_t TCronalDrv::ReadData(int32_t count) {
    return Method(Format("ReadData(%d)", count), [&] { return worker_->ReadData(count); });
}

int32_t TCronalDrv::ReadDateDepartmentReport(int32_t code, const std::string& date1, const std::string& date2,
                                             int32_t department) {
    return Method(Format("ReadDateDepartmentReport(%d, '%s', '%s', %d)", code, date1.c_str(), date2.c_str(), department),
                  [&] { return worker_->ReadDateDepartmentReport(code, date1, date2, department); });
}
int32_t TCronalDrv::ReadDateDepartmentReportTxt(int32_t code, const std::string& date1, const std::string& date2,
                                                int32_t department) {
    return Method(
        Format("ReadDateDepartmentReportTxt(%d, '%s', '%s', %d)", code, date1.c_str(), date2.c_str(), department),
        [&] { return worker_->ReadDateDepartmentReportTxt(code, date1, date2, department); });
}
int32_t TCronalDrv::ReadDateReport(int32_t code, const std::string& date1, const std::string& date2) {
    return Method(Format("ReadDateReport(%d, '%s', '%s')", code, date1.c_str(), date2.c_str()),
                  [&] { return worker_->ReadDateReport(code, date1, date2); });
}
int32_t TCronalDrv::ReadDateReportTxt(int32_t code, const std::string& date1, const std::string& date2) {
    return Method(Format("ReadDateReportTxt(%d, '%s', '%s')", code, date1.c_str(), date2.c_str()),
                  [&] { return worker_->ReadDateReportTxt(code, date1, date2); });
}
int32_t TCronalDrv::ReadDayDepartmentReport(int32_t code, int32_t day1, int32_t day2, int32_t department) {
    return Method(Format("ReadDayDepartmentReport(%d, %d, %d, %d)", code, day1, day2, department),
                  [&] { return worker_->ReadDayDepartmentReport(code, day1, day2, department); });
}
int32_t TCronalDrv::ReadDayDepartmentReportTxt(int32_t code, int32_t day1, int32_t day2, int32_t department) {
    return Method(Format("ReadDayDepartmentReportTxt(%d, %d, %d, %d)", code, day1, day2, department),
                  [&] { return worker_->ReadDayDepartmentReportTxt(code, day1, day2, department); });
}
int32_t TCronalDrv::ReadDayReport(int32_t code, int32_t day1, int32_t day2) {
    return Method(Format("ReadDayReport(%d, %d, %d)", code, day1, day2),
                  [&] { return worker_->ReadDayReport(code, day1, day2); });
}
int32_t TCronalDrv::ReadDayReportTxt(int32_t code, int32_t day1, int32_t day2) {
    return Method(Format("ReadDayReportTxt(%d, %d, %d)", code, day1, day2),
                  [&] { return worker_->ReadDayReportTxt(code, day1, day2); });
}
int32_t TCronalDrv::ReadDayResult(int32_t code, int32_t dayNumber) {
    return Method(Format("ReadDayResult(%d, %d)", code, dayNumber),
                  [&] { return worker_->ReadDayResult(code, dayNumber); });
}
int32_t TCronalDrv::ReadDayResultTxt(int32_t code, int32_t dayNumber) {
    return Method(Format("ReadDayResultTxt(%d, %d)", code, dayNumber),
                  [&] { return worker_->ReadDayResultTxt(code, dayNumber); });
}
int32_t TCronalDrv::ReadDocument(int32_t macNumber) {
    return Method(Format("ReadDocument(%d)", macNumber), [&] { return worker_->ReadDocument(macNumber); });
}
int32_t TCronalDrv::ReadDocumentTxt(int32_t macNumber) {
    return Method(Format("ReadDocumentTxt(%d)", macNumber), [&] { return worker_->ReadDocumentTxt(macNumber); });
}
int32_t TCronalDrv::ReadDump(int32_t pageNumber) {
    return Method(Format("ReadDump(%d)", pageNumber), [&] { return worker_->ReadDump(pageNumber); });
}
int32_t TCronalDrv::ReadFullDateDepartmentReport(const std::string& date1, const std::string& date2,
                                                 int32_t department) {
    return Method(Format("ReadFullDateDepartmentReport('%s', '%s', %d)", date1.c_str(), date2.c_str(), department),
                  [&] { return worker_->ReadFullDateDepartmentReport(date1, date2, department); });
}
int32_t TCronalDrv::ReadFullDateDepartmentReportTxt(const std::string& date1, const std::string& date2,
                                                    int32_t department) {
    return Method(Format("ReadFullDateDepartmentReportTxt('%s', '%s', %d)", date1.c_str(), date2.c_str(), department),
                  [&] { return worker_->ReadFullDateDepartmentReportTxt(date1, date2, department); });
}
int32_t TCronalDrv::ReadFullDateReport(const std::string& date1, const std::string& date2) {
    return Method(DatesText("ReadFullDateReport", date1, date2),
                  [&] { return worker_->ReadFullDateReport(date1, date2); });
}
int32_t TCronalDrv::ReadFullDateReportTxt(const std::string& date1, const std::string& date2) {
    return Method(DatesText("ReadFullDateReportTxt", date1, date2),
                  [&] { return worker_->ReadFullDateReportTxt(date1, date2); });
}
int32_t TCronalDrv::ReadFullDayDepartmentReport(int32_t day1, int32_t day2, int32_t department) {
    return Method(Format("ReadFullDayDepartmentReport(%d, %d, %d)", day1, day2, department),
                  [&] { return worker_->ReadFullDayDepartmentReport(day1, day2, department); });
}
int32_t TCronalDrv::ReadFullDayDepartmentReportTxt(int32_t day1, int32_t day2, int32_t department) {
    return Method(Format("ReadFullDayDepartmentReportTxt(%d, %d, %d)", day1, day2, department),
                  [&] { return worker_->ReadFullDayDepartmentReportTxt(day1, day2, department); });
}
int32_t TCronalDrv::ReadFullDayReport(int32_t day1, int32_t day2) {
    return Method(Format("ReadFullDayReport(%d, %d)", day1, day2),
                  [&] { return worker_->ReadFullDayReport(day1, day2); });
}
int32_t TCronalDrv::ReadFullDayReportTxt(int32_t day1, int32_t day2) {
    return Method(Format("ReadFullDayReportTxt(%d, %d)", day1, day2),
                  [&] { return worker_->ReadFullDayReportTxt(day1, day2); });
}
int32_t TCronalDrv::ReadJournal(int32_t dayNumber) {
    return Method(Format("ReadJournal(%d)", dayNumber), [&] { return worker_->ReadJournal(dayNumber); });
}
int32_t TCronalDrv::ReadJournalTxt(int32_t dayNumber) {
    return Method(Format("ReadJournalTxt(%d)", dayNumber), [&] { return worker_->ReadJournalTxt(dayNumber); });
}
int32_t TCronalDrv::ReadSerial() { return Method("ReadSerial", [&] { return worker_->ReadSerial(); }); }
int32_t TCronalDrv::ReadSerialTxt() { return Method("ReadSerialTxt", [&] { return worker_->ReadSerialTxt(); }); }
int32_t TCronalDrv::ReadShortDateDepartmentReport(const std::string& date1, const std::string& date2,
                                                  int32_t department) {
    return Method(Format("ReadShortDateDepartmentReport('%s', '%s', %d)", date1.c_str(), date2.c_str(), department),
                  [&] { return worker_->ReadShortDateDepartmentReport(date1, date2, department); });
}
int32_t TCronalDrv::ReadShortDateDepartmentReportTxt(const std::string& date1, const std::string& date2,
                                                     int32_t department) {
    return Method(
        Format("ReadShortDateDepartmentReportTxt('%s', '%s', %d)", date1.c_str(), date2.c_str(), department),
        [&] { return worker_->ReadShortDateDepartmentReportTxt(date1, date2, department); });
}
int32_t TCronalDrv::ReadShortDateReport(const std::string& date1, const std::string& date2) {
    return Method(DatesText("ReadShortDateReport", date1, date2),
                  [&] { return worker_->ReadShortDateReport(date1, date2); });
}
int32_t TCronalDrv::ReadShortDateReportTxt(const std::string& date1, const std::string& date2) {
    return Method(DatesText("ReadShortDateReportTxt", date1, date2),
                  [&] { return worker_->ReadShortDateReportTxt(date1, date2); });
}
int32_t TCronalDrv::ReadShortDayDepartmentReport(int32_t day1, int32_t day2, int32_t department) {
    return Method(Format("ReadShortDayDepartmentReport(%d, %d, %d)", day1, day2, department),
                  [&] { return worker_->ReadShortDayDepartmentReport(day1, day2, department); });
}
int32_t TCronalDrv::ReadShortDayDepartmentReportTxt(int32_t day1, int32_t day2, int32_t department) {
    return Method(Format("ReadShortDayDepartmentReportTxt(%d, %d, %d)", day1, day2, department),
                  [&] { return worker_->ReadShortDayDepartmentReportTxt(day1, day2, department); });
}
int32_t TCronalDrv::ReadShortDayReport(int32_t day1, int32_t day2) {
    return Method(Format("ReadShortDayReport(%d, %d)", day1, day2),
                  [&] { return worker_->ReadShortDayReport(day1, day2); });
}
int32_t TCronalDrv::ReadShortDayReportTxt(int32_t day1, int32_t day2) {
    return Method(Format("ReadShortDayReportTxt(%d, %d)", day1, day2),
                  [&] { return worker_->ReadShortDayReportTxt(day1, day2); });
}
int32_t TCronalDrv::ReadStatus1() { return Method("ReadStatus1", [&] { return worker_->ReadStatus1(); }); }
int32_t TCronalDrv::ReadStatus2() { return Method("ReadStatus2", [&] { return worker_->ReadStatus2(); }); }
int32_t TCronalDrv::ReadTextLine() { return Method("ReadTextLine", [&] { return worker_->ReadTextLine(); }); }
int32_t TCronalDrv::ReadVersion() { return Method("ReadVersion", [&] { return worker_->ReadVersion(); }); }

int32_t TCronalDrv::RegOperation(int32_t code, int32_t department, double quantity, double amount) {
    return Method(Format("RegOperation(%d, %d, %.3f, %.2f)", code, department, quantity, amount),
                  [&] { return worker_->RegOperation(code, department, quantity, amount); });
}

int32_t TCronalDrv::ResetStatistics() { return Method("ResetStatistics", [&] { return worker_->ResetStatistics(); }); }

int32_t TCronalDrv::RetBuy(int32_t department, double quantity, double amount) {
    return Method(OperationText("RetBuy", department, quantity, amount),
                  [&] { return worker_->RetBuy(department, quantity, amount); });
}
int32_t TCronalDrv::RetSale(int32_t department, double quantity, double amount) {
    return Method(OperationText("RetSale", department, quantity, amount),
                  [&] { return worker_->RetSale(department, quantity, amount); });
}
int32_t TCronalDrv::Sale(int32_t department, double quantity, double amount) {
    return Method(OperationText("Sale", department, quantity, amount),
                  [&] { return worker_->Sale(department, quantity, amount); });
}

int32_t TCronalDrv::SaveParams() { return Method("SaveParams", [&] { return worker_->SaveParams(); }); }

int32_t TCronalDrv::SendCommand(const std::string& txDataHex) {
    return Method("SendCommand(" + Quoted(txDataHex) + ")", [&] { return worker_->SendCommand(txDataHex); });
}

int32_t TCronalDrv::SerialClose() { return Method("SerialClose", [&] { return worker_->SerialClose(); }); }
int32_t TCronalDrv::SerialFlush() { return Method("SerialFlush", [&] { return worker_->SerialFlush(); }); }
int32_t TCronalDrv::SerialOpen() { return Method("SerialOpen", [&] { return worker_->SerialOpen(); }); }
int32_t TCronalDrv::SerialPurge() { return Method("SerialPurge", [&] { return worker_->SerialPurge(); }); }

int32_t TCronalDrv::SerialRead(int32_t count, std::string& data) {
    return Traced<int32_t>(Format("SerialRead(%d)", count), [&] { return worker_->SerialRead(count, data); },
                           [&](const int32_t& result) {
                               return Format("SerialRead(%d, \"%s\")=%d", count, StrToPrintable(data).c_str(), result);
                           });
}

int32_t TCronalDrv::SerialReadDTR(bool& state) {
    return Traced<int32_t>("SerialReadDTR", [&] { return worker_->SerialReadDTR(state); },
                           [&](const int32_t& result) { return Format("SerialReadDTR(%s)=%d", Bit(state).c_str(), result); });
}

int32_t TCronalDrv::SerialReadRTS(bool& state) {
    return Traced<int32_t>("SerialReadRTS", [&] { return worker_->SerialReadRTS(state); },
                           [&](const int32_t& result) { return Format("SerialReadRTS(%s)=%d", Bit(state).c_str(), result); });
}

int32_t TCronalDrv::SerialReset() { return Method("SerialReset", [&] { return worker_->SerialReset(); }); }

int32_t TCronalDrv::SerialSetTimeouts(int32_t readIntervalTimeout, int32_t readTotalTimeoutMultiplier,
                                      int32_t readTotalTimeoutConstant, int32_t writeTotalTimeoutMultiplier,
                                      int32_t writeTotalTimeoutConstant) {
    return Method(Format("SerialSetTimeouts(%d, %d, %d, %d, %d)", readIntervalTimeout, readTotalTimeoutMultiplier,
                         readTotalTimeoutConstant, writeTotalTimeoutMultiplier, writeTotalTimeoutConstant),
                  [&] {
                      return worker_->SerialSetTimeouts(readIntervalTimeout, readTotalTimeoutMultiplier,
                                                        readTotalTimeoutConstant, writeTotalTimeoutMultiplier,
                                                        writeTotalTimeoutConstant);
                  });
}

int32_t TCronalDrv::SerialWrite(const std::string& data) {
    return Method("SerialWrite(" + StrToHex(data) + ")", [&] { return worker_->SerialWrite(data); });
}

int32_t TCronalDrv::SerialWriteDTR(bool state) {
    return Traced<int32_t>("SerialWriteDTR", [&] { return worker_->SerialWriteDTR(state); },
                           [&](const int32_t& result) { return Format("SerialWriteDTR(%s)=%d", Bit(state).c_str(), result); });
}

int32_t TCronalDrv::SerialWriteRTS(bool state) {
    return Traced<int32_t>("SerialWriteRTS", [&] { return worker_->SerialWriteRTS(state); },
                           [&](const int32_t& result) { return Format("SerialWriteRTS(%s)=%d", Bit(state).c_str(), result); });
}

int32_t TCronalDrv::SetDefaults() { return Method("SetDefaults", [&] { return worker_->SetDefaults(); }); }

int32_t TCronalDrv::SetDeviceMode(int32_t mode) {
    return Method(Format("SetDeviceMode(%d)", mode), [&] { return worker_->SetDeviceMode(mode); });
}

int32_t TCronalDrv::SetPowerMode(int32_t mode) {
    return Method(Format("SetDevicePower(%d)", mode), [&] { return worker_->SetPowerMode(mode); });
}

int32_t TCronalDrv::ShowDelaysDlg(int32_t parentWnd) {
    const TKeepAlive keep(*this);
    const std::string text = Format("ShowDelaysDlg(%d)", parentWnd);
    int32_t onTime = 0;
    int32_t offTime = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        Trace(text);
        onTime = worker_->Device().DeviceOnTime();
        offTime = worker_->Device().DeviceOffTime();
    }
    // A dialog that cannot be shown is an automation error; ResultCode keeps its value.
    bool accepted = false;
    if (const std::exception_ptr error = Unlocked([&] { accepted = UiShowDelaysDlg(parentWnd, onTime, offTime); })) {
        try {
            std::rethrow_exception(error);
        } catch (...) {
            RaiseAutomationError();
        }
    }
    std::lock_guard<std::recursive_mutex> guard(lock_);
    try {
        if (accepted) {
            worker_->Device().SetDeviceOnTime(onTime);
            worker_->Device().SetDeviceOffTime(offTime);
        }
    } catch (...) {
        RaiseAutomationError();
    }
    const int32_t result = worker_->ClearResult();
    Trace(text + Format("=%d", result));
    return result;
}

int32_t TCronalDrv::ShowProperties() {
    const TKeepAlive keep(*this);
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        Trace("ShowProperties");
    }
    // The page may have opened the connection; it is closed however the page ends.
    const std::exception_ptr error = Unlocked([&] { UiShowProperties(this); });
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const int32_t result = worker_->Run([&] {
        worker_->Device().Disconnect();
        if (error) std::rethrow_exception(error);
    });
    Trace(Format("ShowProperties=%d", result));
    return result;
}

int32_t TCronalDrv::StornoBuy(int32_t department, double quantity, double amount) {
    return Method(OperationText("StornoBuy", department, quantity, amount),
                  [&] { return worker_->StornoBuy(department, quantity, amount); });
}
int32_t TCronalDrv::StornoOperation(int32_t code, int32_t department, double quantity, double amount) {
    return Method(Format("StornoOperation(%d, %d, %.3f, %.2f)", code, department, quantity, amount),
                  [&] { return worker_->StornoOperation(code, department, quantity, amount); });
}
int32_t TCronalDrv::StornoRetBuy(int32_t department, double quantity, double amount) {
    return Method(OperationText("StornoRetBuy", department, quantity, amount),
                  [&] { return worker_->StornoRetBuy(department, quantity, amount); });
}
int32_t TCronalDrv::StornoRetSale(int32_t department, double quantity, double amount) {
    return Method(OperationText("StornoRetSale", department, quantity, amount),
                  [&] { return worker_->StornoRetSale(department, quantity, amount); });
}
int32_t TCronalDrv::StornoSale(int32_t department, double quantity, double amount) {
    return Method(OperationText("StornoSale", department, quantity, amount),
                  [&] { return worker_->StornoSale(department, quantity, amount); });
}

OleDate TCronalDrv::StringToDate(const std::string& date) {
    const std::string text = "StringToDate(" + Quoted(date) + ")";
    return Traced<OleDate>(text, [&] { return TCrDateUtils::StringToDate(date).ToOleDate(); },
                           [&](const OleDate&) { return text; });
}

bool TCronalDrv::Succeeded(int32_t resultCode) {
    const std::string text = Format("Succeeded(%d)", resultCode);
    return Traced<bool>(text, [&] { return cronal::Succeeded(resultCode); },
                        [&](const bool& result) { return text + "=" + Quoted(Bit(result)); });
}

int32_t TCronalDrv::TestArchive(int32_t code) {
    return Method(Format("TestArchive(%d)", code), [&] { return worker_->TestArchive(code); });
}

int32_t TCronalDrv::UpdatePortNames(int32_t connectionIndex) {
    return Method(Format("UpdatePortNames(%d)", connectionIndex),
                  [&] { return worker_->UpdatePortNames(connectionIndex); });
}

int32_t TCronalDrv::WriteData(const std::string& txDataHex) {
    return Method("WriteData(" + Quoted(txDataHex) + ")", [&] { return worker_->WriteData(txDataHex); });
}

int32_t TCronalDrv::WriteErrorCode(int32_t code) {
    return Method(Format("WriteErrorCode(%d)", code), [&] { return worker_->WriteErrorCode(code); });
}

int32_t TCronalDrv::WriteInterfaceParams(int32_t baudRate, int32_t timeout) {
    return Traced<int32_t>(Format("WriteInterfaceParams(%d, %d)", baudRate, timeout),
                           [&] { return worker_->WriteInterfaceParams(baudRate, timeout); },
                           [&](const int32_t& result) {
                               return Format("WriteInterfaceParams(%d,%d)=%d", baudRate, timeout, result);
                           });
}

int32_t TCronalDrv::WriteSerial(uint64_t serial) {
    return Method("WriteSerial(" + std::to_string(serial) + ")", [&] { return worker_->WriteSerial(serial); });
}

int32_t TCronalDrv::WriteText(int32_t code, int32_t department, const std::string& text) {
    return Method(Format("WriteText(%d, %d, '%s')", code, department, text.c_str()),
                  [&] { return worker_->WriteText(code, department, text); });
}

// ---- Properties ----

#define CRONAL_GET(Type, Name, Expression, Text) \
    Type TCronalDrv::get_##Name() { return Get<Type>(#Name, [&]() -> Type { return Expression; }, Text); }

#define CRONAL_SET(Type, Name, Statement, ValueText)                        \
    void TCronalDrv::put_##Name(Type value) {                               \
        Set(#Name, ValueText, [&] { Statement; });                          \
    }

CRONAL_GET(std::string, AnswerHex, StrToHex(worker_->Device().Answer()), PlainText)
CRONAL_GET(int32_t, BaudRate, worker_->Device().BaudRate(), IntText)
CRONAL_SET(int32_t, BaudRate, worker_->Device().SetBaudRate(value), IntText(value))
CRONAL_GET(double, BuyTotal, worker_->Fields().BuyTotal, MoneyText)
CRONAL_GET(int32_t, ByteTimeout, worker_->Device().ByteTimeout(), IntText)
CRONAL_SET(int32_t, ByteTimeout, worker_->Device().SetByteTimeout(value), IntText(value))
CRONAL_GET(bool, CapBaudRate, worker_->CapBaudRate(), BoolText)
CRONAL_GET(bool, CapSignalDelay, worker_->CapSignalDelay(), BoolText)
CRONAL_GET(int32_t, CommandTimeout, worker_->Device().CommandTimeout(), IntText)
CRONAL_SET(int32_t, CommandTimeout, worker_->Device().SetCommandTimeout(value), IntText(value))
CRONAL_GET(int32_t, ConnectionIndex, worker_->Device().ConnectionIndex(), IntText)
CRONAL_SET(int32_t, ConnectionIndex, worker_->Device().SetConnectionIndex(value), IntText(value))
CRONAL_GET(std::string, ConnectionText, worker_->Fields().ConnectionText, PlainText)
CRONAL_GET(std::string, CPSerial, worker_->Fields().CPSerial, PlainText)
CRONAL_GET(int32_t, DayNumber, worker_->Fields().DayNumber, IntText)
CRONAL_GET(int32_t, DeviceOffTime, worker_->Device().DeviceOffTime(), IntText)
CRONAL_SET(int32_t, DeviceOffTime, worker_->Device().SetDeviceOffTime(value), IntText(value))
CRONAL_GET(int32_t, DeviceOnTime, worker_->Device().DeviceOnTime(), IntText)
CRONAL_SET(int32_t, DeviceOnTime, worker_->Device().SetDeviceOnTime(value), IntText(value))
CRONAL_GET(std::string, DeviceVersion, worker_->Fields().DeviceVersion, PlainText)
CRONAL_GET(std::string, DocDate, worker_->Fields().DocDate, PlainText)
CRONAL_GET(double, DocTotal, worker_->Fields().DocTotal, MoneyText)
CRONAL_GET(int32_t, DocType, worker_->Fields().DocType, IntText)
CRONAL_GET(std::string, DumpDataHex, StrToHexPacked(worker_->Fields().DumpData), PlainText)
CRONAL_GET(int32_t, Flags, worker_->Fields().Flags, IntText)
CRONAL_GET(int32_t, FragmentCode, worker_->Fields().FragmentCode, IntText)
CRONAL_GET(std::string, FragmentText, worker_->Fields().FragmentText, PlainText)
CRONAL_GET(bool, IsActivated, worker_->Fields().IsActivated, BoolText)
CRONAL_GET(bool, IsArcOpened, worker_->Fields().IsArcOpened, BoolText)
CRONAL_GET(bool, IsDayOpened, worker_->Fields().IsDayOpened, BoolText)
CRONAL_GET(bool, IsDocOpened, worker_->Fields().IsDocOpened, BoolText)
CRONAL_GET(bool, LogEnabled, worker_->LogEnabled(), BoolText)
CRONAL_SET(bool, LogEnabled, worker_->SetLogEnabled(value), Bit(value))
CRONAL_GET(int32_t, MacNumber, worker_->Fields().MacNumber, IntText)
CRONAL_GET(int32_t, MacValue, worker_->Fields().MacValue, IntText)
CRONAL_GET(int32_t, MaxDumpPage, worker_->Fields().MaxDumpPage, IntText)
CRONAL_GET(int32_t, MinDumpPage, worker_->Fields().MinDumpPage, IntText)
CRONAL_GET(int32_t, PageSize, TCronalDriver::PageSize, IntText)
CRONAL_GET(std::string, PortName, worker_->Device().PortName(), PlainText)
CRONAL_SET(const std::string&, PortName, worker_->Device().SetPortName(value), value)
CRONAL_GET(std::string, PortNames, worker_->Fields().PortNames, PlainText)
CRONAL_GET(int32_t, ResultCode, worker_->Fields().ResultCode, IntText)
CRONAL_GET(std::string, ResultDescription, worker_->Fields().ResultDescription, PlainText)
CRONAL_GET(double, RetBuyTotal, worker_->Fields().RetBuyTotal, MoneyText)
CRONAL_GET(int32_t, RetryCount, worker_->Device().RetryCount(), IntText)
CRONAL_SET(int32_t, RetryCount, worker_->Device().SetRetryCount(value), IntText(value))
CRONAL_GET(double, RetSaleTotal, worker_->Fields().RetSaleTotal, MoneyText)
CRONAL_GET(std::string, RxData, worker_->Device().RxData(), PlainText)
CRONAL_GET(std::string, RxDataHex, StrToHex(worker_->Device().RxData()), PlainText)
CRONAL_GET(double, SaleTotal, worker_->Fields().SaleTotal, MoneyText)
CRONAL_GET(bool, SerialOpened, worker_->SerialOpened(), BoolText)
CRONAL_GET(int32_t, SignalDelay, worker_->Device().SignalDelay(), IntText)
CRONAL_SET(int32_t, SignalDelay, worker_->Device().SetSignalDelay(value), IntText(value))
CRONAL_GET(int32_t, StatisticsCommandsFailed, worker_->Device().Statistics().CommandsFailed, IntText)
CRONAL_GET(int32_t, StatisticsCommandsSucceeded, worker_->Device().Statistics().CommandsSucceeded, IntText)
CRONAL_GET(int32_t, StatisticsRetryCount, worker_->Device().Statistics().RetryCount, IntText)
CRONAL_GET(std::string, TxData, worker_->Device().TxData(), PlainText)
CRONAL_GET(std::string, TxDataHex, StrToHex(worker_->Device().TxData()), PlainText)
CRONAL_GET(bool, CommandAcknowledged, worker_->Device().CommandAcknowledged(), BoolText)
CRONAL_GET(std::string, LoadParamsError, worker_->Fields().LoadParamsError, PlainText)

#undef CRONAL_GET
#undef CRONAL_SET

// Getters with trace texts of their own.

std::string TCronalDrv::get_Answer() {
    return Traced<std::string>("Get_Answer", [&] { return worker_->Device().Answer(); },
                               [](const std::string& value) { return "Get_Answer=" + StrToHex(value); });
}

std::string TCronalDrv::get_DumpData() {
    return Traced<std::string>("Get_DumpData", [&] { return worker_->Fields().DumpData; },
                               [](const std::string& value) { return "Get_DumpData=" + StrToHex(value); });
}

std::string TCronalDrv::get_DeviceSerial() {
    return Traced<std::string>("Get_Serial", [&] { return worker_->Fields().DeviceSerial; },
                               [](const std::string& value) { return "Get_Serial=" + Quoted(value); });
}

std::string TCronalDrv::get_ConnectionName() {
    return Traced<std::string>("Get_ConnectionName", [&] { return worker_->Fields().ConnectionName; },
                               [](const std::string& value) { return "Get_ConnectionName=\"" + value + "\""; });
}

bool TCronalDrv::get_IsFailure() {
    return Traced<bool>("Get_IsFailure", [&] { return worker_->Fields().IsFailure; },
                        [](const bool& value) { return "Get_IsFailure" + Bit(value); });
}

bool TCronalDrv::get_IsRepOpened() {
    return Traced<bool>("Get_IsRepOpened", [&] { return worker_->Fields().IsRepOpened; },
                        [](const bool& value) { return "Get_IsRepOpened" + Bit(value); });
}

}  // namespace cronal
