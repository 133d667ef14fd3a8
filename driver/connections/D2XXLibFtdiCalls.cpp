// The D2XX calls over libftdi1: each one in D2XX's words, on an adapter libftdi1 opened.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/connections/D2XXLibFtdiBackEnd.h"

namespace cronal::d2xx::libftdi {

namespace {

// D2XX values with no counterpart in D2XX.h.
constexpr DWORD FT_OPEN_BY_LOCATION = 4;
constexpr USHORT FT_FLOW_XON_XOFF = 0x0400;
constexpr DWORD FT_DEVICE_UNKNOWN = 3;
// FT_SetUSBParameters accepts transfer sizes in this range, in steps of 64 bytes.
constexpr ULONG MinTransferSize = 64;
constexpr ULONG MaxTransferSize = 65536;
// The interface libftdi1 opens on every adapter (ftdi_new chooses the first).
constexpr int AdapterInterface = 0;
// The USB transfer time-outs when a D2XX caller gives 0 (libusb would take 0 as no limit).
constexpr int DefaultTransferTimeout = 5000;  // ms, libftdi1's own default
// Largest strings a D2XX caller's buffers take, terminating zero included.
constexpr size_t SerialBufferSize = 16;
constexpr size_t DescriptionBufferSize = 64;

}  // namespace

// One open adapter: the libftdi1 context and what the D2XX calls keep beside it.
struct TAdapter {
    ftdi_context* Context = nullptr;
    ULONG ReadTimeout = 0;   // ms; 0 takes what has come
    std::string Received;    // taken from the adapter by FT_GetQueueStatus, not yet read
    // libftdi1 unbinds the kernel's serial driver (ftdi_sio) from the adapter it opens, and its
    // ttyUSB device goes with it; set when the driver was bound, so that Close gives it back.
    bool KernelDriverTaken = false;
    UCHAR WordLength = 8;
    UCHAR StopBits = 0;
    UCHAR Parity = 0;
    bool BreakOn = false;
    std::string Serial;
    std::string Description;
};

TBackEnd& BackEnd() {
    static TBackEnd* backEnd = new TBackEnd;
    return *backEnd;
}

namespace {

const TLibFtdi& Lib() { return BackEnd().Lib; }

// The open adapter behind a handle, or nullptr for a handle this back end did not give out.
TAdapter* Find(FT_HANDLE handle) {
    TBackEnd& b = BackEnd();
    std::lock_guard<std::mutex> lock(b.Mutex);
    auto* adapter = static_cast<TAdapter*>(handle);
    return b.Adapters.count(adapter) ? adapter : nullptr;
}

FT_STATUS Status(int result) { return result < 0 ? FT_IO_ERROR : FT_OK; }

std::string Truncated(const char* text, size_t bufferSize) {
    return std::string(text, strnlen(text, bufferSize - 1));
}

void CopyText(const std::string& text, void* buffer, size_t bufferSize) {
    const size_t length = std::min(text.size(), bufferSize - 1);
    std::memcpy(buffer, text.data(), length);
    static_cast<char*>(buffer)[length] = 0;
}

// Whether the kernel's serial driver is bound to the adapter now; when that cannot be told, it
// is taken as bound, so that it is offered back on close.
bool KernelDriverBound(void* dev) {
    void* handle = nullptr;
    if (Lib().libusb_open(dev, &handle) != 0) return true;
    const int active = Lib().libusb_kernel_driver_active(handle, AdapterInterface);
    Lib().libusb_close(handle);
    return active != 0;
}

// Binds the kernel's serial driver to the adapter's interface again through handle; the
// interface must not be claimed. Nothing happens when a driver is bound already.
void GiveBackKernelDriver(void* handle) {
    Lib().libusb_attach_kernel_driver(handle, AdapterInterface);
}

// The adapters present, through a libftdi1 context of the listing's own; the context also
// serves to open one of them. Listing only reads each adapter's strings: no adapter is claimed
// and no kernel driver is moved.
class TListing {
public:
    TListing() {
        context_ = Lib().ftdi_new();
        if (!context_) {
            status_ = FT_INSUFFICIENT_RESOURCES;
            return;
        }
        // Vendor and product 0: every FTDI product libftdi1 knows.
        if (Lib().ftdi_usb_find_all(context_, &list_, 0, 0) < 0) {
            status_ = FT_IO_ERROR;
            return;
        }
        for (ftdi_device_list* item = list_; item; item = item->next) devices_.push_back(item->dev);
    }
    ~TListing() {
        if (list_) Lib().ftdi_list_free(&list_);
        if (context_) Lib().ftdi_free(context_);
    }
    TListing(const TListing&) = delete;
    TListing& operator=(const TListing&) = delete;

