// The device client: the test program's one way to the EKLZ. It hides the driver's automation
// object behind ICrDevice, binds the driver library on first need, turns failed results into
// exceptions where asked (CheckResult), fills typed records from the driver's properties, reads
// the activation record (decoded by FragmentDecoders.h) and cancels an open document or report.
//
// Operations named after a driver member call it with the same arguments and return its result
// code unchanged. Operations that return a value instead of a code ("raising") pass the result
// through CheckResult. Text is UTF-8; raw bytes (TxData, RxData, answers, dump pages, the lines
// read on with ReadTextLine) are byte strings.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/Types.h"
#include "cronal/Cronal.h"
#include "testprog/CrDeviceTypes.h"
#include "testprog/SerialPortIntf.h"

namespace cronal::tst {

// One line of a port list, with the connection it belongs to.
struct TPortName {
    std::string Name;
    int32_t ConnectionIndex = 0;
};
using TPortNameList = std::vector<TPortName>;

class ICrDevice {
public:
    virtual ~ICrDevice() = default;

    // ---- Result and exchange data ----
    virtual int32_t ResultCode() = 0;
    virtual std::string ResultDescription() = 0;
    virtual ByteString TxData() = 0;
    virtual ByteString RxData() = 0;
    virtual bool Succeeded(int32_t code) = 0;
    virtual bool Failed(int32_t code) = 0;
    virtual std::string GetErrorText(int32_t code) = 0;
    // Whether the device took the frame of the last command (the driver's CommandAcknowledged).
    virtual bool CommandAcknowledged() = 0;
    // The driver's ResultDescription for the result `code` of the last command; when that command
    // changes the device and failed without its answer (no link, cancelled, no or a damaged answer)
    // although the device took its frame, AnswerLostText follows: the command may have run.
    virtual std::string DescribeResult(int32_t code) = 0;
    virtual void ClearResult() = 0;
    virtual int32_t ReadAnswer() = 0;
    virtual int32_t CancelIO() = 0;
    // 0 returns; -1 raises EConnectionError, -2 the silent abort (EAbort), both with the driver's
    // ResultDescription; anything else EDriverError with the code and "%d, %s" of ResultCode and
    // ResultDescription. The description is that of DescribeResult.
    virtual void CheckResult(int32_t code) = 0;
    virtual bool DriverCreated() = 0;
    // Why the driver's settings file was not applied in full when the driver object was created
    // (the driver's LoadParamsError, naming the file, the element and its value): empty when it was,
    // and before the driver exists (this never creates it).
    virtual std::string LoadParamsError() { return {}; }
    // Called once, on the thread that makes the first call to the driver, right after the driver
    // object is created, with LoadParamsError when it is not empty: the program tells the user
    // once (cronal prints it, the main window shows it). Set it before the first call.
    using TSettingsWarningHandler = std::function<void(const std::string& warning)>;
    virtual void SetSettingsWarningHandler(TSettingsWarningHandler handler) { (void)handler; }
    // The driver's log event: data goes to the program's log at debug level when the tag is
    // exactly "[DEBUG] ".
    virtual void LogEvent(const std::string& tag, const std::string& data) = 0;

    // ---- Connection and driver settings ----
    virtual int32_t BaudRate() = 0;
    virtual void SetBaudRate(int32_t value) = 0;
    virtual int32_t RetryCount() = 0;
    virtual void SetRetryCount(int32_t value) = 0;
    virtual int32_t ByteTimeout() = 0;
    virtual void SetByteTimeout(int32_t value) = 0;
    virtual std::string PortName() = 0;
    virtual void SetPortName(const std::string& value) = 0;
    virtual int32_t DeviceOffTime() = 0;
    virtual void SetDeviceOffTime(int32_t value) = 0;
    virtual int32_t DeviceOnTime() = 0;
    virtual void SetDeviceOnTime(int32_t value) = 0;
    virtual int32_t ConnectionIndex() = 0;
    virtual void SetConnectionIndex(int32_t value) = 0;
    // The driver's other settings, for the command line (the pages reach them through the
    // driver's own settings dialog).
    virtual int32_t SignalDelay() = 0;
    virtual void SetSignalDelay(int32_t value) = 0;
    virtual bool LogEnabled() = 0;
    virtual void SetLogEnabled(bool value) = 0;
    virtual std::string PortNames() = 0;
    virtual std::string ConnectionName() = 0;
    virtual std::string ConnectionText() = 0;
    virtual int32_t StatisticsCommandsSucceeded() = 0;
    virtual int32_t StatisticsCommandsFailed() = 0;
    virtual int32_t StatisticsRetryCount() = 0;
    virtual int32_t Connect() = 0;
    virtual int32_t Disconnect() = 0;
    virtual int32_t ResetStatistics() = 0;
    virtual int32_t ShowProperties() = 0;
    virtual int32_t LoadParams() = 0;
    virtual int32_t SaveParams() = 0;
    virtual int32_t ConnectionReset() = 0;
    virtual int32_t ConnectionsReset() = 0;
    virtual int32_t GetConnectionParams(int32_t index) = 0;
    virtual int32_t QueryPortNames(int32_t index) = 0;
    virtual int32_t UpdatePortNames(int32_t index) = 0;
    virtual int32_t SetDeviceMode(int32_t mode) = 0;
    virtual int32_t WriteInterfaceParams(int32_t baudRate, int32_t timeout) = 0;
    // True exactly when the driver's FindDevice returns 0.
    virtual bool FindDevice(int32_t params) = 0;
    virtual void FillPortNames(int32_t index, TPortNameList& list) = 0;
    virtual void RefreshPortNames(int32_t index, TPortNameList& list) = 0;

