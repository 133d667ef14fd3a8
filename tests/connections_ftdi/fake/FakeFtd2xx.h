// Control calls of the fake FTDI adapter library, for tests. The library offers the 47 D2XX
// calls and simulates two adapters: index 0 "EKLZ FTDI Cable" with serial number FakeSerial,
// wired to an in-process EKLZ emulator (UART bytes both ways, DTR as the device's power, RTS as
// its mode line, the CBUS bit-bang pins CBUS0/CBUS1 as SCL/SDA of its I2C bus), and index 1
// "Broken Cable", which cannot report its serial number and cannot be opened.
#pragma once

#define FAKEFT_SERIAL "FT123456"

extern "C" {
// A fresh emulator (activated, three closed days when preset is not 0); the adapter closed.
void fakeft_reset(int preset);
// A control command of the emulator (see its README); the reply in reply.
void fakeft_control(const char* line, char* reply, int size);
// Masks given to FT_SetBitMode in CBUS bit-bang mode since the last call, oldest first; their count.
int fakeft_take_bitmodes(unsigned char* buffer, int size);
// DTR and RTS changes since the last call as text: "D0 D1 R0 ..."; its length.
int fakeft_take_lines(char* buffer, int size);
// The latency timer keeps its old value, as on an adapter that refuses it.
void fakeft_set_latency_stuck(int stuck);
// Times the adapter was opened since the reset.
int fakeft_open_count(void);
// The emulator behind the adapter (a std::shared_ptr<cronal::emu::TEklzEmulator>*).
void* fakeft_emulator(void);
}
