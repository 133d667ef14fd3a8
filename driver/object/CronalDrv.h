// The driver's automation object: ICronal_1_0 over the worker TCronalDriver. Every method and
// property accessor except CancelIO runs under the object's lock (re-entrant) and writes two
// trace lines, "TCronalDrv." and the call text before the call and the text with its result
// after it. An exception that leaves an accessor reaches the host as EAutomationError carrying
// the message; the second line is then not written. The dialogs take the lock for their traces
// and their reads and writes of the settings, not while they are shown (see Unlocked). The object
// also offers the late-bound dispatch and the event sink connection.
#pragma once

#include <atomic>
#include <exception>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cronal/Cronal.h"
#include "driver/object/CronalDriver.h"
#include "driver/protocol/CrConnection.h"

namespace cronal {

class TCronalDrv;

// The object's dispatch face: the C structure hosts call, tied to its object.
struct TDispatchFace {
    CronalDispatch Base;
    TCronalDrv* Owner;
};

// The event sink connection of the object.
class TConnectionPoint final : public ICronalConnectionPoint {
public:
    explicit TConnectionPoint(TCronalDrv& owner) : owner_(owner) {}
    uint32_t AddRef() override;
    uint32_t Release() override;
    int32_t QueryInterface(const char* iid, void** object) override;
    void Advise(ICronalEvents* sink) override;
    void Unadvise() override;

private:
    TCronalDrv& owner_;
};

class TCronalDrv final : public ICronal_1_0 {
public:
    // Creates the worker over the given connections (none: the five of this build) and loads
    // the settings; the caller owns one reference.
    static TCronalDrv* Create(std::vector<ICrConnectionPtr> connections = {});

    uint32_t AddRef() override;
    uint32_t Release() override;
    int32_t QueryInterface(const char* iid, void** object) override;