    FT_STATUS Status() const { return status_; }
    DWORD Count() const { return static_cast<DWORD>(devices_.size()); }

    // The serial number and description of the adapter at index, as its USB strings.
    FT_STATUS Strings(DWORD index, std::string& serial, std::string& description) {
        if (status_ != FT_OK) return status_;
        if (index >= Count()) return FT_DEVICE_NOT_FOUND;
        char serialText[64] = {};
        char descriptionText[128] = {};
        const int result = Lib().ftdi_usb_get_strings(context_, devices_[index], nullptr, 0, descriptionText,
                                                      sizeof descriptionText, serialText, sizeof serialText);
        if (result < 0) return result == -4 ? FT_DEVICE_NOT_OPENED : FT_IO_ERROR;  // -4: cannot open it
        serial = Truncated(serialText, SerialBufferSize);
        description = Truncated(descriptionText, DescriptionBufferSize);
        return FT_OK;
    }

    // Opens the adapter at index; its context passes to the adapter.
    FT_STATUS Open(DWORD index, FT_HANDLE* handle) {
        if (status_ != FT_OK) return status_;
        if (index >= Count()) return FT_DEVICE_NOT_FOUND;
        auto adapter = std::make_unique<TAdapter>();
        if (Strings(index, adapter->Serial, adapter->Description) != FT_OK) {
            adapter->Serial.clear();
            adapter->Description.clear();
        }
        adapter->KernelDriverTaken = KernelDriverBound(devices_[index]);
        if (Lib().ftdi_usb_open_dev(context_, devices_[index]) < 0) {
            // A failed open may have unbound the kernel's driver before it gave up.
            if (adapter->KernelDriverTaken) {
                void* handle = nullptr;
                if (Lib().libusb_open(devices_[index], &handle) == 0) {
                    GiveBackKernelDriver(handle);
                    Lib().libusb_close(handle);
                }
            }
            return FT_DEVICE_NOT_OPENED;
        }
        adapter->Context = context_;
        context_ = nullptr;
        TBackEnd& b = BackEnd();
        std::lock_guard<std::mutex> lock(b.Mutex);
        *handle = adapter.get();
        b.Adapters.insert(adapter.release());
        return FT_OK;
    }

private:
    ftdi_context* context_ = nullptr;
    ftdi_device_list* list_ = nullptr;
    std::vector<void*> devices_;
    FT_STATUS status_ = FT_OK;
};

}  // namespace

// Closes an adapter and frees its context; the caller has taken it out of the set. The kernel's
// serial driver, when opening took it, is bound again: the interface is released first (the
// kernel cannot take a claimed one), so ftdi_usb_close finds nothing left to release.
int CloseAdapter(TAdapter* adapter) {
    ftdi_context* context = adapter->Context;
    int result;
    if (adapter->KernelDriverTaken && context->usb_dev) {
        result = Lib().libusb_release_interface(context->usb_dev, AdapterInterface) < 0 ? -1 : 0;
        GiveBackKernelDriver(context->usb_dev);
        Lib().ftdi_usb_close(context);
    } else {
        result = Lib().ftdi_usb_close(context);
    }
    Lib().ftdi_free(context);
    delete adapter;
    return result;
}

namespace {

// Takes what the adapter has received so far into adapter.Received, without waiting for more
// than one USB transfer.
FT_STATUS TakeReceived(TAdapter& adapter) {
    unsigned char buffer[4096];
    const int count = Lib().ftdi_read_data(adapter.Context, buffer, sizeof buffer);
    if (count < 0) return FT_IO_ERROR;
    adapter.Received.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(count));
    return FT_OK;
}

// ---- the D2XX calls ----

#define CRONAL_ADAPTER(handle)                   \
    TAdapter* adapter = Find(handle);            \
    if (!adapter) return FT_INVALID_HANDLE;      \
    ftdi_context* context = adapter->Context;    \
    (void)context

FT_STATUS FT_ListDevices(void* arg1, void* arg2, DWORD flags) {
    if (flags & FT_LIST_NUMBER_ONLY) {
        if (!arg1) return FT_INVALID_PARAMETER;
        TListing listing;
        *static_cast<DWORD*>(arg1) = listing.Count();
        return listing.Status();
    }
    const bool bySerial = (flags & FT_OPEN_BY_SERIAL_NUMBER) != 0;
    const bool byDescription = (flags & FT_OPEN_BY_DESCRIPTION) != 0;
    if (bySerial == byDescription) return FT_INVALID_PARAMETER;
    const size_t size = bySerial ? SerialBufferSize : DescriptionBufferSize;
    TListing listing;
    if (listing.Status() != FT_OK) return listing.Status();
    if (flags & FT_LIST_BY_INDEX) {
        if (!arg2) return FT_INVALID_PARAMETER;
        std::string serial, description;
        const FT_STATUS status =
            listing.Strings(static_cast<DWORD>(reinterpret_cast<uintptr_t>(arg1)), serial, description);
        if (status == FT_OK) CopyText(bySerial ? serial : description, arg2, size);
        return status;
    }
    if (flags & FT_LIST_ALL) {
        // arg1: the caller's buffers, as many as there are adapters; arg2: the count.
        if (!arg1 || !arg2) return FT_INVALID_PARAMETER;
        char** buffers = static_cast<char**>(arg1);
        for (DWORD index = 0; index < listing.Count(); ++index) {
            std::string serial, description;
            const FT_STATUS status = listing.Strings(index, serial, description);
            if (status != FT_OK) return status;
            if (buffers[index]) CopyText(bySerial ? serial : description, buffers[index], size);
        }
        *static_cast<DWORD*>(arg2) = listing.Count();
        return FT_OK;
    }
    return FT_INVALID_PARAMETER;
}

FT_STATUS FT_Open(int deviceNumber, FT_HANDLE* handle) {
    if (!handle || deviceNumber < 0) return FT_INVALID_PARAMETER;
    TListing listing;
    return listing.Open(static_cast<DWORD>(deviceNumber), handle);
}

FT_STATUS FT_OpenEx(void* arg1, DWORD flags, FT_HANDLE* handle) {
    if (!arg1 || !handle) return FT_INVALID_PARAMETER;
    if (flags == FT_OPEN_BY_LOCATION) return FT_NOT_SUPPORTED;
    if (flags != FT_OPEN_BY_SERIAL_NUMBER && flags != FT_OPEN_BY_DESCRIPTION) return FT_INVALID_PARAMETER;
    const std::string wanted = static_cast<const char*>(arg1);
    TListing listing;
    if (listing.Status() != FT_OK) return listing.Status();
    for (DWORD index = 0; index < listing.Count(); ++index) {
        std::string serial, description;
        if (listing.Strings(index, serial, description) != FT_OK) continue;
        if ((flags == FT_OPEN_BY_SERIAL_NUMBER ? serial : description) == wanted) return listing.Open(index, handle);
    }
    return FT_DEVICE_NOT_FOUND;
}

FT_STATUS FT_Close(FT_HANDLE handle) {
    TAdapter* adapter = nullptr;
    {
        TBackEnd& b = BackEnd();
        std::lock_guard<std::mutex> lock(b.Mutex);
        auto it = b.Adapters.find(static_cast<TAdapter*>(handle));
        if (it == b.Adapters.end()) return FT_INVALID_HANDLE;
        adapter = *it;
        b.Adapters.erase(it);
    }
    return Status(CloseAdapter(adapter));
}

// Gathers toRead bytes; when the read time-out passes first, returns what came with FT_OK. A
// read time-out of 0 returns what has come.
FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD toRead, DWORD* returned) {
    CRONAL_ADAPTER(handle);
    if (!returned || (!buffer && toRead)) return FT_INVALID_PARAMETER;
    auto* out = static_cast<unsigned char*>(buffer);
    DWORD got = static_cast<DWORD>(std::min<size_t>(adapter->Received.size(), toRead));
    std::memcpy(out, adapter->Received.data(), got);
    adapter->Received.erase(0, got);
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(adapter->ReadTimeout);
    FT_STATUS status = FT_OK;
    while (got < toRead) {
        const int count = Lib().ftdi_read_data(context, out + got, static_cast<int>(toRead - got));
        if (count < 0) {
            status = FT_IO_ERROR;
            break;
        }
        got += static_cast<DWORD>(count);
        if (got >= toRead) break;
        if (Clock::now() >= deadline) break;
        // An adapter answers every USB read within its latency timer, with or without data, so
        // this pause only keeps an idle wait from spinning.
        if (count == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    *returned = got;
    return status;
}

FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, DWORD toWrite, DWORD* written) {
    CRONAL_ADAPTER(handle);
    if (!written || (!buffer && toWrite)) return FT_INVALID_PARAMETER;
    *written = 0;
    if (toWrite == 0) return FT_OK;
    const int count = Lib().ftdi_write_data(context, static_cast<const unsigned char*>(buffer), static_cast<int>(toWrite));
    if (count < 0) return FT_IO_ERROR;
    *written = static_cast<DWORD>(count);
    return FT_OK;
}

FT_STATUS FT_ResetDevice(FT_HANDLE handle) {
    CRONAL_ADAPTER(handle);
    adapter->Received.clear();
    return Status(Lib().ftdi_usb_reset(context));
}

// The UART's rate. libftdi1 takes a rate given while any bit mode is on as a bit-bang clock and
// programs four times it; the D2XX call never does, and the CBUS bit-bang mode of these cables
// leaves the UART as it is. So the bit mode is hidden from ftdi_set_baudrate for the call.
FT_STATUS FT_SetBaudRate(FT_HANDLE handle, ULONG baudRate) {
    CRONAL_ADAPTER(handle);
    if (baudRate == 0 || baudRate > 12000000) return FT_INVALID_BAUD_RATE;
    const unsigned char bitBang = context->bitbang_enabled;
    context->bitbang_enabled = 0;
    const int result = Lib().ftdi_set_baudrate(context, static_cast<int>(baudRate));
    context->bitbang_enabled = bitBang;
    if (result == -1) return FT_INVALID_BAUD_RATE;  // a rate the chip cannot make
    return Status(result);
}

FT_STATUS FT_SetDivisor(FT_HANDLE, USHORT) { return FT_NOT_SUPPORTED; }

FT_STATUS ApplyLineProperties(TAdapter& adapter) {
    return Status(Lib().ftdi_set_line_property2(adapter.Context, adapter.WordLength, adapter.StopBits,
                                                adapter.Parity, adapter.BreakOn ? 1 : 0));
}

// The D2XX values of word length (7, 8), stop bits (0: one, 2: two) and parity (0 none, 1 odd,
// 2 even, 3 mark, 4 space) are libftdi1's too.
FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, UCHAR wordLength, UCHAR stopBits, UCHAR parity) {
    CRONAL_ADAPTER(handle);
    if ((wordLength != 7 && wordLength != 8) || (stopBits != 0 && stopBits != 2) || parity > 4)
        return FT_INVALID_PARAMETER;
    adapter->WordLength = wordLength;
    adapter->StopBits = stopBits;
    adapter->Parity = parity;
    return ApplyLineProperties(*adapter);
}

