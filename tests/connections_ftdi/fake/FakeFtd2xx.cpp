// The fake FTDI adapter library (see FakeFtd2xx.h). Built twice: complete, and without
// FT_SetUSBParameters (FAKEFT_WITHOUT_USB_PARAMETERS) to show a library that is not taken.
#include "tests/connections_ftdi/fake/FakeFtd2xx.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/connections/D2XX.h"
#include "emulator/EmuCore.h"
#include "emulator/EmuEndpoint.h"
#include "emulator/EmuPreset.h"
#include "emulator/i2c/I2CBusSlave.h"

using namespace cronal::d2xx;
using namespace cronal::emu;

namespace {

// One adapter for the whole process: every exported call works on this object under Mutex. Line
// (the serial side) and Bus (the I2C side) are both built on Emu, so the two paths reach the same
// emulated device.
struct TAdapter {
    std::mutex Mutex;
    std::shared_ptr<TEklzEmulator> Emu;
    std::unique_ptr<TEmuEndpoint> Line;
    std::unique_ptr<TI2CBusSlave> Bus;
    bool Open = false;
    // Counts successful FT_OpenEx calls since the last reset; FT_Close does not lower it, and
    // fakeft_open_count reports it.
    int Opens = 0;
    // Set by FT_SetTimeouts and handed unchanged to the line's Read when the queue cannot fill a
    // read.
    ULONG ReadTimeout = 0;
    std::string Queue;  // taken from the device's line by FT_GetQueueStatus, not yet read
    // Restored to 16 by each reset and by each FT_OpenEx. While LatencyStuck is set,
    // FT_SetLatencyTimer reports success but leaves this value alone.
    UCHAR Latency = 16;
    bool LatencyStuck = false;
    UCHAR BitMask = 0;
    UCHAR BitMode = 0;
    // The mask of every FT_SetBitMode call in CBUS bit-bang mode, in order, kept until
    // fakeft_take_bitmodes drains it.
    std::vector<UCHAR> BitModes;
    // A space-separated log of DTR and RTS changes, such as "D1 R0", kept until fakeft_take_lines
    // drains it.
    std::string Lines;
};

// A function-local static is built on its first call, and its address stays fixed, so that address
// can serve as the handle.
TAdapter& Adapter() {
    static TAdapter adapter;
    return adapter;
}

// Caller must hold Mutex. The old endpoints are dropped and new ones are built on the new
// emulator. Open is cleared, so a handle from before the reset gets FT_INVALID_HANDLE until it is
// opened again.
void ResetLocked(TAdapter& a, bool preset) {
    a.Bus.reset();
    a.Line.reset();
    a.Emu = std::make_shared<TEklzEmulator>();
    // With preset, ApplyPreset loads the device through WithDevice; without it, the emulator stays
    // as constructed.
    if (preset) a.Emu->WithDevice([](TEklzDevice& d) { return ApplyPreset(d); });
    a.Line = std::make_unique<TEmuEndpoint>(a.Emu);
    a.Bus = std::make_unique<TI2CBusSlave>(a.Emu);
    a.Open = false;
    a.Opens = 0;
    a.ReadTimeout = 0;
    a.Queue.clear();
    a.Latency = 16;
    a.LatencyStuck = false;
    a.BitMask = 0;
    a.BitMode = 0;
    a.BitModes.clear();
    a.Lines.clear();
}

// The adapter with its lock held, made on first use.
struct TLocked {
    // Members are initialised in declaration order, so A is bound before Lock takes its mutex. The
    // lazy reset in the constructor body therefore runs with the lock held.
    TAdapter& A = Adapter();
    std::lock_guard<std::mutex> Lock{A.Mutex};
    TLocked() {
        if (!A.Emu) ResetLocked(A, true);
    }
};

// The second adapter has no serial. It can be listed by description only, and FT_OpenEx can never
// open it.
const char* const Serials[] = {FAKEFT_SERIAL, nullptr};
const char* const Descriptions[] = {"EKLZ FTDI Cable", "Broken Cable"};
constexpr DWORD AdapterCount = 2;

// There is a single handle value, the adapter's address.
FT_HANDLE TheHandle() { return &Adapter(); }

// The pointer alone is not enough: after FT_Close or a reset the same handle is rejected until
// FT_OpenEx succeeds again.
bool Valid(const TLocked& l, FT_HANDLE handle) { return handle == TheHandle() && l.A.Open; }

// Levels the master drives in CBUS bit-bang mode: an output pin at its level, an input released.
TI2CLines MasterLines(UCHAR mask) {
    // Bit 4 makes CBUS0 (SCL) an output at bit 0's level, and bit 5 does the same for CBUS1 (SDA)
    // with bit 1. A pin that is not an output is released high. Example: 0x31 gives SCL high and
    // SDA low; 0x10 gives SCL low and SDA released high.
    TI2CLines lines;
    lines.SCL = (mask & 0x10) ? (mask & 0x01) != 0 : true;
    lines.SDA = (mask & 0x20) ? (mask & 0x02) != 0 : true;
    return lines;
}

void AddLine(TAdapter& a, char line, bool on) {
    if (!a.Lines.empty()) a.Lines += ' ';
    a.Lines += line;
    a.Lines += on ? '1' : '0';
}

}  // namespace

