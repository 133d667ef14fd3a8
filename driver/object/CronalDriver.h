// The worker behind the automation object: it owns the protocol engine, runs the commands,
// keeps the last results in the fields the properties read, and turns every failure of a
// method into a result code and a description:
//   EDriverError -> its code and message; a cancel (EAbort) -> -2; anything else -> -100 and
//   the exception's message; each logged at error level. Success gives 0 and "Ошибок нет".
// Property accessors and the connection information by index let their exceptions pass.
// Integer arguments go to the engine as the host gave them: the engine checks each against the
// field it travels in (a byte, 16 bits) and refuses what does not fit with 106 naming it, so that
// no value is ever sent cut to its low bits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Types.h"
#include "driver/object/DeviceParams.h"
#include "driver/protocol/CrDevice.h"

namespace cronal {

class ISerialPort;

// The last results of the commands, read by the properties of the same names.
struct TDriverFields {
    int32_t ResultCode = 0;
    std::string ResultDescription;
    int32_t MacNumber = 0;
    int32_t MacValue = 0;
    std::string DocDate;
    ByteString DumpData;
    int32_t DayNumber = 0;
    double DocTotal = 0;
    std::string DeviceSerial;
    int32_t Flags = 0;
    int32_t DocType = 0;
    bool IsArcOpened = false;
    bool IsActivated = false;
    bool IsRepOpened = false;
    bool IsDocOpened = false;
    bool IsDayOpened = false;
    bool IsFailure = false;
    double SaleTotal = 0;
    double BuyTotal = 0;
    double RetSaleTotal = 0;
    double RetBuyTotal = 0;
    std::string FragmentText;  // text, or the device's bytes for reports, day results, read-on
    int32_t FragmentCode = 0;
    std::string DeviceVersion;
    std::string PortNames;
    std::string CPSerial;
    int32_t MinDumpPage = 0;
    int32_t MaxDumpPage = 65535;
    std::string ConnectionName;
    std::string ConnectionText;
    // Why the last reading of the settings file (at creation or by LoadParams) was not applied in
    // full, in the user's words naming the file, the element and its value; empty when it was, or
    // when there is no file.
    std::string LoadParamsError;
};

class TCronalDriver {
public:
    static constexpr int32_t PageSize = 512;
    static constexpr int32_t FindAllPorts = 1;        // FindDevice: every port name of a connection
    static constexpr int32_t FindAllConnections = 2;  // FindDevice: every connection

    // The engine over the five connections of this build, then the settings file.
    TCronalDriver();
    // The engine over the given connections (tests hand in their own), then the settings file.
    explicit TCronalDriver(std::vector<ICrConnectionPtr> connections);
    ~TCronalDriver();
    TCronalDriver(const TCronalDriver&) = delete;
    TCronalDriver& operator=(const TCronalDriver&) = delete;

    TCrDevice& Device() { return *device_; }
    const TDriverFields& Fields() const { return fields_; }

    // Runs an operation under the result pattern above and returns the result code.
    int32_t Run(const std::function<void()>& operation);
    // ResultCode 0, ResultDescription "Ошибок нет"; returns 0.
    int32_t ClearResult();

