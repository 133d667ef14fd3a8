// A scripted driver object for the client tests: result codes queued per member, the status and
// fragment properties set by the test, read-on lines played back one per ReadTextLine, and the
// event connection point the client subscribes to.
#pragma once

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/testprog/CronalStub.h"

namespace tsttest {

// The driver's success rule: the low 7 bits of the low byte are zero.
inline bool DriverSucceeded(int32_t code) { return (code & 0x7F) == 0; }

// Keeps the sink the client passes to Advise so a test can fire events at it, and Unadvise clears
// it. As with the stub, the reference count only has to balance.
class TFakeConnectionPoint : public cronal::ICronalConnectionPoint {
public:
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    int32_t QueryInterface(const char*, void**) override { return CRONAL_E_NOINTERFACE; }
    // Only one sink is kept; a second Advise replaces the first.
    void Advise(cronal::ICronalEvents* s) override { sink = s; }
    void Unadvise() override { sink = nullptr; }
    cronal::ICronalEvents* sink = nullptr;
    int32_t refs = 1;
};

// Tests fill the queues and fields below, then drive the client. Result sets resultCode and
// resultDescription as the driver would, so get_ResultCode and get_ResultDescription reflect the
// last scripted call.
class TFakeCronal : public TCronalStub {
public:
    // ---- What the test scripts ----
    std::map<std::string, std::deque<int32_t>> codes;  // next result codes per member (default 0)
    // One scripted reply of ReadTextLine: the code to return and the bytes that become
    // FragmentText.
    struct TLine {
        int32_t code;
        std::string bytes;
    };
    std::deque<TLine> lines;                     // played back by ReadTextLine; then code 8
    std::deque<int32_t> flagSequence;            // status-1 flags per ReadStatus1 call (last one repeats)
    std::string resultDescriptionOf = "описание";  // the description every failure gets

    // Properties.
    int32_t resultCode = 0;
    // Set by Result and ReadTextLine: "Ошибок нет" on success, resultDescriptionOf otherwise.
    std::string resultDescription;
    double docTotal = 0;
    std::string docDate = "000000000000";
    // flags holds the status bits decoded by get_DocType and the Is getters; ReadStatus1 replaces
    // it from flagSequence.
    int32_t macNumber = 0, macValue = 0, dayNumber = 0, flags = 0, fragmentCode = 0;
    std::string deviceSerial = "0", cpSerial = "0", deviceVersion, fragmentText, portNames, answer, dumpData;
    double saleTotal = 0, buyTotal = 0, retSaleTotal = 0, retBuyTotal = 0;
    std::string lastTxDataHex, lastDate;
    bool commandAcknowledged = false;  // CommandAcknowledged
    std::string loadParamsError;       // LoadParamsError
    std::string sentFrame;             // TxData: the last frame the driver sent
    // Arguments of the last CloseDocument, RegOperation or SerialSetTimeouts call. Each call
    // replaces them, so a test sees only the latest.
    std::vector<int32_t> lastInts;
    // The connection point is handed out only when this is set, so a test can present a driver
    // without events.
    bool withEvents = false;
    TFakeConnectionPoint connectionPoint;

    // A reference is added before the connection point is handed out, to balance the caller's
    // later Release. Any other interface id, or withEvents false, goes to the stub, which nulls
    // the output and answers CRONAL_E_NOINTERFACE.
    int32_t QueryInterface(const char* iid, void** object) override {
        if (withEvents && std::strcmp(iid, CRONAL_IID_CONNECTIONPOINT) == 0) {
            connectionPoint.AddRef();
            *object = static_cast<cronal::ICronalConnectionPoint*>(&connectionPoint);
            return CRONAL_S_OK;
        }
        return TCronalStub::QueryInterface(iid, object);
    }

    // ---- Results ----
    int32_t Result(const char* name) override {
        // Noted first, so a failing call still appears in calls.
        Note(name);
        int32_t code = 0;
        // Codes are taken one per call in queue order. A member with no queue, or an emptied one,
        // succeeds with 0. For example, codes["ReadStatus1"] = {3, 0x80} makes the first call
        // return 3 and the second return 0.
        auto it = codes.find(name);
        if (it != codes.end() && !it->second.empty()) {
            code = it->second.front();
            it->second.pop_front();
        }
        // A code whose low 7 bits are zero counts as success and is stored and returned as 0: 0x80
        // comes back as 0, while 3 is a failure and comes back as 3.
        resultCode = DriverSucceeded(code) ? 0 : code;
        resultDescription = DriverSucceeded(code) ? "Ошибок нет" : resultDescriptionOf;
        return resultCode;
    }
    // Same rule as Result, so the client's own success checks agree with the codes the fake
    // returns.
    bool Succeeded(int32_t code) override { return DriverSucceeded(code); }
    bool Failed(int32_t code) override { return !DriverSucceeded(code); }
    int32_t get_ResultCode() override { return resultCode; }
    std::string get_ResultDescription() override { return resultDescription; }

