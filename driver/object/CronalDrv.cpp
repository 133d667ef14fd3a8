/*
 * Exposes a device driver object to automation hosts and forwards the work to an owned
 * TCronalDriver worker. Nearly every host call takes the recursive lock_, writes a begin trace
 * line, runs the worker, and writes an end trace line built from the result. Any exception is
 * turned into EAutomationError by RaiseAutomationError. Reference counting is shared with the
 * dispatch and connection-point faces, which QueryInterface hands out. Dialog methods keep the
 * object alive, release the lock while the UI runs, then lock again to apply the outcome.
 * Table-driven forwarding methods and most property accessors come from macros.
 */
#include "driver/object/CronalDrv.h"

#include <strings.h>

#include <exception>
#include <tuple>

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

// dispatch_ pairs this table with the owning object, and QueryInterface returns dispatch_.Base for
// the dispatch IID.
extern const CronalDispatchVtbl CronalDispatchTable;  // CronalDispatch.cpp

namespace {

// Prepended to every trace line, so Trace("Initialize") logs "TCronalDrv.Initialize".
constexpr const char* TracePrefix = "TCronalDrv.";
// Matched case-insensitively through SameId, in QueryInterface here and in the serial port
// adapter.
constexpr const char* IidUnknown = "{00000000-0000-0000-C000-000000000046}";

// Used by every traced path, so each begin and end line carries the class prefix.
void Trace(const std::string& text) { Logger().Trace(TracePrefix + text); }

// Turns the exception being handled into the automation error a host receives.
[[noreturn]] void RaiseAutomationError() {
    // Must be called only from inside a catch handler, because a bare throw with no active
    // exception calls std::terminate. An EAutomationError passes through unchanged, and anything
    // else is rebuilt from CurrentFailure's text and code.
    try {
        throw;
    } catch (const EAutomationError&) {
        throw;
    } catch (...) {
        const TFailure failure = CurrentFailure();
        throw EAutomationError(failure.Text, failure.Code);
    }
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }
// Booleans are traced as "1" or "0".
std::string Bit(bool value) { return value ? "1" : "0"; }
// Takes a const reference so it fits the std::function<std::string(const T&)> text parameter of
// Get, as do the helpers next to it.
std::string IntText(const int32_t& value) { return std::to_string(value); }
std::string BoolText(const bool& value) { return Bit(value); }
// Two decimals, so 12.5 is traced as "12.50".
std::string MoneyText(const double& value) { return Format("%.2f", value); }
std::string PlainText(const std::string& value) { return value; }

// Formats as day.month.year hours:minutes:seconds. If the conversion throws a std::exception, the
// raw double is printed with %g instead, so building a trace line never fails because of a bad
// date.
std::string DateText(OleDate date) {
    try {
        const TDateTime d = TDateTime::FromOleDate(date);
        return Format("%.2d.%.2d.%.4d %.2d:%.2d:%.2d", d.Day, d.Month, d.Year, d.Hour, d.Minute, d.Second);
    } catch (const std::exception&) {
        return Format("%g", date);
    }
}

// The 64-bit numbers go through std::to_string rather than a Format conversion. For example, name
// "ActivateBin", date "x", serial 123, tax 45, reg 6, day 7, length 40 and name "E" give
// "ActivateBin('x',123,45,6,7,40,'E')".
std::string ActivationText(const char* name, const std::string& date, uint64_t ecrSerial, uint64_t ecrTaxID,
                           uint64_t ecrRegID, int32_t dayNumber, int32_t textLength, const std::string& ecrName) {
    return Format("%s('%s',%s,%s,%s,%d,%d,'%s')", name, date.c_str(), std::to_string(ecrSerial).c_str(),
                  std::to_string(ecrTaxID).c_str(), std::to_string(ecrRegID).c_str(), dayNumber, textLength,
                  ecrName.c_str());
}

// The trace text of an argument of a FORWARD row, by its type in the member table.
std::string ArgText(members::I4, int32_t value) { return Format("%d", value); }
// Quantities get three decimals, so 1.5 is traced as "1.500".
std::string ArgText(members::Qty, double value) { return Format("%.3f", value); }
std::string ArgText(members::Money, double value) { return Format("%.2f", value); }
// Byte strings below are traced as hex through StrToHex, while text arguments are quoted.
std::string ArgText(members::U8, uint64_t value) { return std::to_string(value); }
std::string ArgText(members::Text, const std::string& value) { return Quoted(value); }
std::string ArgText(members::Bytes, const std::string& value) { return StrToHex(value); }

// "Name" for a call without arguments, else "Name(arg1, arg2, ...)".
template <class... Types, class... Values>
std::string CallText(const char* name, members::List<Types...>, const std::tuple<Values...>& values) {
    // A row with an empty type list yields only the name, with no parentheses.
    if constexpr (sizeof...(Types) == 0) {
        return name;
    } else {
        // std::apply unpacks the tuple, and the fold appends the separator before each argument.
        // The separator starts empty and becomes ", " after the first argument, so types I4 and
        // Text with values 5 and "ab" give "Foo(5, 'ab')". Each argument's tag type is
        // default-constructed to select its ArgText overload.
        return std::apply(
            [&](const auto&... value) {
                std::string text = std::string(name) + "(";
                const char* separator = "";
                ((text += separator, text += ArgText(Types{}, value), separator = ", "), ...);
                return text + ")";
            },
            values);
    }
}

// Holds a reference for the length of a dialog, so that a host releasing the object from another
// thread meanwhile does not pull it away under the dialog.
class TKeepAlive {
public:
    // Declared before any lock guard in the dialog methods, so it is destroyed last. A Release
    // that drops the count to zero therefore deletes the object only after lock_ has been
    // unlocked.
    explicit TKeepAlive(ICronalUnknown& object) : object_(object) { object_.AddRef(); }
    ~TKeepAlive() { object_.Release(); }
    TKeepAlive(const TKeepAlive&) = delete;
    TKeepAlive& operator=(const TKeepAlive&) = delete;

private:
    ICronalUnknown& object_;
};

// A null a never matches, and the comparison ignores case; b must not be null.
bool SameId(const char* a, const char* b) { return a != nullptr && strcasecmp(a, b) == 0; }

}  // namespace

