// The driver's automation interface for C++ hosts: the interface ICronal_1_0 in dispid order,
// the serial port and event interfaces, the automation error, an owning variant, a helper for
// late-bound calls, and the loader that finds libCronalDrv.so and creates "Addin.CronalDrv".
// The C dispatch (CronalAbi.h, wrapped by TDispatch) is the interface that stays stable across
// compilers; ICronal_1_0 passes std::string and C++ references, a convenience for hosts built
// with the same compiler and C++ library as the driver. Its members: cronal/CronalMembers.h.
//
//     auto drv = cronal::CreateCronalDrv();          // cronal::TRef<cronal::ICronal_1_0>
//     if (drv->ReadStatus1() == 0) std::printf("%.2f\n", drv->get_DocTotal());
//     cronal::TDispatch d = cronal::CreateCronalDispatch();   // late-bound, by name
//     d.Call("Sale", {1, 2.0, 10.5});
//
// Methods that talk to the device never throw: they return a result code (0 success, -1 no link,
// -2 cancelled, -100 any other failure, or the device's code) and leave it with its text in
// ResultCode and ResultDescription. After a failure without the device's answer (-1 above all),
// CommandAcknowledged tells whether the command reached the device and may have run: check the
// device before repeating a command that changes it. Property accessors, GetInterfaceType,
// GetSerialPort and the date methods throw cronal::EAutomationError when they fail.
#pragma once

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "cronal/CronalAbi.h"