    void AboutBox() override;
    int32_t ActivateBin(const std::string& date, uint64_t ecrSerial, uint64_t ecrTaxID, uint64_t ecrRegID,
                        int32_t dayNumber, int32_t textLength, const std::string& ecrName) override;
    int32_t ActivateTxt(const std::string& date, uint64_t ecrSerial, uint64_t ecrTaxID, uint64_t ecrRegID,
                        int32_t dayNumber, int32_t textLength, const std::string& ecrName) override;
    int32_t Buy(int32_t department, double quantity, double amount) override;
    int32_t CancelDocument() override;
    int32_t CancelIO() override;
    int32_t Charge(double amount) override;
    void ClearResult() override;
    int32_t CloseArchive() override;
    int32_t CloseDay(const std::string& date, int32_t operatorNumber) override;
    int32_t CloseDocument(const std::string& date, int32_t operatorNumber) override;
    int32_t CloseDocumentTxt(const std::string& date, int32_t operatorNumber) override;
    int32_t Connect() override;
    int32_t ConnectionCancelIO() override;
    int32_t ConnectionClose() override;
    int32_t ConnectionOpen() override;
    int32_t ConnectionReset() override;
    int32_t ConnectionsReset() override;
    std::string DateToString(OleDate date) override;
    OleDate DateValuesToDate(int32_t day, int32_t month, int32_t year, int32_t hour, int32_t minute,
                             int32_t seconds, int32_t mseconds) override;
    std::string DateValuesToString(int32_t day, int32_t month, int32_t year, int32_t hour, int32_t minute,
                                   int32_t seconds, int32_t mseconds) override;
    int32_t Disconnect() override;
    int32_t Discount(double amount) override;
    bool Failed(int32_t resultCode) override;
    int32_t FindDevice(int32_t findParams) override;
    std::string GetBaudRates() override;
    std::string GetConnectionNames() override;
    int32_t GetConnectionParams(int32_t index) override;
    std::string GetErrorText(int32_t resultCode) override;
    int32_t GetInterfaceType(int32_t connectionIndex) override;
    ICronalSerialPort* GetSerialPort() override;
    int32_t InitArchive() override;
    int32_t LoadParams() override;
    int32_t QueryPortNames(int32_t connectionIndex) override;
    int32_t ReadActivation() override;
    int32_t ReadActivationTxt() override;
    int32_t ReadAnswer() override;
    int32_t ReadCPSerial() override;
    int32_t ReadData(int32_t count) override;
    int32_t ReadDateDepartmentReport(int32_t code, const std::string& date1, const std::string& date2,
                                     int32_t department) override;
    int32_t ReadDateDepartmentReportTxt(int32_t code, const std::string& date1, const std::string& date2,
                                        int32_t department) override;
    int32_t ReadDateReport(int32_t code, const std::string& date1, const std::string& date2) override;
    int32_t ReadDateReportTxt(int32_t code, const std::string& date1, const std::string& date2) override;
    int32_t ReadDayDepartmentReport(int32_t code, int32_t day1, int32_t day2, int32_t department) override;
    int32_t ReadDayDepartmentReportTxt(int32_t code, int32_t day1, int32_t day2, int32_t department) override;
    int32_t ReadDayReport(int32_t code, int32_t day1, int32_t day2) override;
    int32_t ReadDayReportTxt(int32_t code, int32_t day1, int32_t day2) override;
    int32_t ReadDayResult(int32_t code, int32_t dayNumber) override;
    int32_t ReadDayResultTxt(int32_t code, int32_t dayNumber) override;
    int32_t ReadDocument(int32_t macNumber) override;
    int32_t ReadDocumentTxt(int32_t macNumber) override;
    int32_t ReadDump(int32_t pageNumber) override;
    int32_t ReadFullDateDepartmentReport(const std::string& date1, const std::string& date2,
                                         int32_t department) override;
    int32_t ReadFullDateDepartmentReportTxt(const std::string& date1, const std::string& date2,
                                            int32_t department) override;
    int32_t ReadFullDateReport(const std::string& date1, const std::string& date2) override;
    int32_t ReadFullDateReportTxt(const std::string& date1, const std::string& date2) override;
    int32_t ReadFullDayDepartmentReport(int32_t day1, int32_t day2, int32_t department) override;
    int32_t ReadFullDayDepartmentReportTxt(int32_t day1, int32_t day2, int32_t department) override;
    int32_t ReadFullDayReport(int32_t day1, int32_t day2) override;
    int32_t ReadFullDayReportTxt(int32_t day1, int32_t day2) override;
    int32_t ReadJournal(int32_t dayNumber) override;
    int32_t ReadJournalTxt(int32_t dayNumber) override;
    int32_t ReadSerial() override;
    int32_t ReadSerialTxt() override;
    int32_t ReadShortDateDepartmentReport(const std::string& date1, const std::string& date2,
                                          int32_t department) override;
    int32_t ReadShortDateDepartmentReportTxt(const std::string& date1, const std::string& date2,
                                             int32_t department) override;
    int32_t ReadShortDateReport(const std::string& date1, const std::string& date2) override;
    int32_t ReadShortDateReportTxt(const std::string& date1, const std::string& date2) override;
    int32_t ReadShortDayDepartmentReport(int32_t day1, int32_t day2, int32_t department) override;
    int32_t ReadShortDayDepartmentReportTxt(int32_t day1, int32_t day2, int32_t department) override;
    int32_t ReadShortDayReport(int32_t day1, int32_t day2) override;
    int32_t ReadShortDayReportTxt(int32_t day1, int32_t day2) override;
    int32_t ReadStatus1() override;
    int32_t ReadStatus2() override;
    int32_t ReadTextLine() override;
    int32_t ReadVersion() override;
    int32_t RegOperation(int32_t code, int32_t department, double quantity, double amount) override;
    int32_t ResetStatistics() override;
    int32_t RetBuy(int32_t department, double quantity, double amount) override;
    int32_t RetSale(int32_t department, double quantity, double amount) override;
    int32_t Sale(int32_t department, double quantity, double amount) override;
    int32_t SaveParams() override;
    int32_t SendCommand(const std::string& txDataHex) override;
    int32_t SerialClose() override;
    int32_t SerialFlush() override;
    int32_t SerialOpen() override;
    int32_t SerialPurge() override;
    int32_t SerialRead(int32_t count, std::string& data) override;
    int32_t SerialReadDTR(bool& state) override;
    int32_t SerialReadRTS(bool& state) override;
    int32_t SerialReset() override;
    int32_t SerialSetTimeouts(int32_t readIntervalTimeout, int32_t readTotalTimeoutMultiplier,
                              int32_t readTotalTimeoutConstant, int32_t writeTotalTimeoutMultiplier,
                              int32_t writeTotalTimeoutConstant) override;
    int32_t SerialWrite(const std::string& data) override;
    int32_t SerialWriteDTR(bool state) override;
    int32_t SerialWriteRTS(bool state) override;
    int32_t SetDefaults() override;
    int32_t SetDeviceMode(int32_t mode) override;
    int32_t SetPowerMode(int32_t mode) override;
    int32_t ShowDelaysDlg(int32_t parentWnd) override;
    int32_t ShowProperties() override;
    int32_t StornoBuy(int32_t department, double quantity, double amount) override;
    int32_t StornoOperation(int32_t code, int32_t department, double quantity, double amount) override;
    int32_t StornoRetBuy(int32_t department, double quantity, double amount) override;
    int32_t StornoRetSale(int32_t department, double quantity, double amount) override;
    int32_t StornoSale(int32_t department, double quantity, double amount) override;
    OleDate StringToDate(const std::string& date) override;
    bool Succeeded(int32_t resultCode) override;
    int32_t TestArchive(int32_t code) override;
    int32_t UpdatePortNames(int32_t connectionIndex) override;
    int32_t WriteData(const std::string& txDataHex) override;
    int32_t WriteErrorCode(int32_t code) override;
    int32_t WriteInterfaceParams(int32_t baudRate, int32_t timeout) override;
    int32_t WriteSerial(uint64_t serial) override;
    int32_t WriteText(int32_t code, int32_t department, const std::string& text) override;
    std::string get_Answer() override;
    std::string get_AnswerHex() override;
    int32_t get_BaudRate() override;
    void put_BaudRate(int32_t value) override;
    double get_BuyTotal() override;
    int32_t get_ByteTimeout() override;
    void put_ByteTimeout(int32_t value) override;
    bool get_CapBaudRate() override;
    bool get_CapSignalDelay() override;
    int32_t get_CommandTimeout() override;
    void put_CommandTimeout(int32_t value) override;
    int32_t get_ConnectionIndex() override;
    void put_ConnectionIndex(int32_t value) override;
    std::string get_ConnectionName() override;
    std::string get_ConnectionText() override;
    std::string get_CPSerial() override;
    int32_t get_DayNumber() override;
    int32_t get_DeviceOffTime() override;
    void put_DeviceOffTime(int32_t value) override;
    int32_t get_DeviceOnTime() override;
    void put_DeviceOnTime(int32_t value) override;
    std::string get_DeviceSerial() override;
    std::string get_DeviceVersion() override;
    std::string get_DocDate() override;
    double get_DocTotal() override;
    int32_t get_DocType() override;
    std::string get_DumpData() override;
    std::string get_DumpDataHex() override;
    int32_t get_Flags() override;
    int32_t get_FragmentCode() override;
    std::string get_FragmentText() override;
    bool get_IsActivated() override;
    bool get_IsArcOpened() override;
    bool get_IsDayOpened() override;
    bool get_IsDocOpened() override;
    bool get_IsFailure() override;
    bool get_IsRepOpened() override;
    bool get_LogEnabled() override;
    void put_LogEnabled(bool value) override;
    int32_t get_MacNumber() override;
    int32_t get_MacValue() override;
    int32_t get_MaxDumpPage() override;
    int32_t get_MinDumpPage() override;
    int32_t get_PageSize() override;
    std::string get_PortName() override;
    void put_PortName(const std::string& value) override;
    std::string get_PortNames() override;
    int32_t get_ResultCode() override;
    std::string get_ResultDescription() override;
    double get_RetBuyTotal() override;
    int32_t get_RetryCount() override;
    void put_RetryCount(int32_t value) override;
    double get_RetSaleTotal() override;
    std::string get_RxData() override;
    std::string get_RxDataHex() override;
    double get_SaleTotal() override;
    bool get_SerialOpened() override;
    int32_t get_SignalDelay() override;
    void put_SignalDelay(int32_t value) override;
    int32_t get_StatisticsCommandsFailed() override;
    int32_t get_StatisticsCommandsSucceeded() override;
    int32_t get_StatisticsRetryCount() override;
    std::string get_TxData() override;
    std::string get_TxDataHex() override;
    bool get_CommandAcknowledged() override;
    std::string get_LoadParamsError() override;

