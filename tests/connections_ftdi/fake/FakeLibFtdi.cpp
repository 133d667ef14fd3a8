// The fake libftdi1 library (see FakeLibFtdi.h). Its calls follow libftdi1's documented
// behaviour: 0 or a count for success, a negative code for failure, -666 for an adapter that is
// not open; ftdi_read_data hands over what has arrived without waiting.
#include "tests/connections_ftdi/fake/FakeLibFtdi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// libftdi1's context as far as its header makes it public, then room for the rest.
struct ftdi_context {
    void* usb_ctx;
    void* usb_dev;
    int usb_read_timeout;
    int usb_write_timeout;
    int type;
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

// What a reset restores.
struct TState {
    int Devices = 1;
    int Chunk = 0;
    ftdi_context* OpenBy = nullptr;  // the context the adapter is open through
    std::string Received;             // sent and looped back, not yet read
    int Baud = 9600;
    int Bits = 8, Stop = 0, Parity = 0, Break = 0;
    int Flow = 0;
    int Dtr = 0, Rts = 0;
    int Latency = 16;
    int BitMode = 0, Mask = 0;
    int ReadChunk = 4096, WriteChunk = 4096;
};

struct TAdapter : TState {
    std::mutex Mutex;
    int LiveContexts = 0;
};

TAdapter& Adapter() {
    static TAdapter adapter;
    return adapter;
}

int TheDevice;  // what stands for the adapter's libusb_device

struct TLocked {
    TAdapter& A = Adapter();
    std::lock_guard<std::mutex> Lock{A.Mutex};
};

constexpr int NotOpen = -666;

bool IsOpen(const TLocked& l, ftdi_context* ftdi) { return ftdi && l.A.OpenBy == ftdi; }

void CopyText(const char* text, char* buffer, int size) {
    if (!buffer || size <= 0) return;
    std::strncpy(buffer, text, size - 1);
    buffer[size - 1] = 0;
}

}  // namespace

#define FAKEFTDI_EXPORT extern "C" __attribute__((visibility("default")))

// ---- control ----

FAKEFTDI_EXPORT void fakeftdi_reset(int devices, int chunk) {
    TLocked l;
    static_cast<TState&>(l.A) = TState{};
    l.A.Devices = devices;
    l.A.Chunk = chunk;
}

FAKEFTDI_EXPORT int fakeftdi_state(char* buffer, int size) {
    TLocked l;
    const TAdapter& a = l.A;
    const int readTimeout = a.OpenBy ? a.OpenBy->usb_read_timeout : -1;
    const int writeTimeout = a.OpenBy ? a.OpenBy->usb_write_timeout : -1;
    return std::snprintf(buffer, size,
                         "open=%d baud=%d line=%d,%d,%d,%d flow=0x%04x dtr=%d rts=%d latency=%d bitmode=0x%02x "
                         "mask=0x%02x read_timeout=%d write_timeout=%d read_chunk=%d write_chunk=%d",
                         a.OpenBy ? 1 : 0, a.Baud, a.Bits, a.Stop, a.Parity, a.Break, a.Flow, a.Dtr, a.Rts,
                         a.Latency, a.BitMode, a.Mask, readTimeout, writeTimeout, a.ReadChunk, a.WriteChunk);
}

FAKEFTDI_EXPORT int fakeftdi_live_contexts(void) {
    TLocked l;
    return l.A.LiveContexts;
}

FAKEFTDI_EXPORT int fakeftdi_pending(void) {
    TLocked l;
    return static_cast<int>(l.A.Received.size());
}

// ---- libftdi1 ----

FAKEFTDI_EXPORT ftdi_context* ftdi_new(void) {
    TLocked l;
    ++l.A.LiveContexts;
    auto* ftdi = new ftdi_context{};
    ftdi->usb_read_timeout = 5000;
    ftdi->usb_write_timeout = 5000;
    ftdi->type = 0;
    return ftdi;
}

FAKEFTDI_EXPORT void ftdi_free(ftdi_context* ftdi) {
    if (!ftdi) return;
    TLocked l;
    if (l.A.OpenBy == ftdi) l.A.OpenBy = nullptr;
    --l.A.LiveContexts;
    delete ftdi;
}

FAKEFTDI_EXPORT int ftdi_usb_find_all(ftdi_context* ftdi, ftdi_device_list** devlist, int, int) {
    TLocked l;
    if (!ftdi || !devlist) return -1;
    *devlist = nullptr;
    if (l.A.Devices <= 0) return 0;
    *devlist = new ftdi_device_list{nullptr, &TheDevice};
    return 1;
}

FAKEFTDI_EXPORT void ftdi_list_free(ftdi_device_list** devlist) {
    if (!devlist) return;
    while (*devlist) {
        ftdi_device_list* next = (*devlist)->next;
        delete *devlist;
        *devlist = next;
    }
}

FAKEFTDI_EXPORT int ftdi_usb_get_strings(ftdi_context* ftdi, void* dev, char* manufacturer, int mnfLen,
                                         char* description, int descLen, char* serial, int serialLen) {
    if (!ftdi || dev != &TheDevice) return -11;
    CopyText("FTDI", manufacturer, mnfLen);
    CopyText(FAKEFTDI_DESCRIPTION, description, descLen);
    CopyText(FAKEFTDI_SERIAL, serial, serialLen);
    return 0;
}