namespace cronal {

// An error that reaches the host from the driver object: its message, the driver's result code
// of the failure (-2 cancelled, -1 no link, -100 any other failure, or a device code) and the ABI
// status (CRONAL_E_EXCEPTION, or the dispatch's own status such as CRONAL_E_UNKNOWNNAME).
class EAutomationError : public std::runtime_error {
public:
    explicit EAutomationError(const std::string& message, int32_t code = -100,
                              int32_t status = CRONAL_E_EXCEPTION)
        : std::runtime_error(message), code_(code), status_(status) {}
    int32_t Code() const { return code_; }
    int32_t Status() const { return status_; }

private:
    int32_t code_;
    int32_t status_;
};

// OLE automation date: days since 30.12.1899, the time of day as the fraction, local time.
using OleDate = double;

// Reference counting and interface lookup, the base of every interface the library hands out.
class ICronalUnknown {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual int32_t QueryInterface(const char* iid, void** object) = 0;

protected:
    ~ICronalUnknown() = default;
};

// The serial port behind the current connection, as GetSerialPort hands it out
// (CRONAL_IID_ISERIALPORT). The operations keep the order of the driver's serial port; byte
// strings carry raw bytes. Failures throw EAutomationError (a cancel with code -2).
class ICronalSerialPort : public ICronalUnknown {
public:
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void Purge() = 0;
    virtual void Reset() = 0;
    virtual void Flush() = 0;
    virtual void CancelIO() = 0;
    virtual void CheckCancelled() = 0;
    virtual bool Opened() = 0;
    virtual void Write(const std::string& data) = 0;
    virtual void Read(int32_t count, std::string& data) = 0;
    virtual void SetDTR(bool value) = 0;
    virtual void SetRTS(bool value) = 0;
    virtual int32_t GetBaudRate() = 0;
    virtual bool GetDTR() = 0;
    virtual bool GetRTS() = 0;
    virtual void SetBaudRate(int32_t value) = 0;
    virtual std::string GetPortName() = 0;
    virtual void SetPortName(const std::string& value) = 0;
    virtual void SetTimeout(int32_t value) = 0;
    virtual void SetTimeouts(int32_t readIntervalTimeout, int32_t readTotalTimeoutMultiplier,
                             int32_t readTotalTimeoutConstant, int32_t writeTotalTimeoutMultiplier,
                             int32_t writeTotalTimeoutConstant) = 0;

protected:
    ~ICronalSerialPort() = default;
};

// The driver's outgoing interface (CRONAL_IID_ICRONALEVENTS). LogEvent is dispid 201.
class ICronalEvents {
public:
    virtual void LogEvent(const std::string& tag, const std::string& data) = 0;

protected:
    ~ICronalEvents() = default;
};

// Connects an event sink (CRONAL_IID_CONNECTIONPOINT, through QueryInterface). The object does
// not own a C++ sink: the host keeps it alive until Unadvise or until the object is destroyed.
class ICronalConnectionPoint : public ICronalUnknown {
public:
    virtual void Advise(ICronalEvents* sink) = 0;  // replaces the sink connected before
    virtual void Unadvise() = 0;

protected:
    ~ICronalConnectionPoint() = default;
};

// The automation interface of the driver object (CRONAL_IID_ICRONAL_1_0). After the three
// slots of ICronalUnknown the virtual functions follow the dispid list: AboutBox (-552), the
// methods 1 to 113, then the properties 114 to 167, each getter followed by its setter; then the
// members added later, in the order they were added (CommandAcknowledged 168, LoadParamsError 169).
// "Result code" methods return the code also stored in ResultCode.
// Amounts and totals are roubles with kopecks as the fraction (sent rounded to kopecks); quantities
// are sent rounded to thousandths. The dates sent to the device are text DDMMYYYYhhmm (the report
// dates DDMMYYYY) with the year of the century in the four year digits, 00YY (0026 for 2026): a
// full year such as 2026 is refused as out of range (106) before anything is sent. DateToString
// and DateValuesToString give the full year, so their text needs 00YY put in before it is sent.
// A setter (put_) is described with its getter; KPK is the MacNumber/MacValue pair of a document.
class ICronal_1_0 : public ICronalUnknown {
public:
    // Shows the driver's version in a dialog.
    virtual void AboutBox() = 0;  // -552
    // Activates: date DDMMYYYYhhmm (00YY), ids up to 12 digits, dayNumber 0..9999, textLength 0..99; MacNumber/Value.
    virtual int32_t ActivateBin(const std::string& date, uint64_t ecrSerial, uint64_t ecrTaxID, uint64_t ecrRegID,
                                int32_t dayNumber, int32_t textLength, const std::string& ecrName) = 0;  // 1
    // ActivateBin's text variant: same arguments; the answer text (UTF-8) in FragmentText.
    virtual int32_t ActivateTxt(const std::string& date, uint64_t ecrSerial, uint64_t ecrTaxID, uint64_t ecrRegID,
                                int32_t dayNumber, int32_t textLength, const std::string& ecrName) = 0;  // 2
    // Registers a buy: department 0..255, quantity 0..99999.999, amount 0..99999999.99 roubles.
    virtual int32_t Buy(int32_t department, double quantity, double amount) = 0;                         // 3
    // Cancels the document open in the EKLZ.
    virtual int32_t CancelDocument() = 0;                                                                 // 4
    // Stops the exchange running on another thread; it ends with -2.
    virtual int32_t CancelIO() = 0;  // 5: takes no lock; may be called from another thread; returns 0
    // Registers a charge (surcharge): amount in roubles, rounded to kopecks.
    virtual int32_t Charge(double amount) = 0;                                                            // 6
    // Sets ResultCode to 0 and ResultDescription to the text of no errors.
    virtual void ClearResult() = 0;                                                                       // 7
    // Closes the EKLZ archive.
    virtual int32_t CloseArchive() = 0;                                                                   // 8
    // Closes the day: date DDMMYYYYhhmm (year 00YY); operatorNumber 0..99.
    virtual int32_t CloseDay(const std::string& date, int32_t operatorNumber) = 0;                        // 9
    // Closes the document: date DDMMYYYYhhmm (year 00YY), operatorNumber 0..99; sets MacNumber and MacValue.
    virtual int32_t CloseDocument(const std::string& date, int32_t operatorNumber) = 0;                   // 10
    // CloseDocument's text variant: same arguments; the answer text (UTF-8) in FragmentText.
    virtual int32_t CloseDocumentTxt(const std::string& date, int32_t operatorNumber) = 0;                // 11
    // Opens the current connection with the settings and puts the device in working mode.
    virtual int32_t Connect() = 0;                                                                        // 12
    // Sets the cancel flag of the current connection: its exchange ends with -2.
    virtual int32_t ConnectionCancelIO() = 0;                                                             // 13
    // Closes the current connection.
    virtual int32_t ConnectionClose() = 0;                                                                // 14
    // Opens the current connection.
    virtual int32_t ConnectionOpen() = 0;                                                                 // 15
    // Clears the cancel flag of the current connection.
    virtual int32_t ConnectionReset() = 0;                                                                // 16
    // Clears the cancel flag of every connection.
    virtual int32_t ConnectionsReset() = 0;                                                               // 17
    // Throws on a date outside the years 1 to 9999; the full year in YYYY (2026), no seconds.
    virtual std::string DateToString(OleDate date) = 0;  // 18: the date as text, DDMMYYYYhhmm
    // The values (seconds 0..59, mseconds 0..999) as an OleDate; throws on an invalid date.
    virtual OleDate DateValuesToDate(int32_t day, int32_t month, int32_t year, int32_t hour, int32_t minute,
                                     int32_t seconds, int32_t mseconds) = 0;                              // 19
    // The values as text DDMMYYYYhhmm, full year in YYYY; seconds and mseconds are ignored.
    virtual std::string DateValuesToString(int32_t day, int32_t month, int32_t year, int32_t hour, int32_t minute,
                                           int32_t seconds, int32_t mseconds) = 0;                        // 20
    // Closes the current connection.
    virtual int32_t Disconnect() = 0;                                                                     // 21
    // Registers a discount: amount in roubles, rounded to kopecks.
    virtual int32_t Discount(double amount) = 0;                                                          // 22
    // True unless resultCode is 0 or 128 (success with the EKLZ nearly full).
    virtual bool Failed(int32_t resultCode) = 0;                                                          // 23
    // Looks for the device: bit 0 every port name, bit 1 every connection; -1 when none answered.
    virtual int32_t FindDevice(int32_t findParams) = 0;                                                   // 24
    // The baud rates the driver offers, 2400 to 115200, one a line (CRLF between).
    virtual std::string GetBaudRates() = 0;                                                               // 25
    // The names of the connections in index order, each followed by CRLF.
    virtual std::string GetConnectionNames() = 0;                                                         // 26
    // Puts the name and settings text of the connection at index in ConnectionName, ConnectionText.
    virtual int32_t GetConnectionParams(int32_t index) = 0;                                               // 27
    // The text of a result code: 0, a device code 1..255, -1 or -2; other codes give the unknown-error text.
    virtual std::string GetErrorText(int32_t resultCode) = 0;                                             // 28
    // The kind of the connection at connectionIndex: 0 serial (takes a baud rate), 1 I2C.
    virtual int32_t GetInterfaceType(int32_t connectionIndex) = 0;                                        // 29
    // The serial port of the current connection; throws for the I2C cables.
    virtual ICronalSerialPort* GetSerialPort() = 0;  // 30: a new reference
    // Initialises the EKLZ archive; its answer is awaited for up to 100 s.
    virtual int32_t InitArchive() = 0;                                                                    // 31
    // Applies the settings file again (see LoadParamsError); returns 0 even when it was not applied.
    virtual int32_t LoadParams() = 0;                                                                     // 32
    // Puts the port names of the connection at connectionIndex in PortNames.
    virtual int32_t QueryPortNames(int32_t connectionIndex) = 0;                                          // 33
    // Reads the activation record: FragmentCode, and the data as UTF-8 text in FragmentText.
    virtual int32_t ReadActivation() = 0;                                                                 // 34
    // Reads the activation record as text (UTF-8) into FragmentText.
    virtual int32_t ReadActivationTxt() = 0;                                                              // 35
    // Asks the device to repeat its last answer (no new command); sets Answer, RxData; returns its code.
    virtual int32_t ReadAnswer() = 0;                                                                     // 36
    // Reads the number of the crypto coprocessor into CPSerial (decimal; 0 when the device has none).
    virtual int32_t ReadCPSerial() = 0;                                                                   // 37
    // Reads count raw bytes from the current connection into RxData.
    virtual int32_t ReadData(int32_t count) = 0;                                                          // 38
    // Report by code 0..255 of department 0..255, date1 to date2 (DDMMYYYY, 00YY): FragmentCode, raw bytes.
    virtual int32_t ReadDateDepartmentReport(int32_t code, const std::string& date1, const std::string& date2,
                                             int32_t department) = 0;                                     // 39
    // ReadDateDepartmentReport's text variant: the report text (UTF-8) in FragmentText.
    virtual int32_t ReadDateDepartmentReportTxt(int32_t code, const std::string& date1, const std::string& date2,
                                                int32_t department) = 0;                                  // 40
    // Report by code 0..255 from date1 to date2 (DDMMYYYY, year 00YY): FragmentCode, raw bytes in FragmentText.
    virtual int32_t ReadDateReport(int32_t code, const std::string& date1, const std::string& date2) = 0;      // 41
    // ReadDateReport's text variant: the report text (UTF-8) in FragmentText.
    virtual int32_t ReadDateReportTxt(int32_t code, const std::string& date1, const std::string& date2) = 0;   // 42
    // Report by code 0..255 of department 0..255, day numbers day1 to day2 (0..65535): FragmentCode, raw bytes.
    virtual int32_t ReadDayDepartmentReport(int32_t code, int32_t day1, int32_t day2, int32_t department) = 0; // 43
    // ReadDayDepartmentReport's text variant: the report text (UTF-8) in FragmentText.
    virtual int32_t ReadDayDepartmentReportTxt(int32_t code, int32_t day1, int32_t day2,
                                               int32_t department) = 0;                                   // 44
    // Report by code 0..255 for day numbers day1 to day2 (0..65535): FragmentCode, raw bytes in FragmentText.
    virtual int32_t ReadDayReport(int32_t code, int32_t day1, int32_t day2) = 0;                          // 45
    // ReadDayReport's text variant: the report text (UTF-8) in FragmentText.
    virtual int32_t ReadDayReportTxt(int32_t code, int32_t day1, int32_t day2) = 0;                       // 46
    // Day result by code (0..255) of day dayNumber (0..65535): FragmentCode, raw bytes in FragmentText.
    virtual int32_t ReadDayResult(int32_t code, int32_t dayNumber) = 0;                                   // 47
    // ReadDayResult's text variant: the text (UTF-8) in FragmentText.
    virtual int32_t ReadDayResultTxt(int32_t code, int32_t dayNumber) = 0;                                // 48
    // The document with KPK number macNumber (0..99999999): FragmentCode, UTF-8 text in FragmentText.
    virtual int32_t ReadDocument(int32_t macNumber) = 0;                                                  // 49
    // ReadDocument's text variant: the document text (UTF-8) in FragmentText.
    virtual int32_t ReadDocumentTxt(int32_t macNumber) = 0;                                               // 50
    // Reads dump page pageNumber (0..65535) into DumpData, PageSize (512) bytes.
    virtual int32_t ReadDump(int32_t pageNumber) = 0;                                                     // 51
    // ReadDateDepartmentReport with code 0 (full).
    virtual int32_t ReadFullDateDepartmentReport(const std::string& date1, const std::string& date2,
                                                 int32_t department) = 0;                                 // 52
    // ReadDateDepartmentReportTxt with code 0 (full).
    virtual int32_t ReadFullDateDepartmentReportTxt(const std::string& date1, const std::string& date2,
                                                    int32_t department) = 0;                              // 53
    // ReadDateReport with code 4 (full).
    virtual int32_t ReadFullDateReport(const std::string& date1, const std::string& date2) = 0;           // 54
    // ReadDateReportTxt with code 4 (full).
    virtual int32_t ReadFullDateReportTxt(const std::string& date1, const std::string& date2) = 0;        // 55
    // ReadDayDepartmentReport with code 2 (full).
    virtual int32_t ReadFullDayDepartmentReport(int32_t day1, int32_t day2, int32_t department) = 0;      // 56
    // ReadDayDepartmentReportTxt with code 2 (full).
    virtual int32_t ReadFullDayDepartmentReportTxt(int32_t day1, int32_t day2, int32_t department) = 0;   // 57
    // ReadDayReport with code 6 (full).
    virtual int32_t ReadFullDayReport(int32_t day1, int32_t day2) = 0;                                    // 58
    // ReadDayReportTxt with code 6 (full).
    virtual int32_t ReadFullDayReportTxt(int32_t day1, int32_t day2) = 0;                                 // 59
    // Control tape of day dayNumber (0..65535): FragmentCode, the data as UTF-8 text in FragmentText.
    virtual int32_t ReadJournal(int32_t dayNumber) = 0;                                                   // 60
    // ReadJournal's text variant: the tape text (UTF-8) in FragmentText.
    virtual int32_t ReadJournalTxt(int32_t dayNumber) = 0;                                                // 61
    // Reads the EKLZ serial number into DeviceSerial: 10 digits with leading zeros.
    virtual int32_t ReadSerial() = 0;                                                                     // 62
    // Reads the EKLZ serial number as text into DeviceSerial.
    virtual int32_t ReadSerialTxt() = 0;                                                                  // 63
    // ReadDateDepartmentReport with code 1 (short).
    virtual int32_t ReadShortDateDepartmentReport(const std::string& date1, const std::string& date2,
                                                  int32_t department) = 0;                                // 64
    // ReadDateDepartmentReportTxt with code 1 (short).
    virtual int32_t ReadShortDateDepartmentReportTxt(const std::string& date1, const std::string& date2,
                                                     int32_t department) = 0;                             // 65
    // ReadDateReport with code 5 (short).
    virtual int32_t ReadShortDateReport(const std::string& date1, const std::string& date2) = 0;          // 66
    // ReadDateReportTxt with code 5 (short).
    virtual int32_t ReadShortDateReportTxt(const std::string& date1, const std::string& date2) = 0;       // 67
    // ReadDayDepartmentReport with code 3 (short).
    virtual int32_t ReadShortDayDepartmentReport(int32_t day1, int32_t day2, int32_t department) = 0;     // 68
    // ReadDayDepartmentReportTxt with code 3 (short).
    virtual int32_t ReadShortDayDepartmentReportTxt(int32_t day1, int32_t day2, int32_t department) = 0;  // 69
    // ReadDayReport with code 7 (short).
    virtual int32_t ReadShortDayReport(int32_t day1, int32_t day2) = 0;                                   // 70
    // ReadDayReportTxt with code 7 (short).
    virtual int32_t ReadShortDayReportTxt(int32_t day1, int32_t day2) = 0;                                // 71
    // Reads the state: DocTotal, DocDate, MacNumber, DeviceSerial, Flags, DocType and the Is* flags.
    virtual int32_t ReadStatus1() = 0;                                                                    // 72
    // Reads the current day: DayNumber and SaleTotal, BuyTotal, RetSaleTotal, RetBuyTotal (roubles).
    virtual int32_t ReadStatus2() = 0;                                                                    // 73
    // Reads on (what follows of the answer being read): the device's bytes, unconverted, into FragmentText.
    virtual int32_t ReadTextLine() = 0;                                                                   // 74
    // Reads the EKLZ version text into DeviceVersion.
    virtual int32_t ReadVersion() = 0;                                                                    // 75
    // Registers an operation: code 0..255, department 0..255, quantity 0..99999.999, amount 0..99999999.99 roubles.
    virtual int32_t RegOperation(int32_t code, int32_t department, double quantity, double amount) = 0;   // 76
    // Sets the Statistics* counters to 0.
    virtual int32_t ResetStatistics() = 0;                                                                // 77
    // Registers a buy return: department 0..255, quantity 0..99999.999, amount 0..99999999.99 roubles.
    virtual int32_t RetBuy(int32_t department, double quantity, double amount) = 0;                      // 78
    // Registers a sale return: department 0..255, quantity 0..99999.999, amount 0..99999999.99 roubles.
    virtual int32_t RetSale(int32_t department, double quantity, double amount) = 0;                     // 79
    // Registers a sale: department 0..255, quantity 0..99999.999, amount 0..99999999.99 roubles.
    virtual int32_t Sale(int32_t department, double quantity, double amount) = 0;                        // 80
    // Writes the current settings to the settings file; a failed write is only logged (returns 0).
    virtual int32_t SaveParams() = 0;                                                                     // 81
    // Sends one command, its bytes in hex ("07 01" or "0701"); its answer in Answer and RxData.
    virtual int32_t SendCommand(const std::string& txDataHex) = 0;                                        // 82
    // Closes the serial port of the current connection (fails on the I2C cables).
    virtual int32_t SerialClose() = 0;                                                                    // 83
    // Pushes the serial port's buffered output to the line.
    virtual int32_t SerialFlush() = 0;                                                                    // 84
    // Opens the serial port of the current connection (fails on the I2C cables).
    virtual int32_t SerialOpen() = 0;                                                                     // 85
    // Discards both buffers of the serial port.
    virtual int32_t SerialPurge() = 0;                                                                    // 86
    // Reads exactly count raw bytes from the serial port into data, or fails with -1.
    virtual int32_t SerialRead(int32_t count, std::string& data) = 0;                                     // 87
    // The DTR state last set on the serial port (not read back from the line).
    virtual int32_t SerialReadDTR(bool& state) = 0;                                                       // 88
    // The RTS state last set on the serial port (not read back from the line).
    virtual int32_t SerialReadRTS(bool& state) = 0;                                                       // 89
    // Clears the cancel flag of the serial port.
    virtual int32_t SerialReset() = 0;                                                                    // 90
    // Sets the serial port's read and write time-outs, in milliseconds (multipliers: ms a byte).
    virtual int32_t SerialSetTimeouts(int32_t readIntervalTimeout, int32_t readTotalTimeoutMultiplier,
                                      int32_t readTotalTimeoutConstant, int32_t writeTotalTimeoutMultiplier,
                                      int32_t writeTotalTimeoutConstant) = 0;                             // 91
    // Writes the raw bytes of data to the serial port.
    virtual int32_t SerialWrite(const std::string& data) = 0;                                             // 92
    // Sets the DTR line of the serial port.
    virtual int32_t SerialWriteDTR(bool state) = 0;                                                       // 93
    // Sets the RTS line of the serial port.
    virtual int32_t SerialWriteRTS(bool state) = 0;                                                       // 94
    // Puts every setting back to its default (COM1, 9600 baud, ...); the settings file is not written.
    virtual int32_t SetDefaults() = 0;                                                                    // 95
    // RS-232 ISP and FTDI cables: 1 working, 2 programming mode (restarts the device); others: nothing.
    virtual int32_t SetDeviceMode(int32_t mode) = 0;                                                      // 96
    // RS-232 ISP cable: 0 power on, 1 power off, other values fail; the other cables do nothing.
    virtual int32_t SetPowerMode(int32_t mode) = 0;                                                       // 97
    // A dialog to edit DeviceOnTime and DeviceOffTime (ms); returns 0; throws if it cannot be shown.
    virtual int32_t ShowDelaysDlg(int32_t parentWnd) = 0;                                                 // 98
    // Shows the settings page; the connection is closed afterwards.
    virtual int32_t ShowProperties() = 0;                                                                 // 99
    // Storno of a buy: department 0..255, quantity 0..99999.999, amount 0..99999999.99 roubles.
    virtual int32_t StornoBuy(int32_t department, double quantity, double amount) = 0;                   // 100
    // Storno of an operation: code 0..255, department 0..255, quantity 0..99999.999, amount 0..99999999.99 roubles.
    virtual int32_t StornoOperation(int32_t code, int32_t department, double quantity, double amount) = 0; // 101
    // Storno of a buy return: department 0..255, quantity 0..99999.999, amount 0..99999999.99 roubles.
    virtual int32_t StornoRetBuy(int32_t department, double quantity, double amount) = 0;                // 102
    // Storno of a sale return: department 0..255, quantity 0..99999.999, amount 0..99999999.99 roubles.
    virtual int32_t StornoRetSale(int32_t department, double quantity, double amount) = 0;               // 103
    // Storno of a sale: department 0..255, quantity 0..99999.999, amount 0..99999999.99 roubles.
    virtual int32_t StornoSale(int32_t department, double quantity, double amount) = 0;                  // 104
    // Reads the four YYYY digits as the year itself (0026 is the year 26); throws on an invalid date.
    virtual OleDate StringToDate(const std::string& date) = 0;  // 105: text DDMMYYYYhhmm to a date
    // True when resultCode is 0 or 128 (success with the EKLZ nearly full).
    virtual bool Succeeded(int32_t resultCode) = 0;                                                       // 106
    // Runs the archive test of code 0..255.
    virtual int32_t TestArchive(int32_t code) = 0;                                                        // 107
    // Asks the connection at connectionIndex to refresh its list of port names.
    virtual int32_t UpdatePortNames(int32_t connectionIndex) = 0;                                         // 108
    // Writes raw bytes, given in hex, to the current connection without framing; they go to TxData.
    virtual int32_t WriteData(const std::string& txDataHex) = 0;                                          // 109
    // Writes error code 0..255 to the EKLZ.
    virtual int32_t WriteErrorCode(int32_t code) = 0;                                                     // 110
    // Sets the device's rate (a GetBaudRates value) and timeout byte 0..255; the driver then uses the rate.
    virtual int32_t WriteInterfaceParams(int32_t baudRate, int32_t timeout) = 0;                          // 111
    // Writes the EKLZ serial number, 1..4294967294.
    virtual int32_t WriteSerial(uint64_t serial) = 0;                                                     // 112
    // Writes a free text line (UTF-8) with code and department 0..255, cut or padded to 40 characters.
    virtual int32_t WriteText(int32_t code, int32_t department, const std::string& text) = 0;            // 113