#define FAKEFT_EXPORT extern "C" __attribute__((visibility("default")))

// ---- control ----

FAKEFT_EXPORT void fakeft_reset(int preset) {
    // Locks directly instead of through TLocked, which would first run a preset reset on a fresh
    // adapter; here the reset always happens with the caller's choice of preset.
    TAdapter& a = Adapter();
    std::lock_guard<std::mutex> lock(a.Mutex);
    ResetLocked(a, preset != 0);
}

FAKEFT_EXPORT void fakeft_control(const char* line, char* reply, int size) {
    // The emulator is copied under the lock and Control runs after the lock is released, so a slow
    // command does not block the D2XX calls. The copy keeps this emulator alive even if
    // fakeft_reset replaces it meanwhile.
    std::shared_ptr<TEklzEmulator> emu;
    {
        TLocked l;
        emu = l.A.Emu;
    }
    const std::string text = emu->Control(line);
    // The reply is cut to size-1 characters and terminated; a size of 0 or less writes nothing.
    if (size > 0) {
        std::strncpy(reply, text.c_str(), size - 1);
        reply[size - 1] = 0;
    }
}

FAKEFT_EXPORT int fakeft_take_bitmodes(unsigned char* buffer, int size) {
    TLocked l;
    // At most size masks are copied, but the whole list is cleared even if some did not fit.
    const int count = std::min<int>(size, l.A.BitModes.size());
    std::copy_n(l.A.BitModes.begin(), count, buffer);
    l.A.BitModes.clear();
    return count;
}

FAKEFT_EXPORT int fakeft_take_lines(char* buffer, int size) {
    TLocked l;
    // Needs size of at least 1. Text beyond size-1 characters is lost, since the log is cleared
    // anyway; the return value is the length actually copied.
    std::strncpy(buffer, l.A.Lines.c_str(), size - 1);
    buffer[size - 1] = 0;
    const int length = static_cast<int>(std::strlen(buffer));
    l.A.Lines.clear();
    return length;
}

FAKEFT_EXPORT void fakeft_set_latency_stuck(int stuck) {
    TLocked l;
    l.A.LatencyStuck = stuck != 0;
}

FAKEFT_EXPORT int fakeft_open_count(void) {
    TLocked l;
    return l.A.Opens;
}

FAKEFT_EXPORT void* fakeft_emulator(void) {
    TLocked l;
    // Returns the address of the shared_ptr member, not of the emulator. After a reset the member
    // holds the new emulator.
    return &l.A.Emu;
}

// ---- the D2XX calls ----

FAKEFT_EXPORT FT_STATUS FT_ListDevices(void* arg1, void* arg2, DWORD flags) {
    // Number-only mode reports both adapters, including the one without a serial.
    if (flags & FT_LIST_NUMBER_ONLY) {
        if (!arg1) return FT_INVALID_PARAMETER;
        *static_cast<DWORD*>(arg1) = AdapterCount;
        return FT_OK;
    }
    if (flags & FT_LIST_BY_INDEX) {
        // In by-index mode arg1 carries the index itself, not a pointer to it.
        const DWORD index = static_cast<DWORD>(reinterpret_cast<uintptr_t>(arg1));
        if (index >= AdapterCount || !arg2) return FT_DEVICE_NOT_FOUND;
        char* out = static_cast<char*>(arg2);
        if (flags & FT_OPEN_BY_SERIAL_NUMBER) {
            if (!Serials[index]) return FT_DEVICE_NOT_FOUND;
            std::strncpy(out, Serials[index], 16);
            return FT_OK;
        }
        if (flags & FT_OPEN_BY_DESCRIPTION) {
            std::strncpy(out, Descriptions[index], 64);
            return FT_OK;
        }
    }
    return FT_INVALID_PARAMETER;
}

// Opening by number always fails; only FT_OpenEx by serial opens the adapter.
FAKEFT_EXPORT FT_STATUS FT_Open(int deviceNumber, FT_HANDLE* handle) { return FT_DEVICE_NOT_FOUND; }

