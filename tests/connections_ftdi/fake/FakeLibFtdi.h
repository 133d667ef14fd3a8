// Control calls of the fake libftdi1 library, for tests. The library exports the libftdi1
// calls the driver's libftdi1 back end uses, and the few libusb calls it reaches through
// libftdi1, and simulates up to three FT232R adapters, "FT232R USB UART" with the serial
// numbers FAKEFTDI_SERIAL, FAKEFTDI_SERIAL_1 and FAKEFTDI_SERIAL_2, whose UARTs send back every
// byte they are given. Like the real library it takes a baud rate given while a bit mode is on
// as a bit-bang clock and programs four times the rate, and opening an adapter unbinds the
// kernel's serial driver from it (which only libusb_attach_kernel_driver gives back). Built
// twice: complete, and without ftdi_read_pins to show a library that is not taken.
#pragma once

#define FAKEFTDI_SERIAL "A1B2C3D4"
#define FAKEFTDI_SERIAL_1 "B2C3D4E5"
#define FAKEFTDI_SERIAL_2 "C3D4E5F6"
#define FAKEFTDI_DESCRIPTION "FT232R USB UART"

extern "C" {
// No adapter open, nothing received, the kernel's serial driver bound to every adapter; devices
// (0 to 3) adapters present; every read hands over at most chunk bytes (0: all there are).
void fakeftdi_reset(int devices, int chunk);
// The first adapter's settings as "key=value" words: open, baud (what the chip was programmed
// with), line (bits,stop,parity,break), flow, dtr, rts, latency, bitmode, mask, read_timeout,
// write_timeout, read_chunk, write_chunk, kernel_driver; its length.
int fakeftdi_state(char* buffer, int size);
// libftdi1 contexts made by ftdi_new and not yet given to ftdi_free.
int fakeftdi_live_contexts(void);
// Bytes the first adapter has received and not yet handed over.
int fakeftdi_pending(void);
// Whether the kernel's serial driver is bound to the adapter at index (its ttyUSB exists).
int fakeftdi_kernel_driver(int index);
void fakeftdi_set_kernel_driver(int index, int bound);
// What happened to the adapters' USB interfaces since the reset, in order, as words
// "detach:<serial>", "claim:<serial>", "release:<serial>", "attach:<serial>"; its length.
int fakeftdi_usb_events(char* buffer, int size);
// Bytes arrive on the first adapter's UART from outside.
void fakeftdi_receive(const char* bytes, int count);
}