    // ---- Raw exchange ----
    virtual int32_t SendCommand(const ByteString& data) = 0;
    virtual int32_t SendCommand(const ByteString& data, ByteString& answer) = 0;
    virtual ByteString SerialRead(int32_t count) = 0;  // raising
    virtual void SerialWrite(const ByteString& data) = 0;
    virtual void SerialPurge() = 0;
    virtual void SerialSetTimeouts(int32_t readInterval, int32_t readMultiplier, int32_t readConstant,
                                   int32_t writeMultiplier, int32_t writeConstant) = 0;
    virtual std::shared_ptr<ISerialPort> GetSerialPort() = 0;

    // ---- Status and identity ----
    virtual int32_t ReadStatus1(TCrStatus1& status) = 0;
    virtual int32_t ReadStatus2(TCrStatus2& status) = 0;
    virtual TCrStatus1 GetStatus1() = 0;
    virtual TCrStatus2 GetStatus2() = 0;
    virtual int32_t ReadVersion(std::string& text) = 0;
    virtual std::string GetVersion() = 0;
    virtual int32_t ReadSerial(int64_t& number) = 0;
    virtual std::string GetSerial() = 0;
    virtual int32_t ReadSerialTxt(std::string& text) = 0;
    virtual int32_t ReadCPSerial(int64_t& number) = 0;
    virtual int32_t WriteSerial(int64_t serial) = 0;

    // ---- Archive and activation ----
    virtual int32_t ActivateTxt(const TCrActivation& activation, std::string& text) = 0;
    virtual int32_t ActivateBin(const TCrActivation& activation, TCrMac& mac) = 0;
    virtual int32_t InitArchive() = 0;
    virtual int32_t CloseArchive() = 0;
    virtual int32_t TestArchive(int32_t code) = 0;
    virtual int32_t ReadActivation(TCrText& text) = 0;
    virtual int32_t ReadActivationTxt(std::string& text) = 0;
    virtual int32_t ReadTextLine(ByteString& line) = 0;
    virtual int32_t ReadLinesHex(std::string& text) = 0;
    virtual int32_t ReadLinesTxt(std::string& text) = 0;
    virtual void GetActivationResult(TCrActivationResult& result) = 0;

    // ---- Documents and day ----
    virtual int32_t Sale(const TCrOperation& operation) = 0;
    virtual int32_t Buy(const TCrOperation& operation) = 0;
    virtual int32_t RetSale(const TCrOperation& operation) = 0;
    virtual int32_t RetBuy(const TCrOperation& operation) = 0;
    virtual int32_t StornoSale(const TCrOperation& operation) = 0;
    virtual int32_t StornoBuy(const TCrOperation& operation) = 0;
    virtual int32_t StornoRetSale(const TCrOperation& operation) = 0;
    virtual int32_t StornoRetBuy(const TCrOperation& operation) = 0;
    virtual int32_t RegOperation(int32_t code, const TCrOperation& operation) = 0;
    virtual int32_t StornoOperation(int32_t code, const TCrOperation& operation) = 0;
    virtual int32_t Discount(double amount) = 0;
    virtual int32_t Charge(double amount) = 0;
    virtual int32_t WriteText(const TCrDepText& text) = 0;
    virtual int32_t CloseDocument(const TCrCloseParams& params, TCrMac& mac) = 0;
    virtual int32_t CloseDay(const TCrCloseParams& params) = 0;
    virtual int32_t CancelDocument() = 0;
    // Cancels an open document, then an open report; raises "Авария ЭКЛЗ", "Ошибка отмены
    // документа" or "Ошибка отмены отчета".
    virtual void CancelOpenDocument() = 0;

