// The fake libftdi1 library (see FakeLibFtdi.h). Its calls follow libftdi1's documented
// behaviour: 0 or a count for success, a negative code for failure, -666 for an adapter that is
// not open; ftdi_read_data hands over what has arrived without waiting. The libusb calls follow
// libusb's: 0 for success, LIBUSB_ERROR_NOT_FOUND (-5) and LIBUSB_ERROR_BUSY (-6) as libusb
// gives them for interfaces and kernel drivers.
#include "tests/connections_ftdi/fake/FakeLibFtdi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// libftdi1's context as far as the fields the driver's back end reaches, then room for the rest.
struct ftdi_context {
    void* usb_ctx;
    void* usb_dev;  // the libusb handle of the open adapter
    int usb_read_timeout;
    int usb_write_timeout;
    int type;
    int baudrate;
    unsigned char bitbang_enabled;
    char rest[256];
};

struct ftdi_device_list {
    ftdi_device_list* next;
    void* dev;
};

struct ftdi_version_info {
    int major;
    int minor;
    int micro;
    const char* version_str;
    const char* snapshot_str;
};

constexpr int MaxDevices = 3;
const char* const Serials[MaxDevices] = {FAKEFTDI_SERIAL, FAKEFTDI_SERIAL_1, FAKEFTDI_SERIAL_2};

struct TUsbHandle;

// One adapter: what a reset restores.
struct TState {
    ftdi_context* OpenBy = nullptr;     // the context the adapter is open through
    TUsbHandle* ClaimedBy = nullptr;    // the handle that claimed its interface
    bool KernelDriver = true;           // ftdi_sio bound to its interface
    std::string Received;               // sent and looped back, not yet read
    int Baud = 9600;
    int Bits = 8, Stop = 0, Parity = 0, Break = 0;
    int Flow = 0;
    int Dtr = 0, Rts = 0;
    int Latency = 16;
    int BitMode = 0, Mask = 0;
    int ReadChunk = 4096, WriteChunk = 4096;
};

struct TDevice : TState {
    int Index = 0;
};

struct TUsbHandle {
    TDevice* Device;
};

struct TBus {
    std::mutex Mutex;
    TDevice Devices[MaxDevices];
    int Present = 1;
    int Chunk = 0;
    int LiveContexts = 0;
    std::string Events;
};

TBus& Bus() {
    static TBus bus;
    return bus;
}

struct TLocked {
    TBus& B = Bus();
    std::lock_guard<std::mutex> Lock{B.Mutex};
};

constexpr int NotOpen = -666;
constexpr int LibusbNotFound = -5;
constexpr int LibusbBusy = -6;

void Event(TBus& b, const char* what, const TDevice& d) {
    if (!b.Events.empty()) b.Events += ' ';
    b.Events += std::string(what) + ":" + Serials[d.Index];
}

TDevice* DeviceOf(TBus& b, void* dev) {
    for (int i = 0; i < b.Present; ++i)
        if (dev == &b.Devices[i]) return &b.Devices[i];
    return nullptr;
}

// The adapter open through ftdi, or nullptr.
TDevice* OpenThrough(TBus& b, ftdi_context* ftdi) {
    if (!ftdi) return nullptr;
    for (int i = 0; i < b.Present; ++i)
        if (b.Devices[i].OpenBy == ftdi) return &b.Devices[i];
    return nullptr;
}

void CopyText(const char* text, char* buffer, int size) {
    if (!buffer || size <= 0) return;
    std::strncpy(buffer, text, size - 1);
    buffer[size - 1] = 0;
}

// libusb_close: a claim still held ends with the handle, and the kernel driver stays away.
void CloseHandle(TBus& b, TUsbHandle* handle) {
    if (!handle) return;
    if (handle->Device->ClaimedBy == handle) {
        handle->Device->ClaimedBy = nullptr;
        Event(b, "release", *handle->Device);
    }
    delete handle;
}

}  // namespace

#define FAKEFTDI_EXPORT extern "C" __attribute__((visibility("default")))

// ---- control ----

FAKEFTDI_EXPORT void fakeftdi_reset(int devices, int chunk) {
    TLocked l;
    for (int i = 0; i < MaxDevices; ++i) {
        static_cast<TState&>(l.B.Devices[i]) = TState{};
        l.B.Devices[i].Index = i;
    }
    l.B.Present = std::clamp(devices, 0, MaxDevices);
    l.B.Chunk = chunk;
    l.B.Events.clear();
}

