// The protocol engine: one EKLZ command in, one framed exchange over the current connection,
// the decoded result code and answer out. It owns the five connections, their settings and the
// exchange statistics. The command operations (one per EKLZ command) sit on top of Send.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/Types.h"
#include "driver/protocol/CrCommandTypes.h"
#include "driver/protocol/CrConnection.h"
#include "driver/protocol/CrStatistics.h"
#include "driver/protocol/CronalTypes.h"
#include "driver/protocol/ThreadPriority.h"

namespace cronal {

// Number of connections the engine owns, in the fixed order: 0 RS-232, 1 LPT I2C,
// 2 RS-232 ISP, 3 FTDI RS-232, 4 FTDI I2C.
constexpr int ConnectionCount = 5;

// Command data (code and parameters) a frame can carry: its length travels in one byte.
constexpr size_t MaxCommandDataLength = 255;

// Answer time-outs (ms): archive initialisation (0x26) takes long, every other command is quick.
constexpr int32_t ArchiveInitTimeout = 100000;
constexpr int32_t AnswerTimeout = 1000;

class TCrDevice {
public:
    // Takes the five connections in the fixed order (tests hand in scripted ones); the first
    // becomes current. Raises Exception when the list is empty or holds an empty pointer.
    explicit TCrDevice(std::vector<ICrConnectionPtr> connections);
    ~TCrDevice();
    TCrDevice(const TCrDevice&) = delete;
    TCrDevice& operator=(const TCrDevice&) = delete;

    // ---- Exchange engine (CrDevice.cpp) ----

    // One complete exchange of the command data; returns the result code, answer data in `answer`.
    // Data longer than MaxCommandDataLength raise EDriverError 110 before anything is sent.
    // Transport failures raise EDriverError, a cancel raises EAbort; neither is counted.
    int32_t Send(const ByteString& data, ByteString& answer, int32_t mode = 0);
    // One exchange as a trial of a device search: as Send, but the frame is written in one attempt
    // and its acknowledgement awaited for ProbeTime at the current settings only, so that a wrong
    // speed or a silent port costs a few byte times instead of the full time-outs and retries.
    // A device that acknowledged has its answer read and re-requested as in Send. Nothing of the
    // settings changes: the next Send waits and retries as configured.
    int32_t Probe(const ByteString& data, ByteString& answer);
    // How long a probe waits for the ACK of a frame of frameLength bytes: the frame, the ACK and a
    // little slack at the baud rate, plus ProbeMargin for the device's turnaround, the latency of a
    // USB adapter and scheduling; never longer than the byte time-out (and at least 1 ms).
    static int32_t ProbeTime(int32_t baudRate, int32_t byteTimeout, size_t frameLength);
    static constexpr int32_t ProbeMargin = 50;     // ms
    static constexpr size_t ProbeSlackBytes = 4;   // the ACK and three byte times more
    // Raises EDriverError with the code and its text when the code is a failure.
    void Check(int32_t code);
    // Pushes the parameters, opens the current connection and puts the device in working mode.
    void Connect();
    void Disconnect();
    // Asks the device for its last answer again (ENQ) and decodes it into RxData and Answer.
    int32_t ReadAnswer();
    void WriteData(const ByteString& data);
    void ReadData(int32_t count);
    void ResetStatistics();
    // Stops a running exchange from another thread (no lock).
    void CancelIO();

    // Decodes an answer frame: returns the result code, the answer data in `answer`. A wrong
    // checksum gives 104, a frame without a result code byte 105; `answer` is then empty.
    static int32_t DecodeAnswer(const ByteString& frame, ByteString& answer);

    const std::vector<ICrConnectionPtr>& Connections() const { return connections_; }
    ICrConnectionPtr Connection() const { return connections_[connectionIndex_]; }
    // The parameter record pushed to the connections (RetryCount below 1 is pushed as 1).
    TConnectionParams GetConnectionParams() const;

    int32_t ConnectionIndex() const { return connectionIndex_; }
    // Closes the current connection; an index outside the list raises
    // "Invalid connection index, %d" and leaves the old (closed) connection current.
    void SetConnectionIndex(int32_t value);
    const std::string& PortName() const { return portName_; }
    // A different name closes the current connection before it is pushed.
    void SetPortName(const std::string& value);
    int32_t BaudRate() const { return baudRate_; }
    void SetBaudRate(int32_t value);
    // Write attempts for a frame and reads for its answer; below 1 makes one attempt.
    int32_t RetryCount() const { return retryCount_; }
    void SetRetryCount(int32_t value);
    int32_t ByteTimeout() const { return byteTimeout_; }
    void SetByteTimeout(int32_t value);
    int32_t SignalDelay() const { return signalDelay_; }
    void SetSignalDelay(int32_t value);
    int32_t CommandTimeout() const { return commandTimeout_; }
    void SetCommandTimeout(int32_t value);
    int32_t DeviceOnTime() const { return deviceOnTime_; }
    void SetDeviceOnTime(int32_t value);
    int32_t DeviceOffTime() const { return deviceOffTime_; }
    void SetDeviceOffTime(int32_t value);

