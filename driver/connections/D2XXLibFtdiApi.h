// libftdi1 as the D2XX back end over it uses it: the public leading fields of its structures and
// the entry points it resolves, written from the library's published interface.
#pragma once

namespace cronal::d2xx::libftdi {

// The leading fields of libftdi1's context, which its header declares public; the rest of the
// structure belongs to the library (it is always made and freed by ftdi_new/ftdi_free).
struct ftdi_context {
    void* usb_ctx;
    void* usb_dev;          // libusb_device_handle of the open adapter
    int usb_read_timeout;   // ms, for every USB read transfer
    int usb_write_timeout;  // ms, for every USB write transfer
    int type;               // enum ftdi_chip_type
    int baudrate;
    unsigned char bitbang_enabled;  // set by ftdi_set_bitmode for any mode but the reset
};

// One adapter found by ftdi_usb_find_all; dev is a libusb_device.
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

// Every libftdi1 entry point the back end uses, in the order they are resolved.
#define CRONAL_LIBFTDI_ENTRY_POINTS(X)                                                                 \
    X(ftdi_new, ftdi_context*, (void))                                                                 \
    X(ftdi_free, void, (ftdi_context*))                                                                \
    X(ftdi_usb_find_all, int, (ftdi_context*, ftdi_device_list**, int vendor, int product))           \
    X(ftdi_list_free, void, (ftdi_device_list**))                                                      \
    X(ftdi_usb_get_strings, int,                                                                       \
      (ftdi_context*, void* dev, char* manufacturer, int mnfLen, char* description, int descLen,        \
       char* serial, int serialLen))                                                                   \
    X(ftdi_usb_open_dev, int, (ftdi_context*, void* dev))                                              \
    X(ftdi_usb_close, int, (ftdi_context*))                                                            \
    X(ftdi_usb_reset, int, (ftdi_context*))                                                            \
    X(ftdi_usb_purge_rx_buffer, int, (ftdi_context*))                                                  \
    X(ftdi_usb_purge_tx_buffer, int, (ftdi_context*))                                                  \
    X(ftdi_set_baudrate, int, (ftdi_context*, int baudrate))                                           \
    X(ftdi_set_line_property2, int, (ftdi_context*, int bits, int stopBits, int parity, int breakOn)) \
    X(ftdi_setflowctrl, int, (ftdi_context*, int flowControl))                                         \
    X(ftdi_setdtr, int, (ftdi_context*, int state))                                                    \
    X(ftdi_setrts, int, (ftdi_context*, int state))                                                    \
    X(ftdi_poll_modem_status, int, (ftdi_context*, unsigned short* status))                            \
    X(ftdi_set_event_char, int, (ftdi_context*, unsigned char eventChar, unsigned char enable))        \
    X(ftdi_set_error_char, int, (ftdi_context*, unsigned char errorChar, unsigned char enable))        \
    X(ftdi_read_data, int, (ftdi_context*, unsigned char* buffer, int size))                           \
    X(ftdi_write_data, int, (ftdi_context*, const unsigned char* buffer, int size))                    \
    X(ftdi_read_data_set_chunksize, int, (ftdi_context*, unsigned int chunkSize))                      \
    X(ftdi_write_data_set_chunksize, int, (ftdi_context*, unsigned int chunkSize))                     \
    X(ftdi_set_bitmode, int, (ftdi_context*, unsigned char mask, unsigned char mode))                  \
    X(ftdi_read_pins, int, (ftdi_context*, unsigned char* pins))                                       \
    X(ftdi_set_latency_timer, int, (ftdi_context*, unsigned char latency))                             \
    X(ftdi_get_latency_timer, int, (ftdi_context*, unsigned char* latency))                            \
    X(ftdi_get_library_version, ftdi_version_info, (void))                                            \
    /* libusb, reached through libftdi1's own dependency: the kernel's driver given back */            \
    X(libusb_open, int, (void* dev, void** handle))                                                    \
    X(libusb_close, void, (void* handle))                                                              \
    X(libusb_kernel_driver_active, int, (void* handle, int interfaceNumber))                           \
    X(libusb_release_interface, int, (void* handle, int interfaceNumber))                              \
    X(libusb_attach_kernel_driver, int, (void* handle, int interfaceNumber))

struct TLibFtdi {
#define CRONAL_LIBFTDI_POINTER(name, result, params) result(*name) params = nullptr;
    CRONAL_LIBFTDI_ENTRY_POINTS(CRONAL_LIBFTDI_POINTER)
#undef CRONAL_LIBFTDI_POINTER
};

}  // namespace cronal::d2xx::libftdi