FT_STATUS SetBreak(FT_HANDLE handle, bool on) {
    CRONAL_ADAPTER(handle);
    adapter->BreakOn = on;
    return ApplyLineProperties(*adapter);
}
FT_STATUS FT_SetBreakOn(FT_HANDLE handle) { return SetBreak(handle, true); }
FT_STATUS FT_SetBreakOff(FT_HANDLE handle) { return SetBreak(handle, false); }

// None, RTS/CTS and DTR/DSR have the same values in both libraries; XON/XOFF characters cannot
// be given to every libftdi1 version.
FT_STATUS FT_SetFlowControl(FT_HANDLE handle, USHORT flowControl, UCHAR, UCHAR) {
    CRONAL_ADAPTER(handle);
    if (flowControl == FT_FLOW_XON_XOFF) return FT_NOT_SUPPORTED;
    if (flowControl != 0 && flowControl != 0x0100 && flowControl != 0x0200) return FT_INVALID_PARAMETER;
    return Status(Lib().ftdi_setflowctrl(context, flowControl));
}

FT_STATUS FT_SetDtr(FT_HANDLE handle) {
    CRONAL_ADAPTER(handle);
    return Status(Lib().ftdi_setdtr(context, 1));
}
FT_STATUS FT_ClrDtr(FT_HANDLE handle) {
    CRONAL_ADAPTER(handle);
    return Status(Lib().ftdi_setdtr(context, 0));
}
FT_STATUS FT_SetRts(FT_HANDLE handle) {
    CRONAL_ADAPTER(handle);
    return Status(Lib().ftdi_setrts(context, 1));
}
FT_STATUS FT_ClrRts(FT_HANDLE handle) {
    CRONAL_ADAPTER(handle);
    return Status(Lib().ftdi_setrts(context, 0));
}