// ---- Life ----

TCronalDrv* TCronalDrv::Create(std::vector<ICrConnectionPtr> connections) { return new TCronalDrv(std::move(connections)); }

// An empty connection list falls back to TCronalDriver's default constructor; otherwise the list
// is moved into the worker. dispatch_ binds the dispatch table to this object, and
// connectionPoint_ keeps a reference back to it.
TCronalDrv::TCronalDrv(std::vector<ICrConnectionPtr> connections)
    : worker_(connections.empty() ? std::make_unique<TCronalDriver>()
                                  : std::make_unique<TCronalDriver>(std::move(connections))),
      dispatch_{CronalDispatch{&CronalDispatchTable}, this},
      connectionPoint_(*this) {
    Trace("Initialize");
}

// sink_ is only cleared, while a registered C sink gets its release callback with its context,
// once.
TCronalDrv::~TCronalDrv() {
    Trace("Destroy");
    sink_ = nullptr;
    if (cSink_.release != nullptr) cSink_.release(cSink_.context);
}

// Shared by the dispatch and connection-point faces, since TConnectionPoint forwards to this.
uint32_t TCronalDrv::AddRef() { return ++refCount_; }

uint32_t TCronalDrv::Release() {
    // The decremented count is kept in a local, so no member is read after delete this; the caller
    // receives 0 once the object is gone.
    const uint32_t count = --refCount_;
    if (count == 0) delete this;
    return count;
}

// A null out-pointer yields CRONAL_E_POINTER without touching anything. Otherwise *object is
// zeroed first, so callers see null on CRONAL_E_NOINTERFACE.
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
    // On success the caller owns one reference, taken on this object's count whichever face was
    // returned.
    AddRef();
    return CRONAL_S_OK;
}

// ---- Events ----

uint32_t TConnectionPoint::AddRef() { return owner_.AddRef(); }
// Forwarding keeps the driver alive while a host holds only the connection point, and lets
// QueryInterface from it reach every interface of the driver.
uint32_t TConnectionPoint::Release() { return owner_.Release(); }
int32_t TConnectionPoint::QueryInterface(const char* iid, void** object) { return owner_.QueryInterface(iid, object); }
// Advise registers only the interface sink and drops any C sink, and Unadvise clears both kinds.
void TConnectionPoint::Advise(ICronalEvents* sink) { owner_.SetEventSink(sink, nullptr); }
void TConnectionPoint::Unadvise() { owner_.SetEventSink(nullptr, nullptr); }