FAKEFT_EXPORT FT_STATUS FT_OpenEx(void* arg1, DWORD flags, FT_HANDLE* handle) {
    TLocked l;
    // Accepts only serial-number mode on its own with FAKEFT_SERIAL; a description or combined
    // flags fail.
    if (flags != FT_OPEN_BY_SERIAL_NUMBER || !arg1 || std::strcmp(static_cast<char*>(arg1), FAKEFT_SERIAL) != 0)
        return FT_DEVICE_NOT_FOUND;
    if (l.A.Open) return FT_DEVICE_NOT_OPENED;  // busy
    l.A.Open = true;
    ++l.A.Opens;
    // Each open restores BitMode and Latency. ReadTimeout, BitMask, the queue and the two logs
    // carry over from before.
    l.A.BitMode = 0;
    l.A.Latency = 16;
    *handle = TheHandle();
    return FT_OK;
}

FAKEFT_EXPORT FT_STATUS FT_Close(FT_HANDLE handle) {
    TLocked l;
    if (!Valid(l, handle)) return FT_INVALID_HANDLE;
    l.A.Open = false;
    l.A.Queue.clear();
    // Closing while in bit-bang mode releases both lines, so the closed master no longer drives
    // the bus.
    if (l.A.BitMode == FT_BITMODE_CBUS_BITBANG) l.A.Bus->Drive(TI2CLines{});
    l.A.BitMode = 0;
    return FT_OK;
}

FAKEFT_EXPORT FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD toRead, DWORD* returned) {
    TEmuEndpoint* line;
    ULONG timeout;
    cronal::ByteString data;
    {
        TLocked l;
        if (!Valid(l, handle)) return FT_INVALID_HANDLE;
        line = l.A.Line.get();
        timeout = l.A.ReadTimeout;
        // Bytes already pulled from the line by FT_GetQueueStatus are no longer in the line, so
        // they are served first. Only the shortfall is read from the line. Example: 3 queued and
        // toRead 5 gives 3 from Queue, then Read(2, timeout).
        data = l.A.Queue.substr(0, toRead);
        l.A.Queue.erase(0, data.size());
    }
    // Waits without the lock, so that tests may act on the adapter meanwhile.
    if (data.size() < toRead) data += line->Read(toRead - data.size(), static_cast<int>(timeout));
    std::memcpy(buffer, data.data(), data.size());
    *returned = static_cast<DWORD>(data.size());
    return FT_OK;
}

FAKEFT_EXPORT FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, DWORD toWrite, DWORD* written) {
    TLocked l;
    if (!Valid(l, handle)) return FT_INVALID_HANDLE;
    // The bytes go straight to the emulator's line, and written always equals toWrite.
    l.A.Line->Write(cronal::ByteString(static_cast<const char*>(buffer), toWrite));
    *written = toWrite;
    return FT_OK;
}

#define FAKEFT_HANDLE_ONLY(name)                                    \
    FAKEFT_EXPORT FT_STATUS name(FT_HANDLE handle) {                \
        TLocked l;                                                  \
        return Valid(l, handle) ? FT_OK : FT_INVALID_HANDLE;        \
    }

FAKEFT_HANDLE_ONLY(FT_ResetDevice)
FAKEFT_HANDLE_ONLY(FT_SetBreakOn)
FAKEFT_HANDLE_ONLY(FT_SetBreakOff)
FAKEFT_HANDLE_ONLY(FT_StopInTask)
FAKEFT_HANDLE_ONLY(FT_RestartInTask)
FAKEFT_HANDLE_ONLY(FT_ResetPort)
FAKEFT_HANDLE_ONLY(FT_CyclePort)
FAKEFT_HANDLE_ONLY(FT_EraseEE)

FAKEFT_EXPORT FT_STATUS FT_SetBaudRate(FT_HANDLE handle, ULONG baudRate) {
    TLocked l;
    if (!Valid(l, handle)) return FT_INVALID_HANDLE;
    // Rates from 183 to 3000000 inclusive reach the line; anything else leaves the line's rate
    // unchanged.
    if (baudRate < 183 || baudRate > 3000000) return FT_INVALID_BAUD_RATE;
    l.A.Line->SetBaudRate(static_cast<int>(baudRate));
    return FT_OK;
}

FAKEFT_EXPORT FT_STATUS FT_SetDivisor(FT_HANDLE handle, USHORT) { return FT_OTHER_ERROR; }