FAKEFTDI_EXPORT int fakeftdi_state(char* buffer, int size) {
    TLocked l;
    const TDevice& a = l.B.Devices[0];
    const int readTimeout = a.OpenBy ? a.OpenBy->usb_read_timeout : -1;
    const int writeTimeout = a.OpenBy ? a.OpenBy->usb_write_timeout : -1;
    return std::snprintf(buffer, size,
                         "open=%d baud=%d line=%d,%d,%d,%d flow=0x%04x dtr=%d rts=%d latency=%d bitmode=0x%02x "
                         "mask=0x%02x read_timeout=%d write_timeout=%d read_chunk=%d write_chunk=%d kernel_driver=%d",
                         a.OpenBy ? 1 : 0, a.Baud, a.Bits, a.Stop, a.Parity, a.Break, a.Flow, a.Dtr, a.Rts,
                         a.Latency, a.BitMode, a.Mask, readTimeout, writeTimeout, a.ReadChunk, a.WriteChunk,
                         a.KernelDriver ? 1 : 0);
}

FAKEFTDI_EXPORT int fakeftdi_live_contexts(void) {
    TLocked l;
    return l.B.LiveContexts;
}

FAKEFTDI_EXPORT int fakeftdi_pending(void) {
    TLocked l;
    return static_cast<int>(l.B.Devices[0].Received.size());
}

FAKEFTDI_EXPORT int fakeftdi_kernel_driver(int index) {
    TLocked l;
    return index >= 0 && index < MaxDevices && l.B.Devices[index].KernelDriver ? 1 : 0;
}

FAKEFTDI_EXPORT void fakeftdi_set_kernel_driver(int index, int bound) {
    TLocked l;
    if (index >= 0 && index < MaxDevices) l.B.Devices[index].KernelDriver = bound != 0;
}

FAKEFTDI_EXPORT int fakeftdi_usb_events(char* buffer, int size) {
    TLocked l;
    CopyText(l.B.Events.c_str(), buffer, size);
    return static_cast<int>(l.B.Events.size());
}

FAKEFTDI_EXPORT void fakeftdi_receive(const char* bytes, int count) {
    TLocked l;
    if (count > 0) l.B.Devices[0].Received.append(bytes, static_cast<size_t>(count));
}

// ---- libusb, as libftdi1 uses it and lets its users reach it ----

FAKEFTDI_EXPORT int libusb_open(void* dev, void** handle) {
    TLocked l;
    TDevice* device = DeviceOf(l.B, dev);
    if (!device || !handle) return -4;  // LIBUSB_ERROR_NO_DEVICE
    *handle = new TUsbHandle{device};
    return 0;
}

FAKEFTDI_EXPORT void libusb_close(void* handle) {
    TLocked l;
    CloseHandle(l.B, static_cast<TUsbHandle*>(handle));
}

FAKEFTDI_EXPORT int libusb_kernel_driver_active(void* handle, int interfaceNumber) {
    TLocked l;
    if (!handle || interfaceNumber != 0) return LibusbNotFound;
    return static_cast<TUsbHandle*>(handle)->Device->KernelDriver ? 1 : 0;
}

FAKEFTDI_EXPORT int libusb_release_interface(void* handle, int interfaceNumber) {
    TLocked l;
    auto* h = static_cast<TUsbHandle*>(handle);
    if (!h || interfaceNumber != 0 || h->Device->ClaimedBy != h) return LibusbNotFound;
    h->Device->ClaimedBy = nullptr;
    Event(l.B, "release", *h->Device);
    return 0;
}

FAKEFTDI_EXPORT int libusb_attach_kernel_driver(void* handle, int interfaceNumber) {
    TLocked l;
    auto* h = static_cast<TUsbHandle*>(handle);
    if (!h || interfaceNumber != 0) return LibusbNotFound;
    if (h->Device->ClaimedBy || h->Device->KernelDriver) return LibusbBusy;
    h->Device->KernelDriver = true;
    Event(l.B, "attach", *h->Device);
    return 0;
}

// ---- libftdi1 ----

FAKEFTDI_EXPORT ftdi_context* ftdi_new(void) {
    TLocked l;
    ++l.B.LiveContexts;
    auto* ftdi = new ftdi_context{};
    ftdi->usb_read_timeout = 5000;
    ftdi->usb_write_timeout = 5000;
    ftdi->type = 0;
    return ftdi;
}

FAKEFTDI_EXPORT void ftdi_free(ftdi_context* ftdi) {
    if (!ftdi) return;
    TLocked l;
    if (TDevice* d = OpenThrough(l.B, ftdi)) d->OpenBy = nullptr;
    CloseHandle(l.B, static_cast<TUsbHandle*>(ftdi->usb_dev));
    --l.B.LiveContexts;
    delete ftdi;
}