void TCronalDrv::SetEventSink(ICronalEvents* sink, const CronalEventSink* cSink) {
    // Serialised with host calls so that a sink is not swapped in the middle of one.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Trace("EventSinkChanged");
    // The old C sink is copied before being overwritten and released only after the new one is
    // stored. Passing a null cSink stores an empty CronalEventSink, whose null release is skipped
    // next time.
    CronalEventSink old = cSink_;
    sink_ = sink;
    cSink_ = cSink != nullptr ? *cSink : CronalEventSink{};
    if (old.release != nullptr) old.release(old.context);
}

// ---- Call frames ----

int32_t TCronalDrv::Method(const std::string& text, const std::function<int32_t()>& call) {
    // The lock is held for the call and both trace lines; it is recursive, so worker code may call
    // back into this object on the same thread. For "Foo(5)" returning 0, the log shows "Foo(5)"
    // and then "Foo(5)=0". If the call throws, the second line is not written.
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

// Like Method, but the end line comes from second applied to the result, and T is
// value-initialised in case call throws before assigning.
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

// The end line is a fixed text, written only when call returns normally.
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

// Runs without taking lock_, so a dialog can wait on user input while other threads use the
// driver. An exception is captured rather than thrown, letting the caller rethrow it after locking
// again; nullptr means success.
std::exception_ptr TCronalDrv::Unlocked(const std::function<void()>& dialog) {
    try {
        dialog();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Traces "Get_Name" and then "Get_Name=text"; a BaudRate of 9600 gives "Get_BaudRate" and
// "Get_BaudRate=9600".
template <class T>
T TCronalDrv::Get(const std::string& name, const std::function<T()>& get,
                  const std::function<std::string(const T&)>& text) {
    const std::string first = "Get_" + name;
    return Traced<T>(first, get, [&](const T& value) { return first + "=" + text(value); });
}

// The begin line holds only the name; the value appears in the end line, "Set_Name(value)", and
// only after the setter succeeded.
void TCronalDrv::Set(const std::string& name, const std::string& valueText, const std::function<void()>& set) {
    TracedVoid("Set_" + name, set, "Set_" + name + "(" + valueText + ")");
}

// ---- Methods ----

// The FORWARD rows of the member table: the lock, the two trace lines and the worker's function.
#define CRONAL_FORWARD_METHOD(Name, Type, Args)                                  \
    members::Type::Value TCronalDrv::Name(CRONAL_MEMBER_PARAMS(Args)) {            \
        const auto args = std::forward_as_tuple(CRONAL_MEMBER_ARGS(Args));         \
        return Method(CallText(#Name, CRONAL_MEMBER_TYPES(Args){}, args),          \
                      [&] { return worker_->Name(CRONAL_MEMBER_ARGS(Args)); });    \
    }
// Pastes the row's Object and Kind into a macro name. FORWARD METHOD rows become full methods
// through CRONAL_FORWARD_METHOD, whose trace text comes from CallText over the row's argument
// types. OWN rows expand to nothing and are written by hand below.
#define CRONAL_FORWARD_ROW(Kind, DispId, Name, Type, Object, Args, Names) \
    CRONAL_FORWARD_##Object##_##Kind(Name, Type, Args)
#define CRONAL_FORWARD_FORWARD_METHOD(Name, Type, Args) CRONAL_FORWARD_METHOD(Name, Type, Args)
#define CRONAL_FORWARD_OWN_METHOD(Name, Type, Args)
#define CRONAL_FORWARD_OWN_GET(Name, Type, Args)
#define CRONAL_FORWARD_OWN_GETPUT(Name, Type, Args)
// Expands every row of the member table through the selector above.
CRONAL_MEMBERS(CRONAL_FORWARD_ROW)
#undef CRONAL_FORWARD_OWN_GETPUT
#undef CRONAL_FORWARD_OWN_GET
#undef CRONAL_FORWARD_OWN_METHOD
#undef CRONAL_FORWARD_FORWARD_METHOD
#undef CRONAL_FORWARD_ROW
#undef CRONAL_FORWARD_METHOD

// The OWN rows.


void TCronalDrv::AboutBox() {
    // The dialog may outlast a host Release made from another thread, so the object holds its own
    // reference until the method returns.
    const TKeepAlive keep(*this);
    {
        // Scoped so that lock_ is released before the dialog opens.
        std::lock_guard<std::recursive_mutex> guard(lock_);
        Trace("AboutBox.Begin");
    }
    const std::exception_ptr error =
        Unlocked([&] { UiAboutBox("Драйвер ЭКЛЗ", "Версия драйвера: " + ModuleVersion()); });
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // A dialog failure is rethrown inside worker_->Run, so it is handled the same way Run handles
    // a failure of any work it is given.
    worker_->Run([&] {
        if (error) std::rethrow_exception(error);
    });
    Trace("AboutBox.End");
}

int32_t TCronalDrv::ActivateBin(const std::string& date, uint64_t ecrSerial, uint64_t ecrTaxID, uint64_t ecrRegID,
                                int32_t dayNumber, int32_t textLength, const std::string& ecrName) {
    // Traced through ActivationText because the 64-bit arguments have no ArgText-based path here.
    return Method(ActivationText("ActivateBin", date, ecrSerial, ecrTaxID, ecrRegID, dayNumber, textLength, ecrName),
                  [&] { return worker_->ActivateBin(date, ecrSerial, ecrTaxID, ecrRegID, dayNumber, textLength, ecrName); });
}

int32_t TCronalDrv::ActivateTxt(const std::string& date, uint64_t ecrSerial, uint64_t ecrTaxID, uint64_t ecrRegID,
                                int32_t dayNumber, int32_t textLength, const std::string& ecrName) {
    return Method(ActivationText("ActivateTxt", date, ecrSerial, ecrTaxID, ecrRegID, dayNumber, textLength, ecrName),
                  [&] { return worker_->ActivateTxt(date, ecrSerial, ecrTaxID, ecrRegID, dayNumber, textLength, ecrName); });
}

// Returns 0 whenever worker_->CancelIO returns, whatever the state of the cancelled command.
int32_t TCronalDrv::CancelIO() {
    // No lock: the point is to reach a command that holds it on another thread.
    Trace("CancelIO.Begin");
    worker_->CancelIO();
    Trace("CancelIO.End");
    return 0;
}

// The worker's return value is discarded, and only the begin and end lines are traced.
void TCronalDrv::ClearResult() { TracedVoid("ClearResult.Begin", [&] { worker_->ClearResult(); }, "ClearResult.End"); }

std::string TCronalDrv::DateToString(OleDate date) {
    // The trace text is built before the call, through DateText's fallback. A date that cannot be
    // converted therefore still gets logged, and then fails inside Traced as an automation error.
    const std::string text = "DateToString(" + DateText(date) + ")";
    return Traced<std::string>(
        text, [&] { return TCrDateUtils::DateToString(TDateTime::FromOleDate(date)); },
        [&](const std::string& result) { return text + "=" + result; });
}

OleDate TCronalDrv::DateValuesToDate(int32_t day, int32_t month, int32_t year, int32_t hour, int32_t minute,
                                     int32_t seconds, int32_t mseconds) {
    const std::string text =
        Format("DateValuesToDate(%d, %d, %d, %d, %d, %d, %d)", day, month, year, hour, minute, seconds, mseconds);
    // The resulting date is traced through DateText, so the end line shows the formatted date
    // rather than a raw double.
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

bool TCronalDrv::Failed(int32_t resultCode) {
    const std::string text = Format("Failed(%d)", resultCode);
    // For example, a code for which cronal::Failed is true is traced as "Failed(n)='1'".
    return Traced<bool>(text, [&] { return cronal::Failed(resultCode); },
                        [&](const bool& result) { return text + "=" + Quoted(Bit(result)); });
}

std::string TCronalDrv::GetBaudRates() {
    // Needs no worker, yet still runs under the lock through Traced. Rates are joined by CRLF with
    // none leading, so rates 2400 and 9600 give "2400\r\n9600".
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

// The result is quoted in the end line, so an empty text shows as ''.
std::string TCronalDrv::GetErrorText(int32_t resultCode) {
    const std::string text = Format("GetErrorText(%d)", resultCode);
    return Traced<std::string>(text, [&] { return cronal::GetErrorText(resultCode); },
                               [&](const std::string& result) { return text + "=" + Quoted(result); });
}

namespace {

// The serial port of a connection as hosts receive it.
class TSerialPortAdapter final : public ICronalSerialPort {
public:
    // Owns its own port pointer, so the adapter can outlive the calls made on it through the
    // driver.
    explicit TSerialPortAdapter(ISerialPortPtr port) : port_(std::move(port)) {}

    uint32_t AddRef() override { return ++refCount_; }
    // The new count is kept in a local, so nothing is read after delete this.
    uint32_t Release() override {
        const uint32_t count = --refCount_;
        if (count == 0) delete this;
        return count;
    }
    int32_t QueryInterface(const char* iid, void** object) override {
        if (object == nullptr) return CRONAL_E_POINTER;
        *object = nullptr;
        // Only the serial-port and base IIDs are accepted; either one returns the same pointer
        // with one more reference.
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
    // data is assigned only when the read returns; on an exception it keeps its previous contents.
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
    // Private, so deletion happens only through Release.
    ~TSerialPortAdapter() = default;

    // The return type follows f, and because RaiseAutomationError never returns, the catch path
    // needs no return value.
    template <class F>
    auto Call(F&& f) -> decltype(f()) {
        try {
            return f();
        } catch (...) {
            RaiseAutomationError();
        }
    }

    // Starts at 1, so whoever creates the adapter owns its first reference.
    std::atomic<uint32_t> refCount_{1};
    ISerialPortPtr port_;
};

}  // namespace

// The new adapter is handed to the caller with its initial reference, and the caller must Release
// it. The end trace line does not show the pointer.
ICronalSerialPort* TCronalDrv::GetSerialPort() {
    return Traced<ICronalSerialPort*>(
        "GetSerialPort.Begin", [&]() -> ICronalSerialPort* { return new TSerialPortAdapter(worker_->GetSerialPort()); },
        [](ICronalSerialPort* const&) { return std::string("GetSerialPort.End"); });
}

int32_t TCronalDrv::SerialRead(int32_t count, std::string& data) {
    // data is an out parameter, shown in the end line through StrToPrintable together with the
    // result code.
    return Traced<int32_t>(Format("SerialRead(%d)", count), [&] { return worker_->SerialRead(count, data); },
                           [&](const int32_t& result) {
                               return Format("SerialRead(%d, \"%s\")=%d", count, StrToPrintable(data).c_str(), result);
                           });
}

int32_t TCronalDrv::SerialReadDTR(bool& state) {
    // state is filled by the worker and traced as "1" or "0" after the call, together with the
    // result.
    return Traced<int32_t>("SerialReadDTR", [&] { return worker_->SerialReadDTR(state); },
                           [&](const int32_t& result) { return Format("SerialReadDTR(%s)=%d", Bit(state).c_str(), result); });
}

int32_t TCronalDrv::SerialReadRTS(bool& state) {
    return Traced<int32_t>("SerialReadRTS", [&] { return worker_->SerialReadRTS(state); },
                           [&](const int32_t& result) { return Format("SerialReadRTS(%s)=%d", Bit(state).c_str(), result); });
}

int32_t TCronalDrv::SerialWriteDTR(bool state) {
    // The written state and the result code appear only in the end line; the begin line holds the
    // name alone.
    return Traced<int32_t>("SerialWriteDTR", [&] { return worker_->SerialWriteDTR(state); },
                           [&](const int32_t& result) { return Format("SerialWriteDTR(%s)=%d", Bit(state).c_str(), result); });
}

int32_t TCronalDrv::SerialWriteRTS(bool state) {
    return Traced<int32_t>("SerialWriteRTS", [&] { return worker_->SerialWriteRTS(state); },
                           [&](const int32_t& result) { return Format("SerialWriteRTS(%s)=%d", Bit(state).c_str(), result); });
}

int32_t TCronalDrv::SetPowerMode(int32_t mode) {
    // The trace name is "SetDevicePower", not the method's own name.
    return Method(Format("SetDevicePower(%d)", mode), [&] { return worker_->SetPowerMode(mode); });
}

int32_t TCronalDrv::ShowDelaysDlg(int32_t parentWnd) {
    // Keeps a reference for the life of the dialog, as in AboutBox.
    const TKeepAlive keep(*this);
    const std::string text = Format("ShowDelaysDlg(%d)", parentWnd);
    int32_t onTime = 0;
    int32_t offTime = 0;
    {
        // Current times are read under the lock; the dialog then edits these local copies without
        // it.
        std::lock_guard<std::recursive_mutex> guard(lock_);
        Trace(text);
        onTime = worker_->Device().DeviceOnTime();
        offTime = worker_->Device().DeviceOffTime();
    }
    // A dialog that cannot be shown is an automation error; ResultCode keeps its value.
    bool accepted = false;
    // The captured error is rethrown inside a try so that RaiseAutomationError runs within a catch
    // handler, as it requires.
    if (const std::exception_ptr error = Unlocked([&] { accepted = UiShowDelaysDlg(parentWnd, onTime, offTime); })) {
        try {
            std::rethrow_exception(error);
        } catch (...) {
            RaiseAutomationError();
        }
    }
    std::lock_guard<std::recursive_mutex> guard(lock_);
    try {
        // A cancelled dialog leaves both device times unchanged.
        if (accepted) {
            worker_->Device().SetDeviceOnTime(onTime);
            worker_->Device().SetDeviceOffTime(offTime);
        }
    } catch (...) {
        RaiseAutomationError();
    }
    // Reached only when no exception was raised; the result of clearing becomes the return value
    // and the end trace.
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
    // Disconnect runs before the captured error is rethrown, so the connection is closed even when
    // the page failed. Run's result is returned.
    const int32_t result = worker_->Run([&] {
        worker_->Device().Disconnect();
        if (error) std::rethrow_exception(error);
    });
    Trace(Format("ShowProperties=%d", result));
    return result;
}

OleDate TCronalDrv::StringToDate(const std::string& date) {
    const std::string text = "StringToDate(" + Quoted(date) + ")";
    // Both trace lines hold only the input text; the resulting date is not logged.
    return Traced<OleDate>(text, [&] { return TCrDateUtils::StringToDate(date).ToOleDate(); },
                           [&](const OleDate&) { return text; });
}

bool TCronalDrv::Succeeded(int32_t resultCode) {
    const std::string text = Format("Succeeded(%d)", resultCode);
    // Traced the same way as Failed, with the boolean quoted as '1' or '0'.
    return Traced<bool>(text, [&] { return cronal::Succeeded(resultCode); },
                        [&](const bool& result) { return text + "=" + Quoted(Bit(result)); });
}

int32_t TCronalDrv::WriteInterfaceParams(int32_t baudRate, int32_t timeout) {
    return Traced<int32_t>(Format("WriteInterfaceParams(%d, %d)", baudRate, timeout),
                           [&] { return worker_->WriteInterfaceParams(baudRate, timeout); },
                           [&](const int32_t& result) {
                               // The end line is formatted separately from the begin line and adds
                               // the result code.
                               return Format("WriteInterfaceParams(%d,%d)=%d", baudRate, timeout, result);
                           });
}

// ---- Properties ----

#define CRONAL_GET(Type, Name, Expression, Text) \
    Type TCronalDrv::get_##Name() { return Get<Type>(#Name, [&]() -> Type { return Expression; }, Text); }

// Each CRONAL_GET row defines get_Name through Get. Each CRONAL_SET row defines put_Name through
// Set, with ValueText evaluated for the end trace line.
#define CRONAL_SET(Type, Name, Statement, ValueText)                        \
    void TCronalDrv::put_##Name(Type value) {                               \
        Set(#Name, ValueText, [&] { Statement; });                          \
    }

// For instance, the BaudRate setter given 115200 traces "Set_BaudRate" and then
// "Set_BaudRate(115200)". Hex getters return converted text, and PlainText traces it as is.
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
    // Returns the raw answer but logs it as hex, so binary bytes never reach the log as they are.
    return Traced<std::string>("Get_Answer", [&] { return worker_->Device().Answer(); },
                               [](const std::string& value) { return "Get_Answer=" + StrToHex(value); });
}

// Same as get_Answer: raw dump data to the caller, hex in the trace.
std::string TCronalDrv::get_DumpData() {
    return Traced<std::string>("Get_DumpData", [&] { return worker_->Fields().DumpData; },
                               [](const std::string& value) { return "Get_DumpData=" + StrToHex(value); });
}

// Traced under the name "Get_Serial", with the value quoted.
std::string TCronalDrv::get_DeviceSerial() {
    return Traced<std::string>("Get_Serial", [&] { return worker_->Fields().DeviceSerial; },
                               [](const std::string& value) { return "Get_Serial=" + Quoted(value); });
}

// Quotes the value with double quotes rather than the single quotes Quoted uses.
std::string TCronalDrv::get_ConnectionName() {
    return Traced<std::string>("Get_ConnectionName", [&] { return worker_->Fields().ConnectionName; },
                               [](const std::string& value) { return "Get_ConnectionName=\"" + value + "\""; });
}

bool TCronalDrv::get_IsFailure() {
    // The bit is appended directly to the name, so true is traced as "Get_IsFailure1".
    return Traced<bool>("Get_IsFailure", [&] { return worker_->Fields().IsFailure; },
                        [](const bool& value) { return "Get_IsFailure" + Bit(value); });
}

bool TCronalDrv::get_IsRepOpened() {
    // Same pattern: false is traced as "Get_IsRepOpened0".
    return Traced<bool>("Get_IsRepOpened", [&] { return worker_->Fields().IsRepOpened; },
                        [](const bool& value) { return "Get_IsRepOpened" + Bit(value); });
}

}  // namespace cronal