FAKEFT_EXPORT FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, UCHAR wordLength, UCHAR stopBits, UCHAR parity) {
    TLocked l;
    if (!Valid(l, handle)) return FT_INVALID_HANDLE;
    // Accepts only 8 data bits, stop-bit code 0 and parity code 0. The line is told nothing either
    // way.
    return wordLength == 8 && stopBits == 0 && parity == 0 ? FT_OK : FT_INVALID_PARAMETER;
}

FAKEFT_EXPORT FT_STATUS FT_SetFlowControl(FT_HANDLE handle, USHORT, UCHAR, UCHAR) {
    TLocked l;
    return Valid(l, handle) ? FT_OK : FT_INVALID_HANDLE;
}

static FT_STATUS SetLine(FT_HANDLE handle, char line, bool on) {
    TLocked l;
    if (!Valid(l, handle)) return FT_INVALID_HANDLE;
    // The change is logged before it is applied, and only for a valid handle.
    AddLine(l.A, line, on);
    if (line == 'D')
        l.A.Line->SetDTR(on);
    else
        l.A.Line->SetRTS(on);
    return FT_OK;
}

FAKEFT_EXPORT FT_STATUS FT_SetDtr(FT_HANDLE handle) { return SetLine(handle, 'D', true); }
FAKEFT_EXPORT FT_STATUS FT_ClrDtr(FT_HANDLE handle) { return SetLine(handle, 'D', false); }
FAKEFT_EXPORT FT_STATUS FT_SetRts(FT_HANDLE handle) { return SetLine(handle, 'R', true); }
FAKEFT_EXPORT FT_STATUS FT_ClrRts(FT_HANDLE handle) { return SetLine(handle, 'R', false); }

FAKEFT_EXPORT FT_STATUS FT_GetModemStatus(FT_HANDLE handle, ULONG* status) {
    TLocked l;
    if (!Valid(l, handle)) return FT_INVALID_HANDLE;
    *status = 0;
    return FT_OK;
}

FAKEFT_EXPORT FT_STATUS FT_SetChars(FT_HANDLE handle, UCHAR, UCHAR, UCHAR, UCHAR) {
    TLocked l;
    return Valid(l, handle) ? FT_OK : FT_INVALID_HANDLE;
}

FAKEFT_EXPORT FT_STATUS FT_Purge(FT_HANDLE handle, ULONG mask) {
    TLocked l;
    if (!Valid(l, handle)) return FT_INVALID_HANDLE;
    // Purging receive drops both the queued bytes and whatever the line holds; a transmit purge
    // does nothing.
    if (mask & FT_PURGE_RX) {
        l.A.Queue.clear();
        l.A.Line->ReadAvailable();
    }
    return FT_OK;
}

FAKEFT_EXPORT FT_STATUS FT_SetTimeouts(FT_HANDLE handle, ULONG readTimeout, ULONG writeTimeout) {
    TLocked l;
    if (!Valid(l, handle)) return FT_INVALID_HANDLE;
    // The write timeout is ignored.
    l.A.ReadTimeout = readTimeout;
    return FT_OK;
}

FAKEFT_EXPORT FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes) {
    TLocked l;
    if (!Valid(l, handle)) return FT_INVALID_HANDLE;
    // Moves everything the line holds into Queue. The count therefore includes bytes from earlier
    // calls that have not been read yet.
    l.A.Queue += l.A.Line->ReadAvailable();
    *rxBytes = static_cast<DWORD>(l.A.Queue.size());
    return FT_OK;
}

FAKEFT_EXPORT FT_STATUS FT_GetStatus(FT_HANDLE handle, DWORD* rx, DWORD* tx, DWORD* events) {
    TLocked l;
    if (!Valid(l, handle)) return FT_INVALID_HANDLE;
    *rx = *tx = *events = 0;
    return FT_OK;
}

FAKEFT_EXPORT FT_STATUS FT_SetEventNotification(FT_HANDLE handle, DWORD, void*) { return FT_OTHER_ERROR; }

FAKEFT_EXPORT FT_STATUS FT_GetDeviceInfo(FT_HANDLE handle, ULONG* type, DWORD* id, char* serial, char* description,
                                         void*) {
    TLocked l;
    if (!Valid(l, handle)) return FT_INVALID_HANDLE;
    if (type) *type = 5;  // FT232R
    if (id) *id = 0x04036001;
    // Copies with strcpy, so the caller's buffers must hold the whole serial and description.
    if (serial) std::strcpy(serial, Serials[0]);
    if (description) std::strcpy(description, Descriptions[0]);
    return FT_OK;
}

FAKEFT_EXPORT FT_STATUS FT_SetResetPipeRetryCount(FT_HANDLE handle, DWORD) { return FT_OK; }