// Modem status in the low byte, line status in the next, as both libraries give it.
FT_STATUS FT_GetModemStatus(FT_HANDLE handle, ULONG* modemStatus) {
    CRONAL_ADAPTER(handle);
    if (!modemStatus) return FT_INVALID_PARAMETER;
    unsigned short status = 0;
    const int result = Lib().ftdi_poll_modem_status(context, &status);
    *modemStatus = status;
    return Status(result);
}

FT_STATUS FT_SetChars(FT_HANDLE handle, UCHAR eventChar, UCHAR eventEnable, UCHAR errorChar, UCHAR errorEnable) {
    CRONAL_ADAPTER(handle);
    if (Lib().ftdi_set_event_char(context, eventChar, eventEnable) < 0) return FT_IO_ERROR;
    return Status(Lib().ftdi_set_error_char(context, errorChar, errorEnable));
}

// Receive (the received data, ours included) and transmit buffers, as the D2XX bits name them.
FT_STATUS FT_Purge(FT_HANDLE handle, ULONG mask) {
    CRONAL_ADAPTER(handle);
    if (mask & FT_PURGE_RX) {
        adapter->Received.clear();
        if (Lib().ftdi_usb_purge_rx_buffer(context) < 0) return FT_IO_ERROR;
    }
    if (mask & FT_PURGE_TX) {
        if (Lib().ftdi_usb_purge_tx_buffer(context) < 0) return FT_IO_ERROR;
    }
    return FT_OK;
}