    // The event sink: a C++ sink (not owned) or a C sink (released when let go); both empty
    // disconnects. Writes "TCronalDrv.EventSinkChanged".
    void SetEventSink(ICronalEvents* sink, const CronalEventSink* cSink);
    CronalDispatch* Dispatch() { return &dispatch_.Base; }

private:
    explicit TCronalDrv(std::vector<ICrConnectionPtr> connections);
    ~TCronalDrv();

    // A method that returns a result code: traces "Name(args)" and "Name(args)=code".
    int32_t Method(const std::string& text, const std::function<int32_t()>& call);
    // A call with its own texts for the two trace lines.
    template <class T>
    T Traced(const std::string& first, const std::function<T()>& call,
             const std::function<std::string(const T&)>& second);
    void TracedVoid(const std::string& first, const std::function<void()>& call, const std::string& second);
    // Runs one of the driver's dialogs without the object's lock and returns what it raised. The dialogs enter the lock like every call to trace
    // and to read or set the driver, but do not hold it while the user looks at them: the
    // property page calls the object from its own worker thread, and the host's other threads go
    // on with their calls.
    std::exception_ptr Unlocked(const std::function<void()>& dialog);
    // Property accessors: "Get_Name" / "Get_Name=value", "Set_Name" / "Set_Name(value)".
    template <class T>
    T Get(const std::string& name, const std::function<T()>& get, const std::function<std::string(const T&)>& text);
    void Set(const std::string& name, const std::string& valueText, const std::function<void()>& set);

    std::atomic<uint32_t> refCount_{1};
    std::recursive_mutex lock_;
    std::unique_ptr<TCronalDriver> worker_;
    TDispatchFace dispatch_;
    TConnectionPoint connectionPoint_;
    ICronalEvents* sink_ = nullptr;
    CronalEventSink cSink_{};
};

}  // namespace cronal