    // ---- Control tape, documents and dump ----
    virtual int32_t ReadJournalTxt(int32_t day, std::string& text) = 0;
    virtual int32_t ReadDocumentTxt(int32_t macNumber) = 0;
    virtual int32_t MinDumpPage() = 0;
    virtual int32_t MaxDumpPage() = 0;
    virtual int32_t PageSize() = 0;
    virtual int32_t ReadDump(int32_t page, ByteString& data) = 0;
    virtual int32_t ReadDumpPage(int32_t page, ByteString& data) = 0;
    virtual ByteString GetDumpData(int32_t page) = 0;

    // ---- Range numbers (raising) ----
    virtual int32_t LastDayNumber() = 0;
    virtual int32_t FirstDayNumber() = 0;
    virtual int32_t LastMacNumber() = 0;
    virtual int32_t FirstMacNumber() = 0;
};

using ICrDevicePtr = std::shared_ptr<ICrDevice>;

class TCrDevice : public ICrDevice, private ICronalEvents {
public:
    // Creates the driver object; the standard one loads libCronalDrv.so and creates
    // "Addin.CronalDrv".
    using TDriverFactory = std::function<TRef<ICronal_1_0>()>;

    TCrDevice();
    explicit TCrDevice(TDriverFactory factory);
    ~TCrDevice() override;
    TCrDevice(const TCrDevice&) = delete;
    TCrDevice& operator=(const TCrDevice&) = delete;

    // The first line of the message when the driver cannot be found.
    static const char* const NotRegisteredText;
    // Added to the message of a failed command that changes the device when the device took the
    // command but its answer was lost: repeating it blindly could register it twice.
    static const char* const AnswerLostText;

    // ---- Helpers without the driver ----
    static int32_t DeviceErrorCode(int32_t code) { return code & 0x7F; }

    // ---- ICrDevice ----
    int32_t ResultCode() override;
    std::string ResultDescription() override;
    ByteString TxData() override;
    ByteString RxData() override;
    bool Succeeded(int32_t code) override;
    bool Failed(int32_t code) override;
    std::string GetErrorText(int32_t code) override;
    bool CommandAcknowledged() override;
    std::string DescribeResult(int32_t code) override;
    void ClearResult() override;
    int32_t ReadAnswer() override;
    int32_t CancelIO() override;
    void CheckResult(int32_t code) override;
    bool DriverCreated() override;
    std::string LoadParamsError() override;
    void SetSettingsWarningHandler(TSettingsWarningHandler handler) override;
    void LogEvent(const std::string& tag, const std::string& data) override;

    int32_t BaudRate() override;
    void SetBaudRate(int32_t value) override;
    int32_t RetryCount() override;
    void SetRetryCount(int32_t value) override;
    int32_t ByteTimeout() override;
    void SetByteTimeout(int32_t value) override;
    std::string PortName() override;
    void SetPortName(const std::string& value) override;
    int32_t DeviceOffTime() override;
    void SetDeviceOffTime(int32_t value) override;
    int32_t DeviceOnTime() override;
    void SetDeviceOnTime(int32_t value) override;
    int32_t ConnectionIndex() override;
    void SetConnectionIndex(int32_t value) override;
    int32_t SignalDelay() override;
    void SetSignalDelay(int32_t value) override;
    bool LogEnabled() override;
    void SetLogEnabled(bool value) override;
    std::string PortNames() override;
    std::string ConnectionName() override;
    std::string ConnectionText() override;
    int32_t StatisticsCommandsSucceeded() override;
    int32_t StatisticsCommandsFailed() override;
    int32_t StatisticsRetryCount() override;
    int32_t Connect() override;
    int32_t Disconnect() override;
    int32_t ResetStatistics() override;
    int32_t ShowProperties() override;
    int32_t LoadParams() override;
    int32_t SaveParams() override;
    int32_t ConnectionReset() override;
    int32_t ConnectionsReset() override;
    int32_t GetConnectionParams(int32_t index) override;
    int32_t QueryPortNames(int32_t index) override;
    int32_t UpdatePortNames(int32_t index) override;
    int32_t SetDeviceMode(int32_t mode) override;
    int32_t WriteInterfaceParams(int32_t baudRate, int32_t timeout) override;
    bool FindDevice(int32_t params) override;
    void FillPortNames(int32_t index, TPortNameList& list) override;
    void RefreshPortNames(int32_t index, TPortNameList& list) override;

    int32_t SendCommand(const ByteString& data) override;
    int32_t SendCommand(const ByteString& data, ByteString& answer) override;
    ByteString SerialRead(int32_t count) override;
    void SerialWrite(const ByteString& data) override;
    void SerialPurge() override;
    void SerialSetTimeouts(int32_t readInterval, int32_t readMultiplier, int32_t readConstant,
                           int32_t writeMultiplier, int32_t writeConstant) override;
    std::shared_ptr<ISerialPort> GetSerialPort() override;