// The read time-out bounds FT_Read (0: what has come); both bound every USB transfer, where 0
// stands for libftdi1's default rather than for no limit.
FT_STATUS FT_SetTimeouts(FT_HANDLE handle, ULONG readTimeout, ULONG writeTimeout) {
    CRONAL_ADAPTER(handle);
    constexpr ULONG Longest = 0x7FFFFFFF;
    auto transfer = [Longest](ULONG timeout) {
        return timeout == 0 ? DefaultTransferTimeout : static_cast<int>(std::min(timeout, Longest));
    };
    adapter->ReadTimeout = std::min(readTimeout, Longest);
    context->usb_read_timeout = transfer(readTimeout);
    context->usb_write_timeout = transfer(writeTimeout);
    return FT_OK;
}

FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes) {
    CRONAL_ADAPTER(handle);
    if (!rxBytes) return FT_INVALID_PARAMETER;
    const FT_STATUS status = TakeReceived(*adapter);
    *rxBytes = static_cast<DWORD>(adapter->Received.size());
    return status;
}

FT_STATUS FT_GetStatus(FT_HANDLE handle, DWORD* rxBytes, DWORD* txBytes, DWORD* eventStatus) {
    if (!txBytes || !eventStatus) return FT_INVALID_PARAMETER;
    *txBytes = 0;  // libftdi1 writes synchronously: nothing is left to send
    *eventStatus = 0;
    return FT_GetQueueStatus(handle, rxBytes);
}

