// The FTDI D2XX library as the driver sees it: our own declarations of its calls (written from
// the library's published behaviour) and the run-time binding of the library. The driver never
// links it: the library is opened by name at the first use of an FTDI cable, and every one of
// the 47 entry points must be there, or none is used.
//
// The library is "libftd2xx.so"; when it cannot be loaded, the same calls are bound over
// libftdi1 (D2XXLibFtdi.h). The environment variable CRONAL_FTDI_LIB names another file (a path
// or a name for the loader) to use instead of both.
#pragma once

#include <cstdint>
#include <string>

namespace cronal::d2xx {

using FT_HANDLE = void*;
using FT_STATUS = uint32_t;
using DWORD = uint32_t;
using ULONG = uint32_t;
using WORD = uint16_t;
using USHORT = uint16_t;
using UCHAR = uint8_t;

// Status codes.
constexpr FT_STATUS FT_OK = 0;
constexpr FT_STATUS FT_INVALID_HANDLE = 1;
constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
constexpr FT_STATUS FT_DEVICE_NOT_OPENED = 3;
constexpr FT_STATUS FT_IO_ERROR = 4;
constexpr FT_STATUS FT_INSUFFICIENT_RESOURCES = 5;
constexpr FT_STATUS FT_INVALID_PARAMETER = 6;
constexpr FT_STATUS FT_INVALID_BAUD_RATE = 7;
constexpr FT_STATUS FT_OTHER_ERROR = 17;
constexpr FT_STATUS FT_NOT_SUPPORTED = 18;

// FT_ListDevices and FT_OpenEx flags.
constexpr DWORD FT_LIST_NUMBER_ONLY = 0x80000000;
constexpr DWORD FT_LIST_BY_INDEX = 0x40000000;
constexpr DWORD FT_LIST_ALL = 0x20000000;
constexpr DWORD FT_OPEN_BY_SERIAL_NUMBER = 1;
constexpr DWORD FT_OPEN_BY_DESCRIPTION = 2;

// FT_Purge mask.
constexpr ULONG FT_PURGE_RX = 1;
constexpr ULONG FT_PURGE_TX = 2;

// FT_SetBitMode modes used here.
constexpr UCHAR FT_BITMODE_RESET = 0x00;
constexpr UCHAR FT_BITMODE_CBUS_BITBANG = 0x20;

// Every entry point, in the order the binding resolves them: name and parameter list. The
// structure pointers of the EEPROM and device-list calls are opaque here; the driver does not
// use those calls, but a library without them is not taken.
#define CRONAL_D2XX_ENTRY_POINTS(X)                                                                    \
    X(FT_ListDevices, (void* arg1, void* arg2, DWORD flags))                                           \
    X(FT_Open, (int deviceNumber, FT_HANDLE* handle))                                                  \
    X(FT_OpenEx, (void* arg1, DWORD flags, FT_HANDLE* handle))                                         \
    X(FT_Close, (FT_HANDLE handle))                                                                    \
    X(FT_Read, (FT_HANDLE handle, void* buffer, DWORD toRead, DWORD* returned))                        \
    X(FT_Write, (FT_HANDLE handle, void* buffer, DWORD toWrite, DWORD* written))                       \
    X(FT_ResetDevice, (FT_HANDLE handle))                                                              \
    X(FT_SetBaudRate, (FT_HANDLE handle, ULONG baudRate))                                              \
    X(FT_SetDivisor, (FT_HANDLE handle, USHORT divisor))                                               \
    X(FT_SetDataCharacteristics, (FT_HANDLE handle, UCHAR wordLength, UCHAR stopBits, UCHAR parity))   \
    X(FT_SetFlowControl, (FT_HANDLE handle, USHORT flowControl, UCHAR xon, UCHAR xoff))                \
    X(FT_SetDtr, (FT_HANDLE handle))                                                                   \
    X(FT_ClrDtr, (FT_HANDLE handle))                                                                   \
    X(FT_SetRts, (FT_HANDLE handle))                                                                   \
    X(FT_ClrRts, (FT_HANDLE handle))                                                                   \
    X(FT_GetModemStatus, (FT_HANDLE handle, ULONG* modemStatus))                                       \
    X(FT_SetChars, (FT_HANDLE handle, UCHAR eventChar, UCHAR eventEnable, UCHAR errorChar,            \
                    UCHAR errorEnable))                                                                \
    X(FT_Purge, (FT_HANDLE handle, ULONG mask))                                                        \
    X(FT_SetTimeouts, (FT_HANDLE handle, ULONG readTimeout, ULONG writeTimeout))                       \
    X(FT_GetQueueStatus, (FT_HANDLE handle, DWORD* rxBytes))                                           \
    X(FT_SetBreakOn, (FT_HANDLE handle))                                                               \
    X(FT_SetBreakOff, (FT_HANDLE handle))                                                              \
    X(FT_GetStatus, (FT_HANDLE handle, DWORD* rxBytes, DWORD* txBytes, DWORD* eventStatus))            \
    X(FT_SetEventNotification, (FT_HANDLE handle, DWORD mask, void* param))                            \
    X(FT_GetDeviceInfo, (FT_HANDLE handle, ULONG* type, DWORD* id, char* serialNumber,                \
                         char* description, void* dummy))                                              \
    X(FT_SetResetPipeRetryCount, (FT_HANDLE handle, DWORD count))                                      \
    X(FT_StopInTask, (FT_HANDLE handle))                                                               \
    X(FT_RestartInTask, (FT_HANDLE handle))                                                            \
    X(FT_ResetPort, (FT_HANDLE handle))                                                                \
    X(FT_CyclePort, (FT_HANDLE handle))                                                                \
    X(FT_GetDeviceInfoList, (void* list, DWORD* count))                                                \
    X(FT_GetDeviceInfoDetail, (DWORD index, DWORD* flags, DWORD* type, DWORD* id, DWORD* locId,        \
                               void* serialNumber, void* description, FT_HANDLE* handle))              \
    X(FT_GetDriverVersion, (FT_HANDLE handle, DWORD* version))                                         \
    X(FT_GetLibraryVersion, (DWORD* version))                                                          \
    X(FT_EE_Read, (FT_HANDLE handle, void* data))                                                      \
    X(FT_EE_Program, (FT_HANDLE handle, void* data))                                                   \
    X(FT_ReadEE, (FT_HANDLE handle, DWORD offset, WORD* value))                                        \
    X(FT_WriteEE, (FT_HANDLE handle, DWORD offset, WORD value))                                        \
    X(FT_EraseEE, (FT_HANDLE handle))                                                                  \
    X(FT_EE_UARead, (FT_HANDLE handle, UCHAR* data, DWORD length, DWORD* bytesRead))                   \
    X(FT_EE_UAWrite, (FT_HANDLE handle, UCHAR* data, DWORD length))                                    \
    X(FT_EE_UASize, (FT_HANDLE handle, DWORD* size))                                                   \
    X(FT_GetLatencyTimer, (FT_HANDLE handle, UCHAR* timer))                                            \
    X(FT_SetLatencyTimer, (FT_HANDLE handle, UCHAR timer))                                             \
    X(FT_GetBitMode, (FT_HANDLE handle, UCHAR* mode))                                                  \
    X(FT_SetBitMode, (FT_HANDLE handle, UCHAR mask, UCHAR mode))                                       \
    X(FT_SetUSBParameters, (FT_HANDLE handle, ULONG inTransferSize, ULONG outTransferSize))

// The table of entry points; all set after a successful Load, all empty otherwise.
struct TD2XXApi {
#define CRONAL_D2XX_POINTER(name, params) FT_STATUS (*name) params = nullptr;
    CRONAL_D2XX_ENTRY_POINTS(CRONAL_D2XX_POINTER)
#undef CRONAL_D2XX_POINTER
};

constexpr int EntryPointCount = 47;
constexpr const char* DefaultLibraryName = "libftd2xx.so";

// The file Load opens first: CRONAL_FTDI_LIB when set and not empty, else DefaultLibraryName.
std::string LibraryName();

// Binds the library when it is not bound and counts one more user: the file CRONAL_FTDI_LIB
// names, else DefaultLibraryName, else libftdi1 through the back end of D2XXLibFtdi.h. Raises
// Exception "Error loading library <file>" (the first file tried) or "Symbol not found: <name>";
// after a failure nothing is bound and the next Load tries again.
void Load();
// The file bound now, "" when none.
std::string BoundLibrary();
// For tests: the two files Load tries when CRONAL_FTDI_LIB is not set (empty: the defaults).
void SetDefaultLibraries(const std::string& vendorLibrary, const std::string& libFtdiLibrary);
// One user less; the last one frees the library and clears the table.
void Unload();
bool Loaded();
int UseCount();
// The entry points; valid while the caller holds a use.
const TD2XXApi& Api();

}  // namespace cronal::d2xx