    // Whether the device took the frame of the last exchange: on a serial cable its ACK came, on
    // an I2C cable every byte of the frame's write transaction was acknowledged on the bus. From
    // then on the command is in the device and may have run, whatever became of its answer; a
    // frame never acknowledged (NAKs, silence, no bus device) never reached it. False from the
    // start of each exchange until its frame is taken, and after ClearCommandAcknowledged: the
    // driver object clears it before every method, so a command refused before anything was
    // sent does not show the flag of an earlier one.
    bool CommandAcknowledged() const { return commandAcknowledged_; }
    void ClearCommandAcknowledged() { commandAcknowledged_ = false; }

    const ByteString& TxData() const { return txData_; }
    const ByteString& RxData() const { return rxData_; }
    const ByteString& Answer() const { return answer_; }
    int32_t TextLength() const { return textLength_; }
    const TCrStatistics& Statistics() const { return statistics_; }

    // Replaces the thread-priority control of the exchange (tests hand in a scripted one).
    void SetThreadPriorityControl(std::unique_ptr<TThreadPriority> control);

    // ---- Commands (CrDeviceCommands.cpp) ----
    // Each command checks its arguments (EDriverError 106 before anything is sent), sends one
    // EKLZ command, raises through Check when the device reports a failure, and decodes the
    // answer ("Неверная длина ответа" when it is too short). Integers are taken wide and
    // checked against the width of their field; text is UTF-8 (CP866 on the wire). Dates are
    // "DDMMYYYYhhmm" with the year within the century. Out-parameters are written before the
    // result code is checked; returned records only exist after success.

    // State, identity, activation and service commands.
    TCrStatus1 ReadStatus1();
    TCrStatus2 ReadStatus2();
    void ReadVersion(std::string& version);
    std::string ReadSerial();                  // ten digits, leading zeros kept
    void ReadSerialTxt(std::string& serial);
    void WriteSerial(uint64_t serial);
    std::string ReadCPSerial();                // decimal
    TCrMac ActivateBin(const TCrActivation& activation);
    void ActivateTxt(const TCrActivation& activation, std::string& text);
    TCrText ReadActivation();
    void ReadActivationTxt(std::string& text);
    void InitArchive();
    void CloseArchive();
    void TestArchive(int64_t code);
    void WriteInterfaceParams(int64_t baudRate, int64_t timeout);
    void WriteErrorCode(int64_t code);
    void CancelDocument();
    void SendCommand(const std::string& txDataHex);  // the engine keeps Answer, TxData, RxData

    // Registration of a document.
    void Sale(int64_t department, double quantity, double amount);
    void Buy(int64_t department, double quantity, double amount);
    void RetSale(int64_t department, double quantity, double amount);
    void RetBuy(int64_t department, double quantity, double amount);
    void RegOperation(int64_t code, int64_t department, double quantity, double amount);
    void StornoSale(int64_t department, double quantity, double amount);
    void StornoBuy(int64_t department, double quantity, double amount);
    void StornoRetSale(int64_t department, double quantity, double amount);
    void StornoRetBuy(int64_t department, double quantity, double amount);
    void StornoOperation(int64_t code, int64_t department, double quantity, double amount);
    void Discount(double amount);
    void Charge(double amount);
    void WriteText(int64_t code, int64_t department, const std::string& text);
    TCrMac CloseDocument(const std::string& date, int64_t operatorNumber);
    void CloseDocumentTxt(const std::string& date, int64_t operatorNumber, std::string& text);
    void CloseDay(const std::string& date, int64_t operatorNumber);