    // ---- Commands whose answers the client reads ----
    int32_t ReadStatus1() override {
        // Flags change only on a successful read; a failed call leaves the previous flags. The
        // last entry is never popped, so {0x08, 0x0C} gives 0x08 first and then 0x0C on every
        // later call.
        int32_t code = Result("ReadStatus1");
        if (code == 0 && !flagSequence.empty()) {
            flags = flagSequence.front();
            if (flagSequence.size() > 1) flagSequence.pop_front();
        }
        return code;
    }
    int32_t ReadTextLine() override {
        Note("ReadTextLine");
        // Once the script runs out, each call gives code 8 with empty text. Code 8 has low bits
        // set, so it is reported as a failure with resultDescriptionOf.
        TLine line = lines.empty() ? TLine{8, ""} : lines.front();
        if (!lines.empty()) lines.pop_front();
        // The line's bytes become FragmentText even when its code is a failure.
        fragmentText = line.bytes;
        resultCode = DriverSucceeded(line.code) ? 0 : line.code;
        resultDescription = DriverSucceeded(line.code) ? "Ошибок нет" : resultDescriptionOf;
        return resultCode;
    }
    // Keeps the hex text for the test's checks, then takes the next queued code like any other
    // member.
    int32_t SendCommand(const std::string& hex) override {
        lastTxDataHex = hex;
        return Result("SendCommand");
    }
    int32_t CloseDocument(const std::string& date, int32_t op) override {
        lastDate = date;
        lastInts = {op};
        return Result("CloseDocument");
    }
    int32_t RegOperation(int32_t code, int32_t department, double, double) override {
        lastInts = {code, department};
        return Result("RegOperation");
    }
    int32_t SerialSetTimeouts(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) override {
        lastInts = {a, b, c, d, e};
        return Result("SerialSetTimeouts");
    }
    int32_t SerialRead(int32_t count, std::string& data) override {
        // Filled with count 'r' characters whatever result code the queue gives.
        data = std::string(static_cast<size_t>(count), 'r');
        return Result("SerialRead");
    }

    // ---- Properties ----
    bool get_CommandAcknowledged() override { return commandAcknowledged; }
    std::string get_LoadParamsError() override { return loadParamsError; }
    // Returns only what the test put in sentFrame; SendCommand stores its argument in
    // lastTxDataHex instead.
    std::string get_TxData() override { return sentFrame; }
    double get_DocTotal() override { return docTotal; }
    std::string get_DocDate() override { return docDate; }
    int32_t get_MacNumber() override { return macNumber; }
    int32_t get_MacValue() override { return macValue; }
    std::string get_DeviceSerial() override { return deviceSerial; }
    std::string get_CPSerial() override { return cpSerial; }
    std::string get_DeviceVersion() override { return deviceVersion; }
    int32_t get_Flags() override { return flags; }
    // DocType is the low two bits of flags. Each Is getter below tests one higher bit, from 0x04
    // for the archive up to 0x80 for failure.
    int32_t get_DocType() override { return flags & 3; }
    bool get_IsArcOpened() override { return flags & 0x04; }
    bool get_IsActivated() override { return flags & 0x08; }
    bool get_IsRepOpened() override { return flags & 0x10; }
    bool get_IsDocOpened() override { return flags & 0x20; }
    bool get_IsDayOpened() override { return flags & 0x40; }
    bool get_IsFailure() override { return flags & 0x80; }
    int32_t get_DayNumber() override { return dayNumber; }
    double get_SaleTotal() override { return saleTotal; }
    double get_BuyTotal() override { return buyTotal; }
    double get_RetSaleTotal() override { return retSaleTotal; }
    double get_RetBuyTotal() override { return retBuyTotal; }
    int32_t get_FragmentCode() override { return fragmentCode; }
    std::string get_FragmentText() override { return fragmentText; }
    std::string get_PortNames() override { return portNames; }
    std::string get_Answer() override { return answer; }
    std::string get_DumpData() override { return dumpData; }
};

}  // namespace tsttest