FAKEFTDI_EXPORT int ftdi_usb_open_dev(ftdi_context* ftdi, void* dev) {
    TLocked l;
    if (!ftdi || dev != &TheDevice) return -8;
    if (l.A.OpenBy) return -5;  // claimed by another context
    l.A.OpenBy = ftdi;
    ftdi->type = 3;  // TYPE_R
    l.A.Baud = 9600;
    l.A.BitMode = 0;
    return 0;
}

FAKEFTDI_EXPORT int ftdi_usb_close(ftdi_context* ftdi) {
    TLocked l;
    if (l.A.OpenBy == ftdi) l.A.OpenBy = nullptr;
    return 0;
}

#define FAKEFTDI_OPEN_OR_FAIL \
    TLocked l;                \
    if (!IsOpen(l, ftdi)) return NotOpen

FAKEFTDI_EXPORT int ftdi_usb_reset(ftdi_context* ftdi) {
    FAKEFTDI_OPEN_OR_FAIL;
    l.A.Received.clear();
    return 0;
}

FAKEFTDI_EXPORT int ftdi_usb_purge_rx_buffer(ftdi_context* ftdi) {
    FAKEFTDI_OPEN_OR_FAIL;
    l.A.Received.clear();
    return 0;
}

FAKEFTDI_EXPORT int ftdi_usb_purge_tx_buffer(ftdi_context* ftdi) {
    FAKEFTDI_OPEN_OR_FAIL;
    return 0;
}

FAKEFTDI_EXPORT int ftdi_set_baudrate(ftdi_context* ftdi, int baudrate) {
    FAKEFTDI_OPEN_OR_FAIL;
    if (baudrate < 183 || baudrate > 3000000) return -1;  // the FT232R's range
    l.A.Baud = baudrate;
    return 0;
}

FAKEFTDI_EXPORT int ftdi_set_line_property2(ftdi_context* ftdi, int bits, int stopBits, int parity, int breakOn) {
    FAKEFTDI_OPEN_OR_FAIL;
    l.A.Bits = bits;
    l.A.Stop = stopBits;
    l.A.Parity = parity;
    l.A.Break = breakOn;
    return 0;
}

FAKEFTDI_EXPORT int ftdi_setflowctrl(ftdi_context* ftdi, int flowControl) {
    FAKEFTDI_OPEN_OR_FAIL;
    l.A.Flow = flowControl;
    return 0;
}

FAKEFTDI_EXPORT int ftdi_setdtr(ftdi_context* ftdi, int state) {
    FAKEFTDI_OPEN_OR_FAIL;
    l.A.Dtr = state;
    return 0;
}

FAKEFTDI_EXPORT int ftdi_setrts(ftdi_context* ftdi, int state) {
    FAKEFTDI_OPEN_OR_FAIL;
    l.A.Rts = state;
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
    size_t count = std::min<size_t>(l.A.Received.size(), size > 0 ? size : 0);
    if (l.A.Chunk > 0) count = std::min<size_t>(count, l.A.Chunk);
    std::memcpy(buffer, l.A.Received.data(), count);
    l.A.Received.erase(0, count);
    return static_cast<int>(count);
}

FAKEFTDI_EXPORT int ftdi_write_data(ftdi_context* ftdi, const unsigned char* buffer, int size) {
    FAKEFTDI_OPEN_OR_FAIL;
    if (size < 0) return -1;
    l.A.Received.append(reinterpret_cast<const char*>(buffer), size);  // the UART loops back
    return size;
}

FAKEFTDI_EXPORT int ftdi_read_data_set_chunksize(ftdi_context* ftdi, unsigned int chunkSize) {
    TLocked l;
    if (!ftdi) return -1;
    l.A.ReadChunk = static_cast<int>(chunkSize);
    return 0;
}

FAKEFTDI_EXPORT int ftdi_write_data_set_chunksize(ftdi_context* ftdi, unsigned int chunkSize) {
    TLocked l;
    if (!ftdi) return -1;
    l.A.WriteChunk = static_cast<int>(chunkSize);
    return 0;
}

FAKEFTDI_EXPORT int ftdi_set_bitmode(ftdi_context* ftdi, unsigned char mask, unsigned char mode) {
    FAKEFTDI_OPEN_OR_FAIL;
    l.A.Mask = mask;
    l.A.BitMode = mode;
    return 0;
}

#ifndef FAKEFTDI_WITHOUT_READ_PINS
// In CBUS bit-bang mode an output pin reads its level, an input pin reads high (pulled up).
FAKEFTDI_EXPORT int ftdi_read_pins(ftdi_context* ftdi, unsigned char* pins) {
    FAKEFTDI_OPEN_OR_FAIL;
    const int outputs = (l.A.Mask >> 4) & 0x0F;
    *pins = static_cast<unsigned char>((l.A.Mask & outputs) | (~outputs & 0x0F));
    return 0;
}
#endif

FAKEFTDI_EXPORT int ftdi_set_latency_timer(ftdi_context* ftdi, unsigned char latency) {
    FAKEFTDI_OPEN_OR_FAIL;
    if (latency < 1) return -1;
    l.A.Latency = latency;
    return 0;
}

FAKEFTDI_EXPORT int ftdi_get_latency_timer(ftdi_context* ftdi, unsigned char* latency) {
    FAKEFTDI_OPEN_OR_FAIL;
    *latency = static_cast<unsigned char>(l.A.Latency);
    return 0;
}

FAKEFTDI_EXPORT ftdi_version_info ftdi_get_library_version(void) {
    return ftdi_version_info{1, 5, 0, "1.5", "fake"};
}