FAKEFT_EXPORT FT_STATUS FT_GetDeviceInfoList(void*, DWORD*) { return FT_OTHER_ERROR; }
FAKEFT_EXPORT FT_STATUS FT_GetDeviceInfoDetail(DWORD, DWORD*, DWORD*, DWORD*, DWORD*, void*, void*, FT_HANDLE*) {
    return FT_OTHER_ERROR;
}

// Does not check the handle, so it answers even when the adapter is closed.
FAKEFT_EXPORT FT_STATUS FT_GetDriverVersion(FT_HANDLE handle, DWORD* version) {
    *version = 0x00010000;
    return FT_OK;
}

FAKEFT_EXPORT FT_STATUS FT_GetLibraryVersion(DWORD* version) {
    *version = 0x00010000;
    return FT_OK;
}

FAKEFT_EXPORT FT_STATUS FT_EE_Read(FT_HANDLE, void*) { return FT_OTHER_ERROR; }
FAKEFT_EXPORT FT_STATUS FT_EE_Program(FT_HANDLE, void*) { return FT_OTHER_ERROR; }
FAKEFT_EXPORT FT_STATUS FT_ReadEE(FT_HANDLE, DWORD, WORD*) { return FT_OTHER_ERROR; }
FAKEFT_EXPORT FT_STATUS FT_WriteEE(FT_HANDLE, DWORD, WORD) { return FT_OTHER_ERROR; }
FAKEFT_EXPORT FT_STATUS FT_EE_UARead(FT_HANDLE, UCHAR*, DWORD, DWORD*) { return FT_OTHER_ERROR; }
FAKEFT_EXPORT FT_STATUS FT_EE_UAWrite(FT_HANDLE, UCHAR*, DWORD) { return FT_OTHER_ERROR; }
FAKEFT_EXPORT FT_STATUS FT_EE_UASize(FT_HANDLE, DWORD*) { return FT_OTHER_ERROR; }

FAKEFT_EXPORT FT_STATUS FT_GetLatencyTimer(FT_HANDLE handle, UCHAR* timer) {
    TLocked l;
    if (!Valid(l, handle)) return FT_INVALID_HANDLE;
    *timer = l.A.Latency;
    return FT_OK;
}

FAKEFT_EXPORT FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, UCHAR timer) {
    TLocked l;
    if (!Valid(l, handle)) return FT_INVALID_HANDLE;
    // A timer of 0 is rejected even while stuck. Otherwise, when stuck, the call succeeds but
    // FT_GetLatencyTimer keeps showing the old value.
    if (timer < 1) return FT_INVALID_PARAMETER;
    if (!l.A.LatencyStuck) l.A.Latency = timer;
    return FT_OK;
}

FAKEFT_EXPORT FT_STATUS FT_GetBitMode(FT_HANDLE handle, UCHAR* mode) {
    TLocked l;
    if (!Valid(l, handle)) return FT_INVALID_HANDLE;
    // Outside CBUS bit-bang mode the pins read as 0.
    if (l.A.BitMode != FT_BITMODE_CBUS_BITBANG) {
        *mode = 0;
        return FT_OK;
    }
    // The pin levels: the bus for CBUS0 and CBUS1, the driven levels for CBUS2 and CBUS3.
    const TI2CLines bus = l.A.Bus->Sense();
    *mode = static_cast<UCHAR>((bus.SCL ? 1 : 0) | (bus.SDA ? 2 : 0) | (l.A.BitMask & 0x0C));
    return FT_OK;
}

FAKEFT_EXPORT FT_STATUS FT_SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR mode) {
    TLocked l;
    if (!Valid(l, handle)) return FT_INVALID_HANDLE;
    // Any mode is stored. Only CBUS bit-bang is logged and drives the bus from the mask; every
    // other mode releases both lines.
    l.A.BitMode = mode;
    l.A.BitMask = mask;
    if (mode == FT_BITMODE_CBUS_BITBANG) {
        l.A.BitModes.push_back(mask);
        l.A.Bus->Drive(MasterLines(mask));
    } else {
        l.A.Bus->Drive(TI2CLines{});
    }
    return FT_OK;
}

#ifndef FAKEFT_WITHOUT_USB_PARAMETERS
FAKEFT_EXPORT FT_STATUS FT_SetUSBParameters(FT_HANDLE handle, ULONG inSize, ULONG outSize) {
    TLocked l;
    if (!Valid(l, handle)) return FT_INVALID_HANDLE;
    // Accepts inSize from 64 to 65536. outSize is ignored and nothing is stored.
    return inSize >= 64 && inSize <= 65536 ? FT_OK : FT_INVALID_PARAMETER;
}
#endif
