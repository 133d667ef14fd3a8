// The second way to an FTDI adapter: the D2XX calls implemented over libftdi1, the open-source
// FTDI library Debian ships (package libftdi1-2), so that an FTDI cable works with nothing from
// outside the distribution. The binding of D2XX.h takes it when "libftd2xx.so" cannot be loaded.
//
// libftdi1 is itself opened at run time ("libftdi1.so.2"), all of the entry points used here or
// none (a few libusb calls among them, found through libftdi1's own dependency), with the same
// error texts as the D2XX binding. The calls keep the D2XX conventions: the same status codes,
// FT_Read returning fewer bytes and FT_OK when its read time-out passes (a time-out of 0: what
// has come), FT_SetBaudRate setting the UART's rate whatever bit mode is on, serial numbers and
// descriptions as the adapter's USB strings. Calls that have no counterpart in libftdi1
// (EEPROM, event notification, port cycling) return FT_NOT_SUPPORTED.
//
// Opening an adapter through libftdi1 unbinds the kernel's serial driver (ftdi_sio) from it, so
// its /dev/ttyUSB device disappears while it is open; closing it binds the driver again when it
// was bound before. Listing the adapters reads their USB strings only: adapters that are not
// opened keep their driver and their ttyUSB device.
#pragma once

#include <string>

#include "driver/connections/D2XX.h"

namespace cronal::d2xx::libftdi {

constexpr const char* DefaultLibraryName = "libftdi1.so.2";

// Opens libftdi1 from file and resolves every entry point the back end uses. On success fills
// table with the back end's 47 calls and returns the module handle; returns nullptr when the
// file cannot be loaded; raises Exception "Symbol not found: <name>" when an entry point is
// missing. Nothing is left bound after a failure.
void* Load(const std::string& file, TD2XXApi& table);
// Frees the module Load returned and forgets libftdi1's entry points. Adapters still open are
// closed first.
void Unload();

}  // namespace cronal::d2xx::libftdi