FAKEFTDI_EXPORT int ftdi_usb_find_all(ftdi_context* ftdi, ftdi_device_list** devlist, int, int) {
    TLocked l;
    if (!ftdi || !devlist) return -1;
    *devlist = nullptr;
    for (int i = l.B.Present - 1; i >= 0; --i) *devlist = new ftdi_device_list{*devlist, &l.B.Devices[i]};
    return l.B.Present;
}

FAKEFTDI_EXPORT void ftdi_list_free(ftdi_device_list** devlist) {
    if (!devlist) return;
    while (*devlist) {
        ftdi_device_list* next = (*devlist)->next;
        delete *devlist;
        *devlist = next;
    }
}

// Reads the strings through a handle of its own, as libftdi1 does: nothing is claimed and the
// kernel's driver stays where it is.
FAKEFTDI_EXPORT int ftdi_usb_get_strings(ftdi_context* ftdi, void* dev, char* manufacturer, int mnfLen,
                                         char* description, int descLen, char* serial, int serialLen) {
    TLocked l;
    TDevice* device = DeviceOf(l.B, dev);
    if (!ftdi || !device) return -11;
    CopyText("FTDI", manufacturer, mnfLen);
    CopyText(FAKEFTDI_DESCRIPTION, description, descLen);
    CopyText(Serials[device->Index], serial, serialLen);
    return 0;
}

// As libftdi1 in its default mode: the kernel's serial driver is detached from the interface,
// which is then claimed; a claim held elsewhere fails with -5.
FAKEFTDI_EXPORT int ftdi_usb_open_dev(ftdi_context* ftdi, void* dev) {
    TLocked l;
    TDevice* device = DeviceOf(l.B, dev);
    if (!ftdi || !device) return -8;
    if (device->ClaimedBy) return -5;
    auto* handle = new TUsbHandle{device};
    if (device->KernelDriver) {
        device->KernelDriver = false;
        Event(l.B, "detach", *device);
    }
    device->ClaimedBy = handle;
    Event(l.B, "claim", *device);
    ftdi->usb_dev = handle;
    ftdi->type = 3;  // TYPE_R
    ftdi->bitbang_enabled = 0;
    device->OpenBy = ftdi;
    device->Baud = 9600;
    device->BitMode = 0;
    return 0;
}

// Releases the interface (-1 when it is not claimed) and closes the handle; the kernel's
// driver is not given back.
FAKEFTDI_EXPORT int ftdi_usb_close(ftdi_context* ftdi) {
    TLocked l;
    if (!ftdi) return -3;
    int result = 0;
    if (auto* handle = static_cast<TUsbHandle*>(ftdi->usb_dev)) {
        if (handle->Device->ClaimedBy == handle) {
            handle->Device->ClaimedBy = nullptr;
            Event(l.B, "release", *handle->Device);
        } else {
            result = -1;
        }
        CloseHandle(l.B, handle);
        ftdi->usb_dev = nullptr;
    }
    if (TDevice* d = OpenThrough(l.B, ftdi)) d->OpenBy = nullptr;
    return result;
}

#define FAKEFTDI_OPEN_OR_FAIL                         \
    TLocked l;                                        \
    TDevice* device = OpenThrough(l.B, ftdi);         \
    if (!device) return NotOpen;                      \
    [[maybe_unused]] TDevice& a = *device

FAKEFTDI_EXPORT int ftdi_usb_reset(ftdi_context* ftdi) {
    FAKEFTDI_OPEN_OR_FAIL;
    a.Received.clear();
    return 0;
}

FAKEFTDI_EXPORT int ftdi_usb_purge_rx_buffer(ftdi_context* ftdi) {
    FAKEFTDI_OPEN_OR_FAIL;
    a.Received.clear();
    return 0;
}

FAKEFTDI_EXPORT int ftdi_usb_purge_tx_buffer(ftdi_context* ftdi) {
    FAKEFTDI_OPEN_OR_FAIL;
    return 0;
}

// In a bit mode the rate is taken as the bit-bang clock: the chip gets four times it.
FAKEFTDI_EXPORT int ftdi_set_baudrate(ftdi_context* ftdi, int baudrate) {
    FAKEFTDI_OPEN_OR_FAIL;
    if (ftdi->bitbang_enabled) baudrate *= 4;
    if (baudrate < 183 || baudrate > 3000000) return -1;  // the FT232R's range
    a.Baud = baudrate;
    ftdi->baudrate = baudrate;
    return 0;
}

FAKEFTDI_EXPORT int ftdi_set_line_property2(ftdi_context* ftdi, int bits, int stopBits, int parity, int breakOn) {
    FAKEFTDI_OPEN_OR_FAIL;
    a.Bits = bits;
    a.Stop = stopBits;
    a.Parity = parity;
    a.Break = breakOn;
    return 0;
}

