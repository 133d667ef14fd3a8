/*
 * Wraps one FTDI adapter in two layers over the D2XX library. TD2Device keeps the handle and binds
 * the library lazily, once per object and briefly for each static listing call. It traces every
 * library call but the queue poll to a process-wide hook, before the call and after it. TFTDevice
 * owns a TD2Device created on first use and turns every non-zero status into a logged
 * EFTDeviceError. It reads by polling the receive queue, so a cancel flag is seen while it waits;
 * the port names GetDeviceList builds carry the serial after a number sign, which
 * SerialNumberOfPortName takes back out.
 */
#include "driver/connections/FTDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "common/CodePage.h"
#include "common/LogFile.h"
#include "driver/protocol/DriverError.h"
#include "common/Format.h"

namespace cronal {

using namespace d2xx;

namespace {

// Separates description and serial in port names; std::strlen gives its length in bytes, so
// SerialNumberOfPortName skips every byte of the sign whatever its encoded width.
const char* const NumberSign = "№";

// Serialises the opening of adapters across the process.
std::mutex& OpenLock() {
    // A function-local static, built on first use; C++11 makes that first construction
    // thread-safe.
    static std::mutex lock;
    return lock;
}

// The trace hook, set and called from any thread: a call takes its own reference to the hook under
// the lock and runs it outside, so a hook replaced meanwhile stays alive until that call ends.
struct TTraceHookSlot {
    std::mutex Lock;
    // Null means no hook; const so a call holding a reference cannot change it.
    std::shared_ptr<const TD2Device::TTraceHook> Hook;
};

TTraceHookSlot& TraceHookSlot() {
    static TTraceHookSlot slot;
    return slot;
}

void Trace(const std::string& text) {
    std::shared_ptr<const TD2Device::TTraceHook> hook;
    {
        std::lock_guard<std::mutex> guard(TraceHookSlot().Lock);
        hook = TraceHookSlot().Hook;
    }
    // Runs outside the lock, so a hook that calls SetTraceHook itself does not deadlock; an empty
    // function is skipped like a null pointer.
    if (hook && *hook) (*hook)(text);
}

// Traces the call before it is made and its status after.
template <class Call>
FT_STATUS Traced(const std::string& call, Call&& make) {
    // Gives two lines per call, for example "Purge" and then "Purge=0".
    Trace(call);
    const FT_STATUS status = make();
    Trace(call + "=" + std::to_string(status));
    return status;
}

// A class operation holds the binding for the length of its one call.
struct TBindingUse {
    // Pairs each Load with an Unload, also when the listing call throws.
    TBindingUse() { Load(); }
    ~TBindingUse() { Unload(); }
};

// Text of a zero-terminated buffer the library filled, at most its size.
std::string BufferText(const char* buffer, size_t size) {
    // strnlen stops at size, so a buffer filled to the end with no terminator still yields at most
    // size bytes.
    return std::string(buffer, strnlen(buffer, size));
}

}  // namespace

std::string D2StatusText(uint32_t status) {
    static const char* const texts[] = {
        "Неверный дескриптор",
        "Устройство не найдено",
        "Устройство не открыто",
        "Ошибка ввода-вывода",
        "Недостаточно ресурсов",
        "Неверное значение параметра",
        "Неверное значение скорости",
        "Устройство не открыто для стирания",
        "Устройство не открыто для записи",
        "Ошибка записи",
        "Ошибка чтения EEPROM",
        "Ошибка записи EEPROM",
        "Ошибка стирания EEPROM",
        "Отсутствует EEPROM",
        "EEPROM не запрограммирована",
        "Неверные параметры",
        "Другая ошибка",
    };
    // Status 2 gives texts[1], "Устройство не найдено"; 0 (success) and anything above 17 give the
    // unknown text, and Check never passes 0.
    if (status >= 1 && status <= 17) return texts[status - 1];
    return "Неизвестная ошибка";
}

std::string SerialNumberOfPortName(const std::string& portName) {
    const size_t pos = portName.find(NumberSign);
    // "0. Adapter, №A1B2" gives "A1B2"; a name without the sign is taken as the serial itself.
    if (pos == std::string::npos) return portName;
    return portName.substr(pos + std::strlen(NumberSign));
}

// ---- TD2Device ----

TD2Device::~TD2Device() {
    // The handle is closed while the library is still bound, since Close calls into it.
    Close();
    if (bound_) Unload();
}

void TD2Device::SetTraceHook(TTraceHook hook) {
    // An empty function is stored as null, so Trace skips it without calling.
    auto shared = hook ? std::make_shared<const TTraceHook>(std::move(hook)) : nullptr;
    std::lock_guard<std::mutex> guard(TraceHookSlot().Lock);
    TraceHookSlot().Hook = std::move(shared);
}

void TD2Device::Bind() {
    // bound_ keeps the binding to one per object; the destructor releases it.
    if (bound_) return;
    Load();
    bound_ = true;
}

FT_HANDLE TD2Device::Handle() {
    Bind();
    // Binds first, so even a closed adapter leaves the object bound until it is destroyed.
    if (!handle_) throw EFTDeviceError("Ошибка D2: Устройство не открыто");
    return handle_;
}

TD2Device::TStatus TD2Device::GetDeviceCount(int32_t& count) {
    TBindingUse use;
    DWORD number = 0;
    Trace("GetDeviceCount");
    // With FT_LIST_NUMBER_ONLY the library writes the count of adapters into the first argument.
    const FT_STATUS status = Api().FT_ListDevices(&number, nullptr, FT_LIST_NUMBER_ONLY);
    count = static_cast<int32_t>(number);
    Trace(Format("GetDeviceCount(%d)=%d", count, int(status)));
    return status;
}

TD2Device::TStatus TD2Device::GetSerialNo(int32_t index, std::string& serial) {
    TBindingUse use;
    // 16 characters plus a terminator; zero-filled so the text ends even where the library writes
    // nothing.
    char buffer[17] = {};
    const FT_STATUS status = Traced(Format("GetSerialNo(%d)", index), [&] {
        // With FT_LIST_BY_INDEX the library takes the index itself in the pointer argument.
        return Api().FT_ListDevices(reinterpret_cast<void*>(static_cast<intptr_t>(index)), buffer,
                                    FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER);
    });
    serial = BufferText(buffer, 16);
    return status;
}

TD2Device::TStatus TD2Device::GetDescription(int32_t index, std::string& description) {
    TBindingUse use;
    // 64 characters plus a terminator, zero-filled like the serial buffer.
    char buffer[65] = {};
    const FT_STATUS status = Traced(Format("GetDescription(%d)", index), [&] {
        return Api().FT_ListDevices(reinterpret_cast<void*>(static_cast<intptr_t>(index)), buffer,
                                    FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION);
    });
    description = BufferText(buffer, 64);
    return status;
}

TD2Device::TStatus TD2Device::OpenBySerial(const std::string& serial) {
    Bind();
    // The lock is taken before handle_ is checked, so two threads cannot both find the adapter
    // closed and open it twice.
    std::lock_guard<std::mutex> lock(OpenLock());
    if (handle_) return FT_OK;
    return Traced(Format("OpenBySerial('%s')", serial.c_str()), [&] {
        // The library takes a non-const pointer; the serial is passed in the encoding the caller
        // gave.
        return Api().FT_OpenEx(const_cast<char*>(serial.c_str()), FT_OPEN_BY_SERIAL_NUMBER, &handle_);
    });
}

TD2Device::TStatus TD2Device::Close() {
    if (!handle_) return FT_OK;
    FT_HANDLE handle = handle_;
    // handle_ is cleared before the library call, so even a failed close leaves the object closed
    // and a second Close does nothing.
    handle_ = nullptr;
    return Traced("Close", [&] { return Api().FT_Close(handle); });
}

TD2Device::TStatus TD2Device::Read(int32_t count, ByteString& data) {
    data.clear();
    // Returns before Handle, so an empty read on a closed adapter raises nothing.
    if (count <= 0) return FT_OK;
    FT_HANDLE handle = Handle();
    ByteString buffer(static_cast<size_t>(count), '\0');
    DWORD received = 0;
    const FT_STATUS status = Traced(Format("Read(%d)", count), [&] {
        return Api().FT_Read(handle, buffer.data(), static_cast<DWORD>(count), &received);
    });
    // A short read raises no-link whatever the status; data stays cleared.
    if (received < static_cast<DWORD>(count)) RaiseNoLink();
    data = std::move(buffer);
    return status;
}

TD2Device::TStatus TD2Device::Write(const ByteString& data) {
    if (data.empty()) return FT_OK;
    FT_HANDLE handle = Handle();
    DWORD written = 0;
    ByteString bytes = data;
    return Traced(Format("Write(%d)", int(data.size())), [&] {
        return Api().FT_Write(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written);
    });
}

TD2Device::TStatus TD2Device::SetBaudRate(int32_t rate) {
    FT_HANDLE handle = Handle();
    return Traced(Format("SetBaudRate(%d)", rate), [&] { return Api().FT_SetBaudRate(handle, rate); });
}

TD2Device::TStatus TD2Device::SetDataCharacteristics(uint8_t wordLength, uint8_t stopBits, uint8_t parity) {
    FT_HANDLE handle = Handle();
    return Traced(Format("SetDataCharacteristics(%d,%d,%d)", wordLength, stopBits, parity), [&] {
        return Api().FT_SetDataCharacteristics(handle, wordLength, stopBits, parity);
    });
}

TD2Device::TStatus TD2Device::SetRTS(bool value) {
    FT_HANDLE handle = Handle();
    // true calls FT_SetRts, false FT_ClrRts.
    return Traced(Format("SetRTS(%d)", int(value)),
                  [&] { return value ? Api().FT_SetRts(handle) : Api().FT_ClrRts(handle); });
}

TD2Device::TStatus TD2Device::SetDTR(bool value) {
    FT_HANDLE handle = Handle();
    return Traced(Format("SetDTR(%d)", int(value)),
                  [&] { return value ? Api().FT_SetDtr(handle) : Api().FT_ClrDtr(handle); });
}

TD2Device::TStatus TD2Device::Purge() {
    FT_HANDLE handle = Handle();
    // Empties both the receive and the transmit buffer.
    return Traced("Purge", [&] { return Api().FT_Purge(handle, FT_PURGE_RX | FT_PURGE_TX); });
}

TD2Device::TStatus TD2Device::SetTimeouts(int32_t readTimeout, int32_t writeTimeout) {
    FT_HANDLE handle = Handle();
    return Traced(Format("SetTimeouts(%d,%d)", readTimeout, writeTimeout),
                  [&] { return Api().FT_SetTimeouts(handle, readTimeout, writeTimeout); });
}

// Not traced: a read asks it again and again while it waits.
TD2Device::TStatus TD2Device::GetQueueStatus(uint32_t& count) {
    FT_HANDLE handle = Handle();
    DWORD queued = 0;
    const FT_STATUS status = Api().FT_GetQueueStatus(handle, &queued);
    count = queued;
    return status;
}

TD2Device::TStatus TD2Device::GetLatencyTimer(uint8_t& value) {
    FT_HANDLE handle = Handle();
    // Zeroed first, so a failed call leaves 0 in the result.
    value = 0;
    Trace("GetLatencyTimer");
    const FT_STATUS status = Api().FT_GetLatencyTimer(handle, &value);
    Trace(Format("GetLatencyTimer(%d)=%d", value, int(status)));
    return status;
}

TD2Device::TStatus TD2Device::SetLatencyTimer(uint8_t value) {
    FT_HANDLE handle = Handle();
    return Traced(Format("SetLatencyTimer(%d)", value), [&] { return Api().FT_SetLatencyTimer(handle, value); });
}

TD2Device::TStatus TD2Device::GetBitMode(uint8_t& value) {
    FT_HANDLE handle = Handle();
    value = 0;
    Trace("GetBitMode");
    const FT_STATUS status = Api().FT_GetBitMode(handle, &value);
    // The mode is traced as two hex digits, for example "GetBitMode(0x20)=0".
    Trace(Format("GetBitMode(0x%.2x)=%d", value, int(status)));
    return status;
}

TD2Device::TStatus TD2Device::SetBitMode(uint8_t mask, uint8_t mode) {
    FT_HANDLE handle = Handle();
    return Traced(Format("SetBitMode(0x%.2x,0x%.2x)", mask, mode),
                  [&] { return Api().FT_SetBitMode(handle, mask, mode); });
}

TD2Device::TStatus TD2Device::SetUSBParameters(int32_t inSize, int32_t outSize) {
    FT_HANDLE handle = Handle();
    return Traced(Format("SetUSBParameters(%d,%d)", inSize, outSize),
                  [&] { return Api().FT_SetUSBParameters(handle, inSize, outSize); });
}

// ---- TFTDevice ----

void TFTDevice::Check(uint32_t status) {
    if (status == FT_OK) return;
    // Status 4 is logged as "4, Ошибка ввода-вывода" and raised as "Ошибка D2: 4, Ошибка
    // ввода-вывода".
    const std::string text = std::to_string(status) + ", " + D2StatusText(status);
    Logger().Error(text);
    throw EFTDeviceError("Ошибка D2: " + text);
}

TD2Device& TFTDevice::Device() {
    // Created on first use by any method, Close and Opened included.
    if (!device_) device_ = std::make_unique<TD2Device>();
    return *device_;
}

// A failed close gives false here instead of raising.
bool TFTDevice::Close() { return Device().Close() == FT_OK; }
bool TFTDevice::Opened() { return Device().Opened(); }
void TFTDevice::Purge() { Check(Device().Purge()); }

void TFTDevice::CheckCancelled() const {
    // Reads the atomic flag set by CancelIO, so no lock is needed.
    if (cancelled_) RaiseCancelled();
}

ByteString TFTDevice::Read(int32_t count) {
    ByteString data;
    if (count <= 0) return data;
    // The library's own read would wait for all bytes as long as its time-out says, or for
    // ever, and nothing could end it: the bytes are waited for here, where a cancel is seen.
    using Clock = std::chrono::steady_clock;
    // A negative time-out counts as 0; with 0 the deadline is now, so the queue is looked at once.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(readTimeout_, 0));
    uint32_t queued = 0;
    for (;;) {
        CheckCancelled();
        Check(Device().GetQueueStatus(queued));
        if (queued >= static_cast<uint32_t>(count)) break;
        const auto now = Clock::now();
        if (now >= deadline) break;
        // Sleeps one PollPeriod (1 ms) at most, and never past the deadline.
        std::this_thread::sleep_for(std::min<Clock::duration>(PollPeriod, deadline - now));
    }
    // With count 10 and 4 bytes queued at the deadline, 4 are read, taking them off the line, and
    // then no-link is raised.
    const int32_t available = static_cast<int32_t>(std::min<uint32_t>(queued, static_cast<uint32_t>(count)));
    if (available > 0) Check(Device().Read(available, data));
    if (available < count) RaiseNoLink();
    return data;
}

void TFTDevice::Write(const ByteString& data) { Check(Device().Write(data)); }
void TFTDevice::SetBaudRate(int32_t rate) { Check(Device().SetBaudRate(rate)); }
void TFTDevice::SetDTR(bool value) { Check(Device().SetDTR(value)); }
void TFTDevice::SetRTS(bool value) { Check(Device().SetRTS(value)); }
void TFTDevice::SetTimeouts(int32_t readTimeout, int32_t writeTimeout) {
    Check(Device().SetTimeouts(readTimeout, writeTimeout));
    // Stored only once the library has taken it; Read waits by this value, while the library's own
    // read never waits because only queued bytes are asked of it.
    readTimeout_ = readTimeout;
}
void TFTDevice::OpenBySerial(const std::string& serial) {
    // Converted to the Windows Cyrillic code page, the encoding GetDeviceList decodes the
    // adapter's serial from.
    Check(Device().OpenBySerial(Utf8ToCp1251(serial)));
}
void TFTDevice::SetDataCharacteristics(uint8_t wordLength, uint8_t stopBits, uint8_t parity) {
    Check(Device().SetDataCharacteristics(wordLength, stopBits, parity));
}
void TFTDevice::SetLatencyTimer(uint8_t value) { Check(Device().SetLatencyTimer(value)); }

uint8_t TFTDevice::GetLatencyTimer() {
    uint8_t value = 0;
    Check(Device().GetLatencyTimer(value));
    return value;
}

void TFTDevice::SetUSBParameters(int32_t inSize, int32_t outSize) {
    Check(Device().SetUSBParameters(inSize, outSize));
}
void TFTDevice::SetBitMode(uint8_t mask, uint8_t mode) { Check(Device().SetBitMode(mask, mode)); }

uint8_t TFTDevice::GetBitMode() {
    uint8_t value = 0;
    Check(Device().GetBitMode(value));
    return value;
}

std::vector<std::string> TFTDevice::GetDeviceList() {
    std::vector<std::string> list;
    int32_t count = 0;
    // When the adapters cannot be counted, the list is empty.
    if (TD2Device::GetDeviceCount(count) != FT_OK) return list;
    for (int32_t index = 0; index < count; ++index) {
        std::string serial, description;
        // An adapter whose strings cannot be read is skipped, but the index keeps counting it, so
        // listed indices can have gaps.
        if (TD2Device::GetSerialNo(index, serial) != FT_OK) continue;
        if (TD2Device::GetDescription(index, description) != FT_OK) continue;
        // The adapter's strings are single-byte text in the Windows Cyrillic code page.
        list.push_back(std::to_string(index) + ". " + Cp1251ToUtf8(description) + ", " + NumberSign +
                       Cp1251ToUtf8(serial));
    }
    return list;
}

std::string TFTDevice::GetDeviceNames() {
    std::string names;
    // An empty list gives an empty string.
    for (const std::string& line : GetDeviceList()) names += line + "\r\n";
    return names;
}

}  // namespace cronal