FT_STATUS FT_SetEventNotification(FT_HANDLE, DWORD, void*) { return FT_NOT_SUPPORTED; }

// libftdi1's chip types in the order of its enumeration, as D2XX device types.
DWORD DeviceType(int chipType) {
    static const DWORD types[] = {1 /*AM*/, 0 /*BM*/, 4 /*2232C*/, 5 /*232R*/, 6 /*2232H*/,
                                  7 /*4232H*/, 8 /*232H*/, 9 /*X series*/};
    return chipType >= 0 && chipType < 8 ? types[chipType] : FT_DEVICE_UNKNOWN;
}

// The USB identifiers are not known to this back end; id is 0.
FT_STATUS FT_GetDeviceInfo(FT_HANDLE handle, ULONG* type, DWORD* id, char* serialNumber, char* description, void*) {
    CRONAL_ADAPTER(handle);
    if (type) *type = DeviceType(context->type);
    if (id) *id = 0;
    if (serialNumber) CopyText(adapter->Serial, serialNumber, SerialBufferSize);
    if (description) CopyText(adapter->Description, description, DescriptionBufferSize);
    return FT_OK;
}

// There is no background reader in this back end: these have nothing to do.
FT_STATUS FT_SetResetPipeRetryCount(FT_HANDLE handle, DWORD) {
    CRONAL_ADAPTER(handle);
    return FT_OK;
}
FT_STATUS FT_StopInTask(FT_HANDLE handle) {
    CRONAL_ADAPTER(handle);
    return FT_OK;
}
FT_STATUS FT_RestartInTask(FT_HANDLE handle) {
    CRONAL_ADAPTER(handle);
    return FT_OK;
}

FT_STATUS FT_ResetPort(FT_HANDLE) { return FT_NOT_SUPPORTED; }
FT_STATUS FT_CyclePort(FT_HANDLE) { return FT_NOT_SUPPORTED; }
FT_STATUS FT_GetDeviceInfoList(void*, DWORD*) { return FT_NOT_SUPPORTED; }

FT_STATUS FT_GetDeviceInfoDetail(DWORD index, DWORD* flags, DWORD* type, DWORD* id, DWORD* locId, void* serialNumber,
                              void* description, FT_HANDLE* handle) {
    TListing listing;
    std::string serial, text;
    const FT_STATUS status = listing.Strings(index, serial, text);
    if (status != FT_OK) return status;
    if (flags) *flags = 0;
    if (type) *type = FT_DEVICE_UNKNOWN;
    if (id) *id = 0;
    if (locId) *locId = 0;
    if (serialNumber) CopyText(serial, serialNumber, SerialBufferSize);
    if (description) CopyText(text, description, DescriptionBufferSize);
    if (handle) *handle = nullptr;
    return FT_OK;
}

DWORD Version() {
    const ftdi_version_info info = Lib().ftdi_get_library_version();
    return (static_cast<DWORD>(info.major & 0xFF) << 16) | (static_cast<DWORD>(info.minor & 0xFF) << 8) |
           static_cast<DWORD>(info.micro & 0xFF);
}