    // ---- Commands and connection operations: each returns its result code ----
    int32_t ActivateBin(const std::string& date, uint64_t ecrSerial, uint64_t ecrTaxID, uint64_t ecrRegID,
                        int32_t dayNumber, int32_t textLength, const std::string& ecrName);
    int32_t ActivateTxt(const std::string& date, uint64_t ecrSerial, uint64_t ecrTaxID, uint64_t ecrRegID,
                        int32_t dayNumber, int32_t textLength, const std::string& ecrName);
    int32_t Buy(int32_t department, double quantity, double amount);
    int32_t CancelDocument();
    int32_t Charge(double amount);
    int32_t CloseArchive();
    int32_t CloseDay(const std::string& date, int32_t operatorNumber);
    int32_t CloseDocument(const std::string& date, int32_t operatorNumber);
    int32_t CloseDocumentTxt(const std::string& date, int32_t operatorNumber);
    int32_t Connect();
    int32_t ConnectionCancelIO();
    int32_t ConnectionClose();
    int32_t ConnectionOpen();
    int32_t ConnectionReset();
    int32_t ConnectionsReset();
    int32_t Disconnect();
    int32_t Discount(double amount);
    int32_t FindDevice(int32_t findParams);
    int32_t GetConnectionParams(int32_t index);
    int32_t InitArchive();
    int32_t LoadParams();
    int32_t QueryPortNames(int32_t connectionIndex);
    int32_t ReadActivation();
    int32_t ReadActivationTxt();
    int32_t ReadAnswer();
    int32_t ReadCPSerial();
    int32_t ReadData(int32_t count);
    int32_t ReadDateDepartmentReport(int32_t code, const std::string& date1, const std::string& date2,
                                     int32_t department);
    int32_t ReadDateDepartmentReportTxt(int32_t code, const std::string& date1, const std::string& date2,
                                        int32_t department);
    int32_t ReadDateReport(int32_t code, const std::string& date1, const std::string& date2);
    int32_t ReadDateReportTxt(int32_t code, const std::string& date1, const std::string& date2);
    int32_t ReadDayDepartmentReport(int32_t code, int32_t day1, int32_t day2, int32_t department);
    int32_t ReadDayDepartmentReportTxt(int32_t code, int32_t day1, int32_t day2, int32_t department);
    int32_t ReadDayReport(int32_t code, int32_t day1, int32_t day2);
    int32_t ReadDayReportTxt(int32_t code, int32_t day1, int32_t day2);
    int32_t ReadDayResult(int32_t code, int32_t dayNumber);
    int32_t ReadDayResultTxt(int32_t code, int32_t dayNumber);
    int32_t ReadDocument(int32_t macNumber);
    int32_t ReadDocumentTxt(int32_t macNumber);
    int32_t ReadDump(int32_t pageNumber);
    int32_t ReadFullDateDepartmentReport(const std::string& date1, const std::string& date2, int32_t department);
    int32_t ReadFullDateDepartmentReportTxt(const std::string& date1, const std::string& date2, int32_t department);
    int32_t ReadFullDateReport(const std::string& date1, const std::string& date2);
    int32_t ReadFullDateReportTxt(const std::string& date1, const std::string& date2);
    int32_t ReadFullDayDepartmentReport(int32_t day1, int32_t day2, int32_t department);
    int32_t ReadFullDayDepartmentReportTxt(int32_t day1, int32_t day2, int32_t department);
    int32_t ReadFullDayReport(int32_t day1, int32_t day2);
    int32_t ReadFullDayReportTxt(int32_t day1, int32_t day2);
    int32_t ReadJournal(int32_t dayNumber);
    int32_t ReadJournalTxt(int32_t dayNumber);
    int32_t ReadSerial();
    int32_t ReadSerialTxt();
    int32_t ReadShortDateDepartmentReport(const std::string& date1, const std::string& date2, int32_t department);
    int32_t ReadShortDateDepartmentReportTxt(const std::string& date1, const std::string& date2, int32_t department);
    int32_t ReadShortDateReport(const std::string& date1, const std::string& date2);
    int32_t ReadShortDateReportTxt(const std::string& date1, const std::string& date2);
    int32_t ReadShortDayDepartmentReport(int32_t day1, int32_t day2, int32_t department);
    int32_t ReadShortDayDepartmentReportTxt(int32_t day1, int32_t day2, int32_t department);
    int32_t ReadShortDayReport(int32_t day1, int32_t day2);
    int32_t ReadShortDayReportTxt(int32_t day1, int32_t day2);
    int32_t ReadStatus1();
    int32_t ReadStatus2();
    int32_t ReadTextLine();
    int32_t ReadVersion();
    int32_t RegOperation(int32_t code, int32_t department, double quantity, double amount);
    int32_t ResetStatistics();
    int32_t RetBuy(int32_t department, double quantity, double amount);
    int32_t RetSale(int32_t department, double quantity, double amount);
    int32_t Sale(int32_t department, double quantity, double amount);
    int32_t SaveParams();
    int32_t SendCommand(const std::string& txDataHex);
    int32_t SerialClose();
    int32_t SerialFlush();
    int32_t SerialOpen();
    int32_t SerialPurge();
    int32_t SerialRead(int32_t count, ByteString& data);
    int32_t SerialReadDTR(bool& state);
    int32_t SerialReadRTS(bool& state);
    int32_t SerialReset();
    int32_t SerialSetTimeouts(int32_t readIntervalTimeout, int32_t readTotalTimeoutMultiplier,
                              int32_t readTotalTimeoutConstant, int32_t writeTotalTimeoutMultiplier,
                              int32_t writeTotalTimeoutConstant);
    int32_t SerialWrite(const ByteString& data);
    int32_t SerialWriteDTR(bool state);
    int32_t SerialWriteRTS(bool state);
    int32_t SetDefaults();
    int32_t SetDeviceMode(int32_t mode);
    int32_t SetPowerMode(int32_t mode);
    int32_t StornoBuy(int32_t department, double quantity, double amount);
    int32_t StornoOperation(int32_t code, int32_t department, double quantity, double amount);
    int32_t StornoRetBuy(int32_t department, double quantity, double amount);
    int32_t StornoRetSale(int32_t department, double quantity, double amount);
    int32_t StornoSale(int32_t department, double quantity, double amount);
    int32_t TestArchive(int32_t code);
    int32_t UpdatePortNames(int32_t connectionIndex);
    int32_t WriteData(const std::string& txDataHex);
    int32_t WriteErrorCode(int32_t code);
    int32_t WriteInterfaceParams(int32_t baudRate, int32_t timeout);
    int32_t WriteSerial(uint64_t serial);
    int32_t WriteText(int32_t code, int32_t department, const std::string& text);

    // ---- Without the result pattern: failures raise ----
    // CancelIO on the current connection without any lock.
    void CancelIO();
    std::string GetConnectionNames();              // each name followed by CR LF
    int32_t GetInterfaceType(int32_t connectionIndex);
    std::shared_ptr<ISerialPort> GetSerialPort();  // "Invalid connection type" on I2C
    bool SerialOpened();
    bool CapBaudRate();
    bool CapSignalDelay();

    // The log file's switch; switching it on writes the banner.
    bool LogEnabled() const;
    void SetLogEnabled(bool value);

    // The settings as a parameter set: what SaveParams writes (checked setters raise).
    TDeviceParams CurrentParams() const;

private:
    ICrConnectionPtr ConnectionAt(int32_t index) const;
    // Reads the settings file and applies it to the engine; failures are logged and kept in
    // LoadParamsError.
    void ApplySettingsFile();
    void SetResult(int32_t code, const std::string& description);

    // Device search.
    struct TSavedSettings;
    TSavedSettings SaveSettings() const;
    void RestoreSettings(const TSavedSettings& saved);
    bool Trial();
    bool TryRates();
    bool VisitConnection(int32_t findParams);

    std::unique_ptr<TCrDevice> device_;
    TDriverFields fields_;
};

}  // namespace cronal