    // Properties 114 to 167. Byte strings: Answer, RxData, TxData, DumpData.
    // The data of the last answer: after the result code byte, without the CRC; raw bytes.
    virtual std::string get_Answer() = 0;                         // 114
    // Answer in hex, bytes separated by spaces.
    virtual std::string get_AnswerHex() = 0;                      // 115
    // The rate of the serial cables, in baud.
    virtual int32_t get_BaudRate() = 0;                           // 116
    virtual void put_BaudRate(int32_t value) = 0;
    // The day's buy total in roubles (ReadStatus2).
    virtual double get_BuyTotal() = 0;                            // 117
    // The time-out of each byte wait of an exchange, in milliseconds.
    virtual int32_t get_ByteTimeout() = 0;                        // 118
    virtual void put_ByteTimeout(int32_t value) = 0;
    // Whether the current connection takes a baud rate.
    virtual bool get_CapBaudRate() = 0;                           // 119
    // Whether the current connection has a signal delay (the I2C cables).
    virtual bool get_CapSignalDelay() = 0;                        // 120
    // Kept in memory only: SaveParams writes the default 1 in its place, LoadParams leaves it; no exchange uses it.
    virtual int32_t get_CommandTimeout() = 0;                     // 121
    virtual void put_CommandTimeout(int32_t value) = 0;
    // The current connection: 0 RS-232, 1 LPT I2C, 2 RS-232 ISP, 3 FTDI RS-232, 4 FTDI I2C.
    virtual int32_t get_ConnectionIndex() = 0;                    // 122
    virtual void put_ConnectionIndex(int32_t value) = 0;
    // The connection's name, set by GetConnectionParams.
    virtual std::string get_ConnectionName() = 0;                 // 123
    // The connection's settings as text, set by GetConnectionParams.
    virtual std::string get_ConnectionText() = 0;                 // 124
    // The crypto coprocessor's number, decimal (ReadCPSerial).
    virtual std::string get_CPSerial() = 0;                       // 125
    // The current day number (ReadStatus2).
    virtual int32_t get_DayNumber() = 0;                          // 126
    // How long the cable keeps the device powered off in a restart, in milliseconds.
    virtual int32_t get_DeviceOffTime() = 0;                      // 127
    virtual void put_DeviceOffTime(int32_t value) = 0;
    // How long the cable waits after powering the device on in a restart, in milliseconds.
    virtual int32_t get_DeviceOnTime() = 0;                       // 128
    virtual void put_DeviceOnTime(int32_t value) = 0;
    // The EKLZ serial number: ReadStatus1 without leading zeros, ReadSerial 10 digits, ReadSerialTxt.
    virtual std::string get_DeviceSerial() = 0;                   // 129
    // The EKLZ version text (ReadVersion).
    virtual std::string get_DeviceVersion() = 0;                  // 130
    // The last document's date (ReadStatus1), DDMMYYYYhhmm with the year of the century as 00YY.
    virtual std::string get_DocDate() = 0;                        // 131
    // The last document's total in roubles (ReadStatus1).
    virtual double get_DocTotal() = 0;                            // 132
    // Bits 0-1 of the state byte: the document type (ReadStatus1).
    virtual int32_t get_DocType() = 0;                            // 133
    // The last dump page, PageSize (512) raw bytes (ReadDump).
    virtual std::string get_DumpData() = 0;                       // 134
    // DumpData in hex, without separators.
    virtual std::string get_DumpDataHex() = 0;                    // 135
    // The state byte, 0..255 (ReadStatus1).
    virtual int32_t get_Flags() = 0;                              // 136
    // The first byte of the last fragment answer (ReadActivation, binary reports, day results, tape, documents).
    virtual int32_t get_FragmentCode() = 0;                       // 137
    // 138. A byte string for every answer (CRONAL_VT_BYTES through the dispatch, bytes in Python):
    // UTF-8 text after ActivateTxt, ReadActivationTxt, CloseDocumentTxt, the Txt reports,
    // ReadDayResultTxt, ReadJournal(Txt), ReadDocument(Txt) and ReadActivation; the device's own
    // bytes, unconverted (binary fragments, or CP866 text), after the binary reports,
    // ReadDayResult and ReadTextLine. Decode the text answers as UTF-8.
    virtual std::string get_FragmentText() = 0;
    // Bit 3 of the state byte: the EKLZ is activated (ReadStatus1).
    virtual bool get_IsActivated() = 0;                           // 139
    // Bit 2 of the state byte: the archive is open (ReadStatus1).
    virtual bool get_IsArcOpened() = 0;                           // 140
    // Bit 6 of the state byte: a day is open (ReadStatus1).
    virtual bool get_IsDayOpened() = 0;                           // 141
    // Bit 5 of the state byte: a document is open (ReadStatus1).
    virtual bool get_IsDocOpened() = 0;                           // 142
    // Bit 7 of the state byte: the EKLZ reports a failure (ReadStatus1).
    virtual bool get_IsFailure() = 0;                             // 143
    // Bit 4 of the state byte: a report is open (ReadStatus1).
    virtual bool get_IsRepOpened() = 0;                           // 144
    // Whether the driver writes its log file.
    virtual bool get_LogEnabled() = 0;                            // 145
    virtual void put_LogEnabled(bool value) = 0;
    // The KPK number of the last document (ReadStatus1, ActivateBin, CloseDocument).
    virtual int32_t get_MacNumber() = 0;                          // 146
    // The KPK value of the last activation or document (ActivateBin, CloseDocument).
    virtual int32_t get_MacValue() = 0;                           // 147
    // The highest dump page number, 65535.
    virtual int32_t get_MaxDumpPage() = 0;                        // 148
    // The lowest dump page number, 0.
    virtual int32_t get_MinDumpPage() = 0;                        // 149
    // The size of a dump page in bytes, 512.
    virtual int32_t get_PageSize() = 0;                           // 150
    // The port of the current connection, e.g. one of PortNames; a change closes the connection.
    virtual std::string get_PortName() = 0;                       // 151
    virtual void put_PortName(const std::string& value) = 0;
    // The port names QueryPortNames found, one a line (CRLF).
    virtual std::string get_PortNames() = 0;                      // 152
    // The result code of the last method that returns one.
    virtual int32_t get_ResultCode() = 0;                         // 153
    // The text of ResultCode.
    virtual std::string get_ResultDescription() = 0;              // 154
    // The day's buy return total in roubles (ReadStatus2).
    virtual double get_RetBuyTotal() = 0;                         // 155
    // Attempts a command gets: frame writes and answer requests each (below 1 counts as 1).
    virtual int32_t get_RetryCount() = 0;                         // 156
    virtual void put_RetryCount(int32_t value) = 0;
    // The day's sale return total in roubles (ReadStatus2).
    virtual double get_RetSaleTotal() = 0;                        // 157
    // The raw bytes last received: the whole answer frame, or what ReadData read.
    virtual std::string get_RxData() = 0;                         // 158
    // RxData in hex, bytes separated by spaces.
    virtual std::string get_RxDataHex() = 0;                      // 159
    // The day's sale total in roubles (ReadStatus2).
    virtual double get_SaleTotal() = 0;                           // 160
    // Whether the serial port of the current connection is open; throws for the I2C cables.
    virtual bool get_SerialOpened() = 0;                          // 161
    // The delay after each I2C line change, in microseconds (used by the LPT cable).
    virtual int32_t get_SignalDelay() = 0;                        // 162
    virtual void put_SignalDelay(int32_t value) = 0;
    // Exchanges ended with a result code other than 0 (128 too) since ResetStatistics; lost links not counted.
    virtual int32_t get_StatisticsCommandsFailed() = 0;           // 163
    // Exchanges ended with result code 0 since ResetStatistics.
    virtual int32_t get_StatisticsCommandsSucceeded() = 0;        // 164
    // Answer re-requests made since ResetStatistics.
    virtual int32_t get_StatisticsRetryCount() = 0;               // 165
    // The raw bytes last sent: the whole command frame, or what WriteData wrote.
    virtual std::string get_TxData() = 0;                         // 166
    // TxData in hex, bytes separated by spaces.
    virtual std::string get_TxDataHex() = 0;                      // 167