FT_STATUS FT_GetDriverVersion(FT_HANDLE handle, DWORD* version) {
    CRONAL_ADAPTER(handle);
    if (!version) return FT_INVALID_PARAMETER;
    *version = Version();
    return FT_OK;
}

FT_STATUS FT_GetLibraryVersion(DWORD* version) {
    if (!version) return FT_INVALID_PARAMETER;
    *version = Version();
    return FT_OK;
}

FT_STATUS FT_EE_Read(FT_HANDLE, void*) { return FT_NOT_SUPPORTED; }
FT_STATUS FT_EE_Program(FT_HANDLE, void*) { return FT_NOT_SUPPORTED; }
FT_STATUS FT_ReadEE(FT_HANDLE, DWORD, WORD*) { return FT_NOT_SUPPORTED; }
FT_STATUS FT_WriteEE(FT_HANDLE, DWORD, WORD) { return FT_NOT_SUPPORTED; }
FT_STATUS FT_EraseEE(FT_HANDLE) { return FT_NOT_SUPPORTED; }
FT_STATUS FT_EE_UARead(FT_HANDLE, UCHAR*, DWORD, DWORD*) { return FT_NOT_SUPPORTED; }
FT_STATUS FT_EE_UAWrite(FT_HANDLE, UCHAR*, DWORD) { return FT_NOT_SUPPORTED; }
FT_STATUS FT_EE_UASize(FT_HANDLE, DWORD*) { return FT_NOT_SUPPORTED; }

FT_STATUS FT_GetLatencyTimer(FT_HANDLE handle, UCHAR* timer) {
    CRONAL_ADAPTER(handle);
    if (!timer) return FT_INVALID_PARAMETER;
    return Status(Lib().ftdi_get_latency_timer(context, timer));
}

FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, UCHAR timer) {
    CRONAL_ADAPTER(handle);
    const int result = Lib().ftdi_set_latency_timer(context, timer);
    if (result == -1) return FT_INVALID_PARAMETER;  // out of the range 1..255
    return Status(result);
}

// The pins' levels at this instant; in CBUS bit-bang mode CBUS0..CBUS3 in the low four bits.
FT_STATUS FT_GetBitMode(FT_HANDLE handle, UCHAR* mode) {
    CRONAL_ADAPTER(handle);
    if (!mode) return FT_INVALID_PARAMETER;
    return Status(Lib().ftdi_read_pins(context, mode));
}

// The bit modes (0x20 CBUS bit-bang among them) have the same values in both libraries.
FT_STATUS FT_SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR mode) {
    CRONAL_ADAPTER(handle);
    return Status(Lib().ftdi_set_bitmode(context, mask, mode));
}

// The sizes of the USB transfers; 0 leaves the transmit size as it is.
FT_STATUS FT_SetUSBParameters(FT_HANDLE handle, ULONG inTransferSize, ULONG outTransferSize) {
    CRONAL_ADAPTER(handle);
    auto valid = [](ULONG size) { return size >= MinTransferSize && size <= MaxTransferSize && size % 64 == 0; };
    if (!valid(inTransferSize) || (outTransferSize != 0 && !valid(outTransferSize))) return FT_INVALID_PARAMETER;
    if (Lib().ftdi_read_data_set_chunksize(context, inTransferSize) < 0) return FT_IO_ERROR;
    if (outTransferSize != 0) return Status(Lib().ftdi_write_data_set_chunksize(context, outTransferSize));
    return FT_OK;
}

#undef CRONAL_ADAPTER
}  // namespace

void FillCalls(TD2XXApi& table) {
#define CRONAL_LIBFTDI_CALL(name, params) table.name = name;
    CRONAL_D2XX_ENTRY_POINTS(CRONAL_LIBFTDI_CALL)
#undef CRONAL_LIBFTDI_CALL
}

}  // namespace cronal::d2xx::libftdi
