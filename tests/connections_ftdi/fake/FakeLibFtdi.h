// Control calls of the fake libftdi1 library, for tests. The library exports the libftdi1
// calls the driver's libftdi1 back end uses and simulates at most one FT232R adapter,
// "FT232R USB UART" with serial number FAKEFTDI_SERIAL, whose UART sends back every byte it is
// given. Built twice: complete, and without ftdi_read_pins to show a library that is not taken.
#pragma once

#define FAKEFTDI_SERIAL "A1B2C3D4"
#define FAKEFTDI_DESCRIPTION "FT232R USB UART"

extern "C" {
// No adapter open, nothing received; devices (0 or 1) adapters present; every read hands over
// at most chunk bytes (0: all there are).
void fakeftdi_reset(int devices, int chunk);
// The adapter's settings as "key=value" words: open, baud, line (bits,stop,parity,break), flow,
// dtr, rts, latency, bitmode, mask, read_timeout, write_timeout, read_chunk, write_chunk; its
// length.
int fakeftdi_state(char* buffer, int size);
// libftdi1 contexts made by ftdi_new and not yet given to ftdi_free.
int fakeftdi_live_contexts(void);
// Bytes the adapter has received and not yet handed over.
int fakeftdi_pending(void);
}