    // ---- Added after the specified members ----

    // 168 (CRONAL_DISPID_COMMANDACKNOWLEDGED). Whether the device took the frame of the command
    // run by the last method that returns a result code. It tells the two cases behind -1 (and
    // the other failures without a device answer: -2, 102, 104, 105) apart:
    //   true:  the device acknowledged the frame, so the command is in the device and may have
    //          run (a sale registered, a document closed, the KPK counter moved); only its answer
    //          was lost, damaged or not waited for. Check the device (ReadStatus1) before sending
    //          a command that changes it again, or it may be registered twice.
    //   false: the frame never reached the device (NAKs to the last attempt, no answer at all,
    //          the port could not be opened, a cancel before the acknowledgement), or nothing was
    //          sent (an argument refused with 106, a method that sends no frame such as
    //          ReadAnswer or WriteData). Repeating the command is safe.
    // "Acknowledged" on the serial cables (RS-232, RS-232 ISP, FTDI RS-232): the ACK byte came
    // for the frame. On the I2C cables (LPT, FTDI I2C), which have no ACK byte: the device
    // acknowledged every byte of the write transaction carrying the frame, its address byte
    // first, i.e. it took the whole frame.
    virtual bool get_CommandAcknowledged() = 0;

    // 169 (CRONAL_DISPID_LOADPARAMSERROR). Why the last reading of the settings file (when the
    // object was created, or by LoadParams) was not applied in full, in the user's words: the file,
    // the element and its value, the reason, and what is used instead, e.g.
    //   Файл настроек "/home/u/.config/cronal/Settings.xml": элемент BaudRate, значение "fast": не
    //   целое число; используются параметры по умолчанию
    // Empty when the file was applied in full, and when there is none (a first start). LoadParams
    // returns 0 either way (its failures are logged), so a host shows this text to the user: the
    // object then talks over other settings than the file holds.
    virtual std::string get_LoadParamsError() = 0;

protected:
    ~ICronal_1_0() = default;
};

// ---- Owning helpers ----

// Holds one reference to an interface and gives it back when it goes.
template <class T>
class TRef {
public:
    TRef() = default;
    // Takes over a reference the caller owns (what the factory and GetSerialPort hand out).
    explicit TRef(T* owned) : p_(owned) {}
    TRef(const TRef& other) : p_(other.p_) {
        if (p_) p_->AddRef();
    }
    TRef(TRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    TRef& operator=(TRef other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~TRef() {
        if (p_) p_->Release();
    }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    T* Get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T* Detach() { return std::exchange(p_, nullptr); }

private:
    T* p_ = nullptr;
};

// Frees what a variant holds and leaves it empty (the same as the dispatch's VariantClear).
inline void CronalVariantClear(CronalVariant* v) {
    if (v == nullptr) return;
    if (v->type == CRONAL_VT_TEXT || v->type == CRONAL_VT_BYTES) std::free(v->value.str.data);
    if (v->type == CRONAL_VT_UNKNOWN && v->value.unknown != nullptr)
        static_cast<ICronalUnknown*>(v->value.unknown)->Release();
    std::memset(v, 0, sizeof *v);
}

// An owning variant.
class TVariant {
public:
    TVariant() { std::memset(&v_, 0, sizeof v_); }
    TVariant(bool value) : TVariant() { Set(CRONAL_VT_BOOL).boolValue = value ? 1 : 0; }
    // Signed integers of up to 32 bits as CRONAL_VT_I4, every other integer as CRONAL_VT_I8.
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    TVariant(T value) : TVariant() {
        if constexpr (std::is_signed_v<T> && sizeof(T) <= sizeof(int32_t))
            Set(CRONAL_VT_I4).i4 = static_cast<int32_t>(value);
        else
            Set(CRONAL_VT_I8).i8 = static_cast<int64_t>(value);
    }
    TVariant(double value) : TVariant() { Set(CRONAL_VT_R8).r8 = value; }
    TVariant(const char* text) : TVariant() { SetString(CRONAL_VT_TEXT, text, std::strlen(text)); }
    TVariant(const std::string& text) : TVariant() { SetString(CRONAL_VT_TEXT, text.data(), text.size()); }
    static TVariant Bytes(std::string_view bytes) {
        TVariant v;
        v.SetString(CRONAL_VT_BYTES, bytes.data(), bytes.size());
        return v;
    }
    static TVariant Date(OleDate date) {
        TVariant v;
        v.Set(CRONAL_VT_DATE).date = date;
        return v;
    }
    // Takes over what the C variant holds and leaves it empty.
    static TVariant Attach(CronalVariant& raw) {
        TVariant v;
        v.v_ = raw;
        std::memset(&raw, 0, sizeof raw);
        return v;
    }

    TVariant(const TVariant& other) : TVariant() { CopyFrom(other.v_); }
    TVariant(TVariant&& other) noexcept : v_(other.v_) { std::memset(&other.v_, 0, sizeof other.v_); }
    TVariant& operator=(const TVariant& other) {
        if (this != &other) {
            TVariant copy(other);
            std::swap(v_, copy.v_);
        }
        return *this;
    }
    TVariant& operator=(TVariant&& other) noexcept {
        std::swap(v_, other.v_);
        return *this;
    }
    ~TVariant() { CronalVariantClear(&v_); }

    CronalVarType Type() const { return static_cast<CronalVarType>(v_.type); }
    bool IsEmpty() const { return v_.type == CRONAL_VT_EMPTY; }
    bool IsString() const { return v_.type == CRONAL_VT_TEXT || v_.type == CRONAL_VT_BYTES; }

    bool AsBool() const {
        switch (v_.type) {
            case CRONAL_VT_BOOL: return v_.value.boolValue != 0;
            case CRONAL_VT_I4: return v_.value.i4 != 0;
            case CRONAL_VT_I8: return v_.value.i8 != 0;
            default: throw EAutomationError("Type mismatch: not a Boolean", -100, CRONAL_E_TYPEMISMATCH);
        }
    }
    int64_t AsInt64() const {
        switch (v_.type) {
            case CRONAL_VT_BOOL: return v_.value.boolValue ? 1 : 0;
            case CRONAL_VT_I4: return v_.value.i4;
            case CRONAL_VT_I8: return v_.value.i8;
            default: throw EAutomationError("Type mismatch: not an integer", -100, CRONAL_E_TYPEMISMATCH);
        }
    }
    int32_t AsInt32() const {
        int64_t value = AsInt64();
        if (value < INT32_MIN || value > INT32_MAX)
            throw EAutomationError("Overflow: not a 32-bit integer", -100, CRONAL_E_OVERFLOW);
        return static_cast<int32_t>(value);
    }
    double AsDouble() const {
        switch (v_.type) {
            case CRONAL_VT_R8: return v_.value.r8;
            case CRONAL_VT_DATE: return v_.value.date;
            case CRONAL_VT_I4: return v_.value.i4;
            case CRONAL_VT_I8: return static_cast<double>(v_.value.i8);
            default: throw EAutomationError("Type mismatch: not a number", -100, CRONAL_E_TYPEMISMATCH);
        }
    }
    OleDate AsDate() const { return AsDouble(); }
    // Text or bytes.
    std::string AsString() const {
        if (!IsString()) throw EAutomationError("Type mismatch: not a string", -100, CRONAL_E_TYPEMISMATCH);
        return std::string(v_.value.str.data, static_cast<size_t>(v_.value.str.size));
    }
    // The interface a CRONAL_VT_UNKNOWN variant holds, with a new reference.
    template <class T>
    TRef<T> AsInterface() const {
        if (v_.type != CRONAL_VT_UNKNOWN || v_.value.unknown == nullptr)
            throw EAutomationError("Type mismatch: not an interface", -100, CRONAL_E_TYPEMISMATCH);
        T* p = static_cast<T*>(static_cast<ICronalUnknown*>(v_.value.unknown));
        p->AddRef();
        return TRef<T>(p);
    }

    const CronalVariant& Raw() const { return v_; }
    CronalVariant& Raw() { return v_; }
    // Hands what the variant holds to the caller, who clears it; the variant is left empty.
    CronalVariant Detach() {
        CronalVariant raw = v_;
        std::memset(&v_, 0, sizeof v_);
        return raw;
    }

private:
    decltype(CronalVariant::value)& Set(CronalVarType type) {
        CronalVariantClear(&v_);
        v_.type = type;
        return v_.value;
    }
    void SetString(CronalVarType type, const char* data, size_t size) {
        char* copy = static_cast<char*>(std::malloc(size + 1));
        if (copy == nullptr) throw std::bad_alloc();
        if (size) std::memcpy(copy, data, size);
        copy[size] = '\0';
        v_.type = type;
        v_.value.str.data = copy;
        v_.value.str.size = static_cast<int64_t>(size);
    }
    void CopyFrom(const CronalVariant& other) {
        if (other.type == CRONAL_VT_TEXT || other.type == CRONAL_VT_BYTES) {
            SetString(static_cast<CronalVarType>(other.type), other.value.str.data,
                      static_cast<size_t>(other.value.str.size));
            return;
        }
        v_ = other;
        if (v_.type == CRONAL_VT_UNKNOWN && v_.value.unknown != nullptr)
            static_cast<ICronalUnknown*>(v_.value.unknown)->AddRef();
    }

    CronalVariant v_;
};

// Late-bound calls on a CronalDispatch, by member name (any case) or dispid; failures throw
// EAutomationError.
class TDispatch {
public:
    TDispatch() = default;
    // Takes over one reference.
    explicit TDispatch(CronalDispatch* owned) : d_(owned) {}
    TDispatch(const TDispatch& other) : d_(other.d_) {
        if (d_) d_->vtbl->AddRef(d_);
    }
    TDispatch(TDispatch&& other) noexcept : d_(std::exchange(other.d_, nullptr)) {}
    TDispatch& operator=(TDispatch other) noexcept {
        std::swap(d_, other.d_);
        return *this;
    }
    ~TDispatch() {
        if (d_) d_->vtbl->Release(d_);
    }

    CronalDispatch* Get() const { return d_; }
    explicit operator bool() const { return d_ != nullptr; }

    int32_t DispId(std::string_view name) const {
        int32_t dispid = 0;
        std::string n(name);
        int32_t status = d_->vtbl->GetIDsOfNames(d_, n.c_str(), &dispid);
        if (status != CRONAL_S_OK) throw EAutomationError("Unknown name: " + n, -100, status);
        return dispid;
    }
    std::vector<CronalMemberInfo> Members() const {
        std::vector<CronalMemberInfo> members(static_cast<size_t>(d_->vtbl->GetMemberCount(d_)));
        for (size_t i = 0; i < members.size(); ++i) d_->vtbl->GetMemberInfo(d_, static_cast<int32_t>(i), &members[i]);
        return members;
    }

    // args: in and out arguments in declaration order; out slots receive their values.
    TVariant Invoke(int32_t dispid, int32_t flags, std::vector<TVariant>& args) const {
        std::vector<CronalVariant> raw(args.size());
        for (size_t i = 0; i < args.size(); ++i) raw[i] = args[i].Raw();  // borrowed
        CronalVariant result;
        std::memset(&result, 0, sizeof result);
        CronalExcepInfo info;
        std::memset(&info, 0, sizeof info);
        int32_t status = d_->vtbl->Invoke(d_, dispid, flags, raw.data(), static_cast<int32_t>(raw.size()), &result,
                                          &info);
        // Out slots hold new values the library made; the borrowed inputs are unchanged.
        for (size_t i = 0; i < args.size(); ++i) {
            if (std::memcmp(&raw[i], &args[i].Raw(), sizeof(CronalVariant)) != 0) args[i] = TVariant::Attach(raw[i]);
        }
        TVariant value = TVariant::Attach(result);
        if (status != CRONAL_S_OK) {
            TVariant description = TVariant::Attach(info.description);
            std::string message = description.IsString() ? description.AsString() : std::string("Automation error");
            throw EAutomationError(message, status == CRONAL_E_EXCEPTION ? info.code : -100, status);
        }
        return value;
    }
    TVariant Call(std::string_view name, std::vector<TVariant> args = {}) const {
        return Invoke(DispId(name), CRONAL_DISPATCH_METHOD, args);
    }
    TVariant Get(std::string_view name) const {
        std::vector<TVariant> args;
        return Invoke(DispId(name), CRONAL_DISPATCH_PROPERTYGET, args);
    }
    void Put(std::string_view name, TVariant value) const {
        std::vector<TVariant> args;
        args.push_back(std::move(value));
        Invoke(DispId(name), CRONAL_DISPATCH_PROPERTYPUT, args);
    }

private:
    CronalDispatch* d_ = nullptr;
};

// ---- Finding and loading the driver ----

// The driver is "registered" when its library can be found: the file CRONALDRV_PATH names (or
// libCronalDrv.so.1 or libCronalDrv.so in the folder it names), libCronalDrv.so.1 or
// libCronalDrv.so beside the executable, or the library on the loader's search path (the
// executable's RUNPATH, LD_LIBRARY_PATH, the system's library folders). Gives the factory, or
// nullptr with the reason in error: every place looked in and what was found there ("нет файла",
// or the loader's own words for a file that would not load), e.g.
//   Библиотека драйвера не загружена. Места поиска: /opt/k/libCronalDrv.so (CRONALDRV_PATH): нет
//   файла; /usr/bin/libCronalDrv.so.1 (рядом с программой): нет файла; ...
// The library stays loaded for the life of the process.
inline CronalCreateObjectFn LoadCronalDrv(std::string* error = nullptr) {
    static std::mutex lock;
    static CronalCreateObjectFn cached = nullptr;
    std::lock_guard<std::mutex> guard(lock);
    if (cached) return cached;
    std::vector<std::string> candidates;
    // Where each candidate comes from, for the message when none loads.
    auto origin = [](const std::string& candidate, bool fromEnvironment) -> std::string {
        if (fromEnvironment) return " (CRONALDRV_PATH)";
        if (candidate.find('/') != std::string::npos) return " (рядом с программой)";
        return " (пути загрузчика: LD_LIBRARY_PATH, RUNPATH программы, системные папки)";
    };
    size_t fromEnvironment = 0;
    if (const char* env = std::getenv("CRONALDRV_PATH"); env != nullptr && env[0] != '\0') {
        std::string path = env;
        struct stat st;
        bool isDir = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (isDir) {
            std::string dir = path + (path.back() == '/' ? "" : "/");
            candidates.push_back(dir + CRONAL_LIBRARY_SONAME);
            candidates.push_back(dir + CRONAL_LIBRARY_NAME);
        } else {
            candidates.push_back(path);
        }
        fromEnvironment = candidates.size();
    }
    char exe[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        std::string dir(exe, static_cast<size_t>(n));
        dir.erase(dir.rfind('/') + 1);
        candidates.push_back(dir + CRONAL_LIBRARY_SONAME);
        candidates.push_back(dir + CRONAL_LIBRARY_NAME);
    }
    candidates.push_back(CRONAL_LIBRARY_SONAME);
    candidates.push_back(CRONAL_LIBRARY_NAME);
    std::string places;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const std::string& candidate = candidates[i];
        const std::string place = (places.empty() ? "" : "; ") + candidate + origin(candidate, i < fromEnvironment);
        if (candidate.find('/') != std::string::npos && ::access(candidate.c_str(), F_OK) != 0) {
            places += place + ": нет файла";
            continue;
        }
        void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = ::dlerror();
            places += place + ": " + (why ? why : "не загружается");
            continue;
        }
        auto factory = reinterpret_cast<CronalCreateObjectFn>(::dlsym(handle, CRONAL_FACTORY_NAME));
        if (factory == nullptr) {
            places += place + ": нет функции " + CRONAL_FACTORY_NAME + " (это не драйвер ЭКЛЗ)";
            continue;
        }
        cached = factory;
        return factory;
    }
    if (error) *error = "Библиотека драйвера не загружена. Места поиска: " + places;
    return nullptr;
}

// The driver library cannot be found or does not create the object.
class ECronalNotRegistered : public EAutomationError {
public:
    explicit ECronalNotRegistered(const std::string& message)
        : EAutomationError(message, -100, CRONAL_E_CLASSNOTAVAILABLE) {}
};

namespace detail {
inline void* CreateCronalInterface(const char* iid) {
    std::string error;
    CronalCreateObjectFn factory = LoadCronalDrv(&error);
    if (factory == nullptr) throw ECronalNotRegistered(error);
    void* object = nullptr;
    int32_t status = factory(CRONAL_PROGID, iid, &object);
    if (status == CRONAL_E_CLASSNOTAVAILABLE)
        throw ECronalNotRegistered("Библиотека драйвера не создает объект " CRONAL_PROGID);
    if (status != CRONAL_S_OK || object == nullptr) throw EAutomationError("Cannot create " CRONAL_PROGID, -100, status);
    return object;
}
}  // namespace detail

// Creates the driver object "Addin.CronalDrv".
inline TRef<ICronal_1_0> CreateCronalDrv() {
    return TRef<ICronal_1_0>(static_cast<ICronal_1_0*>(detail::CreateCronalInterface(CRONAL_IID_ICRONAL_1_0)));
}
inline TDispatch CreateCronalDispatch() {
    return TDispatch(static_cast<CronalDispatch*>(detail::CreateCronalInterface(CRONAL_IID_DISPATCH)));
}

}  // namespace cronal