    // Reports (dates use the first eight characters, DDMMYYYY). Binary variants return the
    // fragment with its bytes unconverted; text variants store the converted answer.
    TCrText ReadDateReport(int64_t code, const std::string& date1, const std::string& date2);
    void ReadDateReportTxt(int64_t code, const std::string& date1, const std::string& date2, std::string& text);
    TCrText ReadFullDateReport(const std::string& date1, const std::string& date2);
    void ReadFullDateReportTxt(const std::string& date1, const std::string& date2, std::string& text);
    TCrText ReadShortDateReport(const std::string& date1, const std::string& date2);
    void ReadShortDateReportTxt(const std::string& date1, const std::string& date2, std::string& text);
    TCrText ReadDayReport(int64_t code, int64_t day1, int64_t day2);
    void ReadDayReportTxt(int64_t code, int64_t day1, int64_t day2, std::string& text);
    TCrText ReadFullDayReport(int64_t day1, int64_t day2);
    void ReadFullDayReportTxt(int64_t day1, int64_t day2, std::string& text);
    TCrText ReadShortDayReport(int64_t day1, int64_t day2);
    void ReadShortDayReportTxt(int64_t day1, int64_t day2, std::string& text);
    TCrText ReadDateDepartmentReport(int64_t code, const std::string& date1, const std::string& date2,
                                     int64_t department);
    void ReadDateDepartmentReportTxt(int64_t code, const std::string& date1, const std::string& date2,
                                     int64_t department, std::string& text);
    TCrText ReadFullDateDepartmentReport(const std::string& date1, const std::string& date2, int64_t department);
    void ReadFullDateDepartmentReportTxt(const std::string& date1, const std::string& date2, int64_t department,
                                         std::string& text);
    TCrText ReadShortDateDepartmentReport(const std::string& date1, const std::string& date2, int64_t department);
    void ReadShortDateDepartmentReportTxt(const std::string& date1, const std::string& date2, int64_t department,
                                          std::string& text);
    TCrText ReadDayDepartmentReport(int64_t code, int64_t day1, int64_t day2, int64_t department);
    void ReadDayDepartmentReportTxt(int64_t code, int64_t day1, int64_t day2, int64_t department,
                                    std::string& text);
    TCrText ReadFullDayDepartmentReport(int64_t day1, int64_t day2, int64_t department);
    void ReadFullDayDepartmentReportTxt(int64_t day1, int64_t day2, int64_t department, std::string& text);
    TCrText ReadShortDayDepartmentReport(int64_t day1, int64_t day2, int64_t department);
    void ReadShortDayDepartmentReportTxt(int64_t day1, int64_t day2, int64_t department, std::string& text);

    // Day results, control tape, documents, reading on, dump pages.
    TCrText ReadDayResult(int64_t code, int64_t dayNumber);          // raw fragment bytes
    void ReadDayResultTxt(int64_t code, int64_t dayNumber, std::string& text);
    TCrText ReadJournal(int64_t dayNumber);                           // UTF-8 fragment text
    void ReadJournalTxt(int64_t dayNumber, std::string& text);
    TCrText ReadDocument(int64_t macNumber);                          // UTF-8 fragment text
    void ReadDocumentTxt(int64_t macNumber, std::string& text);
    // The next portion of what was requested last, the device's bytes unconverted; the device
    // ends the sequence with error 8.
    void ReadTextLine(ByteString& data);
    // One 512-byte page of the archive memory; `data` receives the answer data even on failure
    // and is cut to the page after success.
    void ReadDump(int64_t pageNumber, ByteString& data);

private:
    int32_t Exchange(TCrCommandRec& record, ByteString& answer);
    void Execute(TCrCommandRec& command);
    void PushParams();
    void RaisePriority();

    // Fixed after construction, so CancelIO may read it from any thread without the lock.
    const std::vector<ICrConnectionPtr> connections_;
    // The settings start from the settings file's defaults.
    std::atomic<int32_t> connectionIndex_ = TSettingsDefaults::ConnectionIndex;
    std::string portName_ = TSettingsDefaults::PortName;
    int32_t baudRate_ = TSettingsDefaults::BaudRate;
    int32_t retryCount_ = TSettingsDefaults::RetryCount;
    int32_t byteTimeout_ = TSettingsDefaults::ByteTimeout;
    int32_t signalDelay_ = TSettingsDefaults::SignalDelay;
    int32_t commandTimeout_ = TSettingsDefaults::CommandTimeout;
    int32_t deviceOnTime_ = TSettingsDefaults::DeviceOnTime;
    int32_t deviceOffTime_ = TSettingsDefaults::DeviceOffTime;
    ByteString txData_;
    ByteString rxData_;
    ByteString answer_;
    bool commandAcknowledged_ = false;
    int32_t textLength_ = 40;
    TCrStatistics statistics_;
    std::recursive_mutex lock_;
    std::unique_ptr<TThreadPriority> priority_;
    bool priorityRefused_ = false;  // raising was refused once: logged, not tried again
};

}  // namespace cronal