FAKEFTDI_EXPORT int ftdi_setflowctrl(ftdi_context* ftdi, int flowControl) {
    FAKEFTDI_OPEN_OR_FAIL;
    a.Flow = flowControl;
    return 0;
}

FAKEFTDI_EXPORT int ftdi_setdtr(ftdi_context* ftdi, int state) {
    FAKEFTDI_OPEN_OR_FAIL;
    a.Dtr = state;
    return 0;
}

FAKEFTDI_EXPORT int ftdi_setrts(ftdi_context* ftdi, int state) {
    FAKEFTDI_OPEN_OR_FAIL;
    a.Rts = state;
    return 0;
}

FAKEFTDI_EXPORT int ftdi_poll_modem_status(ftdi_context* ftdi, unsigned short* status) {
    FAKEFTDI_OPEN_OR_FAIL;
    *status = 0x6031;  // CTS and DSR on; transmitter empty
    return 0;
}

FAKEFTDI_EXPORT int ftdi_set_event_char(ftdi_context* ftdi, unsigned char, unsigned char) {
    FAKEFTDI_OPEN_OR_FAIL;
    return 0;
}

FAKEFTDI_EXPORT int ftdi_set_error_char(ftdi_context* ftdi, unsigned char, unsigned char) {
    FAKEFTDI_OPEN_OR_FAIL;
    return 0;
}

FAKEFTDI_EXPORT int ftdi_read_data(ftdi_context* ftdi, unsigned char* buffer, int size) {
    FAKEFTDI_OPEN_OR_FAIL;
    size_t count = std::min<size_t>(a.Received.size(), size > 0 ? size : 0);
    if (l.B.Chunk > 0) count = std::min<size_t>(count, l.B.Chunk);
    std::memcpy(buffer, a.Received.data(), count);
    a.Received.erase(0, count);
    return static_cast<int>(count);
}

FAKEFTDI_EXPORT int ftdi_write_data(ftdi_context* ftdi, const unsigned char* buffer, int size) {
    FAKEFTDI_OPEN_OR_FAIL;
    if (size < 0) return -1;
    a.Received.append(reinterpret_cast<const char*>(buffer), size);  // the UART loops back
    return size;
}

// The chunk sizes belong to the context; an adapter open through it shows them.
FAKEFTDI_EXPORT int ftdi_read_data_set_chunksize(ftdi_context* ftdi, unsigned int chunkSize) {
    TLocked l;
    if (!ftdi) return -1;
    if (TDevice* d = OpenThrough(l.B, ftdi)) d->ReadChunk = static_cast<int>(chunkSize);
    return 0;
}

FAKEFTDI_EXPORT int ftdi_write_data_set_chunksize(ftdi_context* ftdi, unsigned int chunkSize) {
    TLocked l;
    if (!ftdi) return -1;
    if (TDevice* d = OpenThrough(l.B, ftdi)) d->WriteChunk = static_cast<int>(chunkSize);
    return 0;
}

FAKEFTDI_EXPORT int ftdi_set_bitmode(ftdi_context* ftdi, unsigned char mask, unsigned char mode) {
    FAKEFTDI_OPEN_OR_FAIL;
    a.Mask = mask;
    a.BitMode = mode;
    ftdi->bitbang_enabled = mode == 0 ? 0 : 1;
    return 0;
}

#ifndef FAKEFTDI_WITHOUT_READ_PINS
// In CBUS bit-bang mode an output pin reads its level, an input pin reads high (pulled up).
FAKEFTDI_EXPORT int ftdi_read_pins(ftdi_context* ftdi, unsigned char* pins) {
    FAKEFTDI_OPEN_OR_FAIL;
    const int outputs = (a.Mask >> 4) & 0x0F;
    *pins = static_cast<unsigned char>((a.Mask & outputs) | (~outputs & 0x0F));
    return 0;
}
#endif

FAKEFTDI_EXPORT int ftdi_set_latency_timer(ftdi_context* ftdi, unsigned char latency) {
    FAKEFTDI_OPEN_OR_FAIL;
    if (latency < 1) return -1;
    a.Latency = latency;
    return 0;
}

FAKEFTDI_EXPORT int ftdi_get_latency_timer(ftdi_context* ftdi, unsigned char* latency) {
    FAKEFTDI_OPEN_OR_FAIL;
    *latency = static_cast<unsigned char>(a.Latency);
    return 0;
}

FAKEFTDI_EXPORT ftdi_version_info ftdi_get_library_version(void) {
    return ftdi_version_info{1, 5, 0, "1.5", "fake"};
}