    int32_t ReadStatus1(TCrStatus1& status) override;
    int32_t ReadStatus2(TCrStatus2& status) override;
    TCrStatus1 GetStatus1() override;
    TCrStatus2 GetStatus2() override;
    int32_t ReadVersion(std::string& text) override;
    std::string GetVersion() override;
    int32_t ReadSerial(int64_t& number) override;
    std::string GetSerial() override;
    int32_t ReadSerialTxt(std::string& text) override;
    int32_t ReadCPSerial(int64_t& number) override;
    int32_t WriteSerial(int64_t serial) override;

    int32_t ActivateTxt(const TCrActivation& activation, std::string& text) override;
    int32_t ActivateBin(const TCrActivation& activation, TCrMac& mac) override;
    int32_t InitArchive() override;
    int32_t CloseArchive() override;
    int32_t TestArchive(int32_t code) override;
    int32_t ReadActivation(TCrText& text) override;
    int32_t ReadActivationTxt(std::string& text) override;
    int32_t ReadTextLine(ByteString& line) override;
    int32_t ReadLinesHex(std::string& text) override;
    int32_t ReadLinesTxt(std::string& text) override;
    void GetActivationResult(TCrActivationResult& result) override;

    int32_t Sale(const TCrOperation& operation) override;
    int32_t Buy(const TCrOperation& operation) override;
    int32_t RetSale(const TCrOperation& operation) override;
    int32_t RetBuy(const TCrOperation& operation) override;
    int32_t StornoSale(const TCrOperation& operation) override;
    int32_t StornoBuy(const TCrOperation& operation) override;
    int32_t StornoRetSale(const TCrOperation& operation) override;
    int32_t StornoRetBuy(const TCrOperation& operation) override;
    int32_t RegOperation(int32_t code, const TCrOperation& operation) override;
    int32_t StornoOperation(int32_t code, const TCrOperation& operation) override;
    int32_t Discount(double amount) override;
    int32_t Charge(double amount) override;
    int32_t WriteText(const TCrDepText& text) override;
    int32_t CloseDocument(const TCrCloseParams& params, TCrMac& mac) override;
    int32_t CloseDay(const TCrCloseParams& params) override;
    int32_t CancelDocument() override;
    void CancelOpenDocument() override;

    int32_t ReadJournalTxt(int32_t day, std::string& text) override;
    int32_t ReadDocumentTxt(int32_t macNumber) override;
    int32_t MinDumpPage() override;
    int32_t MaxDumpPage() override;
    int32_t PageSize() override;
    int32_t ReadDump(int32_t page, ByteString& data) override;
    int32_t ReadDumpPage(int32_t page, ByteString& data) override;
    ByteString GetDumpData(int32_t page) override;

    int32_t LastDayNumber() override;
    int32_t FirstDayNumber() override;
    int32_t LastMacNumber() override;
    int32_t FirstMacNumber() override;

private:
    // The driver object, created on first need; raises the two-line "not registered" error when
    // the library or its factory cannot be found, with the loader's reason and the places it
    // looked in as a third line (and tries again on the next call).
    ICronal_1_0& Driver();
    int32_t ReadLines(std::string& text, bool hex);

    TDriverFactory factory_;
    std::mutex bindLock_;
    TSettingsWarningHandler settingsWarning_;
    TRef<ICronal_1_0> driver_;
    std::atomic<ICronal_1_0*> bound_{nullptr};
    TRef<ICronalConnectionPoint> events_;
};

// Raises for a failed result of the given driver object as CheckResult describes.
void CheckDriverResult(ICronal_1_0& driver, int32_t code);
// The description of a result of the given driver object as DescribeResult gives it.
std::string DescribeDriverResult(ICronal_1_0& driver, int32_t code);

// The driver's serial pass-through as an ISerialPort.
class TDriverSerialPort : public ISerialPort {
public:
    explicit TDriverSerialPort(TRef<ICronal_1_0> driver);

    void Open() override;
    void Close() override;
    void Purge() override;
    void Reset() override;
    void Flush() override;
    void CancelIO() override;
    void CheckCancelled() override {}
    bool Opened() override;
    void Write(const ByteString& data) override;
    ByteString Read(int32_t count) override;
    void SetDTR(bool value) override;
    void SetRTS(bool value) override;
    int32_t GetBaudRate() override;
    bool GetDTR() override;
    bool GetRTS() override;
    void SetBaudRate(int32_t value) override;
    std::string GetPortName() override;
    void SetPortName(const std::string& value) override;
    void SetTimeout(int32_t value) override;
    void SetTimeouts(int32_t readIntervalTimeout, int32_t readTotalTimeoutMultiplier,
                     int32_t readTotalTimeoutConstant, int32_t writeTotalTimeoutMultiplier,
                     int32_t writeTotalTimeoutConstant) override;

private:
    void Check(int32_t code) { CheckDriverResult(*driver_, code); }
    TRef<ICronal_1_0> driver_;
};

}  // namespace cronal::tst
