// A driver object that does nothing: every member of ICronal_1_0 notes its name and answers 0,
// false or empty. Fakes derive from it and override the members their test is about.
// (Members listed in the interface's order.)
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cronal/Cronal.h"

namespace tsttest {

using cronal::ICronalSerialPort;
using cronal::OleDate;

class TCronalStub : public cronal::ICronal_1_0 {
public:
    virtual ~TCronalStub() = default;

    // Reference counting as the factory's objects do it; the test owns the object, so the count
    // only has to balance.
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    int32_t QueryInterface(const char*, void** object) override {
        if (object) *object = nullptr;
        return CRONAL_E_NOINTERFACE;
    }

    // Every call by member name, in order, and how often each was made.
    std::vector<std::string> calls;
    int Count(const std::string& name) const {
        int n = 0;
        for (const auto& c : calls) n += c == name ? 1 : 0;
        return n;
    }
    int32_t refs = 1;

protected:
    void Note(const char* name) { calls.emplace_back(name); }
    virtual int32_t Result(const char* name) {
        Note(name);
        return 0;
    }

public:
    void AboutBox() override { Note("AboutBox"); }
    int32_t ActivateBin(const std::string& date, uint64_t ecrSerial, uint64_t ecrTaxID, uint64_t ecrRegID, int32_t dayNumber, int32_t textLength, const std::string& ecrName) override { return Result("ActivateBin"); }
    int32_t ActivateTxt(const std::string& date, uint64_t ecrSerial, uint64_t ecrTaxID, uint64_t ecrRegID, int32_t dayNumber, int32_t textLength, const std::string& ecrName) override { return Result("ActivateTxt"); }
    int32_t Buy(int32_t department, double quantity, double amount) override { return Result("Buy"); }
    int32_t CancelDocument() override { return Result("CancelDocument"); }
    int32_t CancelIO() override { return Result("CancelIO"); }
    int32_t Charge(double amount) override { return Result("Charge"); }
    void ClearResult() override { Note("ClearResult"); }
    int32_t CloseArchive() override { return Result("CloseArchive"); }
    int32_t CloseDay(const std::string& date, int32_t operatorNumber) override { return Result("CloseDay"); }
    int32_t CloseDocument(const std::string& date, int32_t operatorNumber) override { return Result("CloseDocument"); }
    int32_t CloseDocumentTxt(const std::string& date, int32_t operatorNumber) override { return Result("CloseDocumentTxt"); }
    int32_t Connect() override { return Result("Connect"); }
    int32_t ConnectionCancelIO() override { return Result("ConnectionCancelIO"); }
    int32_t ConnectionClose() override { return Result("ConnectionClose"); }
    int32_t ConnectionOpen() override { return Result("ConnectionOpen"); }
    int32_t ConnectionReset() override { return Result("ConnectionReset"); }
    int32_t ConnectionsReset() override { return Result("ConnectionsReset"); }
    std::string DateToString(OleDate date) override { Note("DateToString"); return {}; }
    OleDate DateValuesToDate(int32_t day, int32_t month, int32_t year, int32_t hour, int32_t minute, int32_t seconds, int32_t mseconds) override { Note("DateValuesToDate"); return 0; }
    std::string DateValuesToString(int32_t day, int32_t month, int32_t year, int32_t hour, int32_t minute, int32_t seconds, int32_t mseconds) override { Note("DateValuesToString"); return {}; }
    int32_t Disconnect() override { return Result("Disconnect"); }
    int32_t Discount(double amount) override { return Result("Discount"); }
    bool Failed(int32_t resultCode) override { Note("Failed"); return false; }
    int32_t FindDevice(int32_t findParams) override { return Result("FindDevice"); }
    std::string GetBaudRates() override { Note("GetBaudRates"); return {}; }
    std::string GetConnectionNames() override { Note("GetConnectionNames"); return {}; }
    int32_t GetConnectionParams(int32_t index) override { return Result("GetConnectionParams"); }
    std::string GetErrorText(int32_t resultCode) override { Note("GetErrorText"); return {}; }
    int32_t GetInterfaceType(int32_t connectionIndex) override { return Result("GetInterfaceType"); }
    ICronalSerialPort* GetSerialPort() override { Note("GetSerialPort"); return nullptr; }
    int32_t InitArchive() override { return Result("InitArchive"); }
    int32_t LoadParams() override { return Result("LoadParams"); }
    int32_t QueryPortNames(int32_t connectionIndex) override { return Result("QueryPortNames"); }
    int32_t ReadActivation() override { return Result("ReadActivation"); }
    int32_t ReadActivationTxt() override { return Result("ReadActivationTxt"); }
    int32_t ReadAnswer() override { return Result("ReadAnswer"); }
    int32_t ReadCPSerial() override { return Result("ReadCPSerial"); }
    int32_t ReadData(int32_t count) override { return Result("ReadData"); }
    int32_t ReadDateDepartmentReport(int32_t code, const std::string& date1, const std::string& date2, int32_t department) override { return Result("ReadDateDepartmentReport"); }
    int32_t ReadDateDepartmentReportTxt(int32_t code, const std::string& date1, const std::string& date2, int32_t department) override { return Result("ReadDateDepartmentReportTxt"); }
    int32_t ReadDateReport(int32_t code, const std::string& date1, const std::string& date2) override { return Result("ReadDateReport"); }
    int32_t ReadDateReportTxt(int32_t code, const std::string& date1, const std::string& date2) override { return Result("ReadDateReportTxt"); }
    int32_t ReadDayDepartmentReport(int32_t code, int32_t day1, int32_t day2, int32_t department) override { return Result("ReadDayDepartmentReport"); }
    int32_t ReadDayDepartmentReportTxt(int32_t code, int32_t day1, int32_t day2, int32_t department) override { return Result("ReadDayDepartmentReportTxt"); }
    int32_t ReadDayReport(int32_t code, int32_t day1, int32_t day2) override { return Result("ReadDayReport"); }
    int32_t ReadDayReportTxt(int32_t code, int32_t day1, int32_t day2) override { return Result("ReadDayReportTxt"); }
    int32_t ReadDayResult(int32_t code, int32_t dayNumber) override { return Result("ReadDayResult"); }
    int32_t ReadDayResultTxt(int32_t code, int32_t dayNumber) override { return Result("ReadDayResultTxt"); }
    int32_t ReadDocument(int32_t macNumber) override { return Result("ReadDocument"); }
    int32_t ReadDocumentTxt(int32_t macNumber) override { return Result("ReadDocumentTxt"); }
    int32_t ReadDump(int32_t pageNumber) override { return Result("ReadDump"); }
    int32_t ReadFullDateDepartmentReport(const std::string& date1, const std::string& date2, int32_t department) override { return Result("ReadFullDateDepartmentReport"); }
    int32_t ReadFullDateDepartmentReportTxt(const std::string& date1, const std::string& date2, int32_t department) override { return Result("ReadFullDateDepartmentReportTxt"); }
    int32_t ReadFullDateReport(const std::string& date1, const std::string& date2) override { return Result("ReadFullDateReport"); }
    int32_t ReadFullDateReportTxt(const std::string& date1, const std::string& date2) override { return Result("ReadFullDateReportTxt"); }
    int32_t ReadFullDayDepartmentReport(int32_t day1, int32_t day2, int32_t department) override { return Result("ReadFullDayDepartmentReport"); }
    int32_t ReadFullDayDepartmentReportTxt(int32_t day1, int32_t day2, int32_t department) override { return Result("ReadFullDayDepartmentReportTxt"); }
    int32_t ReadFullDayReport(int32_t day1, int32_t day2) override { return Result("ReadFullDayReport"); }
    int32_t ReadFullDayReportTxt(int32_t day1, int32_t day2) override { return Result("ReadFullDayReportTxt"); }
    int32_t ReadJournal(int32_t dayNumber) override { return Result("ReadJournal"); }
    int32_t ReadJournalTxt(int32_t dayNumber) override { return Result("ReadJournalTxt"); }
    int32_t ReadSerial() override { return Result("ReadSerial"); }
    int32_t ReadSerialTxt() override { return Result("ReadSerialTxt"); }
    int32_t ReadShortDateDepartmentReport(const std::string& date1, const std::string& date2, int32_t department) override { return Result("ReadShortDateDepartmentReport"); }
    int32_t ReadShortDateDepartmentReportTxt(const std::string& date1, const std::string& date2, int32_t department) override { return Result("ReadShortDateDepartmentReportTxt"); }
    int32_t ReadShortDateReport(const std::string& date1, const std::string& date2) override { return Result("ReadShortDateReport"); }
    int32_t ReadShortDateReportTxt(const std::string& date1, const std::string& date2) override { return Result("ReadShortDateReportTxt"); }
    int32_t ReadShortDayDepartmentReport(int32_t day1, int32_t day2, int32_t department) override { return Result("ReadShortDayDepartmentReport"); }
    int32_t ReadShortDayDepartmentReportTxt(int32_t day1, int32_t day2, int32_t department) override { return Result("ReadShortDayDepartmentReportTxt"); }
    int32_t ReadShortDayReport(int32_t day1, int32_t day2) override { return Result("ReadShortDayReport"); }
    int32_t ReadShortDayReportTxt(int32_t day1, int32_t day2) override { return Result("ReadShortDayReportTxt"); }
    int32_t ReadStatus1() override { return Result("ReadStatus1"); }
    int32_t ReadStatus2() override { return Result("ReadStatus2"); }
    int32_t ReadTextLine() override { return Result("ReadTextLine"); }
    int32_t ReadVersion() override { return Result("ReadVersion"); }
    int32_t RegOperation(int32_t code, int32_t department, double quantity, double amount) override { return Result("RegOperation"); }
    int32_t ResetStatistics() override { return Result("ResetStatistics"); }
    int32_t RetBuy(int32_t department, double quantity, double amount) override { return Result("RetBuy"); }
    int32_t RetSale(int32_t department, double quantity, double amount) override { return Result("RetSale"); }
    int32_t Sale(int32_t department, double quantity, double amount) override { return Result("Sale"); }
    int32_t SaveParams() override { return Result("SaveParams"); }
    int32_t SendCommand(const std::string& txDataHex) override { return Result("SendCommand"); }
    int32_t SerialClose() override { return Result("SerialClose"); }
    int32_t SerialFlush() override { return Result("SerialFlush"); }
    int32_t SerialOpen() override { return Result("SerialOpen"); }
    int32_t SerialPurge() override { return Result("SerialPurge"); }
    int32_t SerialRead(int32_t count, std::string& data) override { return Result("SerialRead"); }
    int32_t SerialReadDTR(bool& state) override { return Result("SerialReadDTR"); }
    int32_t SerialReadRTS(bool& state) override { return Result("SerialReadRTS"); }
    int32_t SerialReset() override { return Result("SerialReset"); }
    int32_t SerialSetTimeouts(int32_t readIntervalTimeout, int32_t readTotalTimeoutMultiplier, int32_t readTotalTimeoutConstant, int32_t writeTotalTimeoutMultiplier, int32_t writeTotalTimeoutConstant) override { return Result("SerialSetTimeouts"); }
    int32_t SerialWrite(const std::string& data) override { return Result("SerialWrite"); }
    int32_t SerialWriteDTR(bool state) override { return Result("SerialWriteDTR"); }
    int32_t SerialWriteRTS(bool state) override { return Result("SerialWriteRTS"); }
    int32_t SetDefaults() override { return Result("SetDefaults"); }
    int32_t SetDeviceMode(int32_t mode) override { return Result("SetDeviceMode"); }
    int32_t SetPowerMode(int32_t mode) override { return Result("SetPowerMode"); }
    int32_t ShowDelaysDlg(int32_t parentWnd) override { return Result("ShowDelaysDlg"); }
    int32_t ShowProperties() override { return Result("ShowProperties"); }
    int32_t StornoBuy(int32_t department, double quantity, double amount) override { return Result("StornoBuy"); }
    int32_t StornoOperation(int32_t code, int32_t department, double quantity, double amount) override { return Result("StornoOperation"); }
    int32_t StornoRetBuy(int32_t department, double quantity, double amount) override { return Result("StornoRetBuy"); }
    int32_t StornoRetSale(int32_t department, double quantity, double amount) override { return Result("StornoRetSale"); }
    int32_t StornoSale(int32_t department, double quantity, double amount) override { return Result("StornoSale"); }
    OleDate StringToDate(const std::string& date) override { Note("StringToDate"); return 0; }
    bool Succeeded(int32_t resultCode) override { Note("Succeeded"); return false; }
    int32_t TestArchive(int32_t code) override { return Result("TestArchive"); }
    int32_t UpdatePortNames(int32_t connectionIndex) override { return Result("UpdatePortNames"); }
    int32_t WriteData(const std::string& txDataHex) override { return Result("WriteData"); }
    int32_t WriteErrorCode(int32_t code) override { return Result("WriteErrorCode"); }
    int32_t WriteInterfaceParams(int32_t baudRate, int32_t timeout) override { return Result("WriteInterfaceParams"); }
    int32_t WriteSerial(uint64_t serial) override { return Result("WriteSerial"); }
    int32_t WriteText(int32_t code, int32_t department, const std::string& text) override { return Result("WriteText"); }
    std::string get_Answer() override { Note("get_Answer"); return {}; }
    std::string get_AnswerHex() override { Note("get_AnswerHex"); return {}; }
    int32_t get_BaudRate() override { return Result("get_BaudRate"); }
    void put_BaudRate(int32_t value) override { Note("put_BaudRate"); }
    double get_BuyTotal() override { Note("get_BuyTotal"); return 0; }
    int32_t get_ByteTimeout() override { return Result("get_ByteTimeout"); }
    void put_ByteTimeout(int32_t value) override { Note("put_ByteTimeout"); }
    bool get_CapBaudRate() override { Note("get_CapBaudRate"); return false; }
    bool get_CapSignalDelay() override { Note("get_CapSignalDelay"); return false; }
    int32_t get_CommandTimeout() override { return Result("get_CommandTimeout"); }
    void put_CommandTimeout(int32_t value) override { Note("put_CommandTimeout"); }
    int32_t get_ConnectionIndex() override { return Result("get_ConnectionIndex"); }
    void put_ConnectionIndex(int32_t value) override { Note("put_ConnectionIndex"); }
    std::string get_ConnectionName() override { Note("get_ConnectionName"); return {}; }
    std::string get_ConnectionText() override { Note("get_ConnectionText"); return {}; }
    std::string get_CPSerial() override { Note("get_CPSerial"); return {}; }
    int32_t get_DayNumber() override { return Result("get_DayNumber"); }
    int32_t get_DeviceOffTime() override { return Result("get_DeviceOffTime"); }
    void put_DeviceOffTime(int32_t value) override { Note("put_DeviceOffTime"); }
    int32_t get_DeviceOnTime() override { return Result("get_DeviceOnTime"); }
    void put_DeviceOnTime(int32_t value) override { Note("put_DeviceOnTime"); }
    std::string get_DeviceSerial() override { Note("get_DeviceSerial"); return {}; }
    std::string get_DeviceVersion() override { Note("get_DeviceVersion"); return {}; }
    std::string get_DocDate() override { Note("get_DocDate"); return {}; }
    double get_DocTotal() override { Note("get_DocTotal"); return 0; }
    int32_t get_DocType() override { return Result("get_DocType"); }
    std::string get_DumpData() override { Note("get_DumpData"); return {}; }
    std::string get_DumpDataHex() override { Note("get_DumpDataHex"); return {}; }
    int32_t get_Flags() override { return Result("get_Flags"); }
    int32_t get_FragmentCode() override { return Result("get_FragmentCode"); }
    std::string get_FragmentText() override { Note("get_FragmentText"); return {}; }
    bool get_IsActivated() override { Note("get_IsActivated"); return false; }
    bool get_IsArcOpened() override { Note("get_IsArcOpened"); return false; }
    bool get_IsDayOpened() override { Note("get_IsDayOpened"); return false; }
    bool get_IsDocOpened() override { Note("get_IsDocOpened"); return false; }
    bool get_IsFailure() override { Note("get_IsFailure"); return false; }
    bool get_IsRepOpened() override { Note("get_IsRepOpened"); return false; }
    bool get_LogEnabled() override { Note("get_LogEnabled"); return false; }
    void put_LogEnabled(bool value) override { Note("put_LogEnabled"); }
    int32_t get_MacNumber() override { return Result("get_MacNumber"); }
    int32_t get_MacValue() override { return Result("get_MacValue"); }
    int32_t get_MaxDumpPage() override { return Result("get_MaxDumpPage"); }
    int32_t get_MinDumpPage() override { return Result("get_MinDumpPage"); }
    int32_t get_PageSize() override { return Result("get_PageSize"); }
    std::string get_PortName() override { Note("get_PortName"); return {}; }
    void put_PortName(const std::string& value) override { Note("put_PortName"); }
    std::string get_PortNames() override { Note("get_PortNames"); return {}; }
    int32_t get_ResultCode() override { return Result("get_ResultCode"); }
    std::string get_ResultDescription() override { Note("get_ResultDescription"); return {}; }
    double get_RetBuyTotal() override { Note("get_RetBuyTotal"); return 0; }
    int32_t get_RetryCount() override { return Result("get_RetryCount"); }
    void put_RetryCount(int32_t value) override { Note("put_RetryCount"); }
    double get_RetSaleTotal() override { Note("get_RetSaleTotal"); return 0; }
    std::string get_RxData() override { Note("get_RxData"); return {}; }
    std::string get_RxDataHex() override { Note("get_RxDataHex"); return {}; }
    double get_SaleTotal() override { Note("get_SaleTotal"); return 0; }
    bool get_SerialOpened() override { Note("get_SerialOpened"); return false; }
    int32_t get_SignalDelay() override { return Result("get_SignalDelay"); }
    void put_SignalDelay(int32_t value) override { Note("put_SignalDelay"); }
    int32_t get_StatisticsCommandsFailed() override { return Result("get_StatisticsCommandsFailed"); }
    int32_t get_StatisticsCommandsSucceeded() override { return Result("get_StatisticsCommandsSucceeded"); }
    int32_t get_StatisticsRetryCount() override { return Result("get_StatisticsRetryCount"); }
    std::string get_TxData() override { Note("get_TxData"); return {}; }
    std::string get_TxDataHex() override { Note("get_TxDataHex"); return {}; }
    bool get_CommandAcknowledged() override { Note("get_CommandAcknowledged"); return false; }
    std::string get_LoadParamsError() override { Note("get_LoadParamsError"); return {}; }
};

}  // namespace tsttest
