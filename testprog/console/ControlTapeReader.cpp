#include "testprog/console/ControlTapeReader.h"

#include <algorithm>

#include "common/CodePage.h"

namespace cronal::tst {

namespace {

std::string ResultText(ICrDevice& device, int32_t code) {
    return std::to_string(code) + ", " + device.ResultDescription();
}

// "No requested data" is how the device ends a read-out.
bool IsNormalEnd(int32_t code) { return (code & 0x7F) == 8; }

// The result of an exchange that the stop request cut short (the stopper also cancels the exchange
// in progress, CancelIO).
bool CutByStop(int32_t code, const std::atomic<bool>& stop) { return code == -2 && stop; }

// Ends the read-out in the device after a stop. The stopper's cancel may arrive just after the
// exchange it was meant for and cut this one instead; it is sent once more then.
void EndReadOut(ICrDevice& device, TReadResult& result) {
    int32_t r = device.CancelDocument();
    if (r == -2) r = device.CancelDocument();
    device.CheckResult(r);
    result.Stopped = true;
}

// Reads on after a successful request until the device has no more lines or a stop is asked for.
void ReadOn(ICrDevice& device, const TLineSink& sink, const std::atomic<bool>& stop, TReadResult& result) {
    for (;;) {
        ByteString line;
        int32_t r = device.ReadTextLine(line);
        if (CutByStop(r, stop)) {
            EndReadOut(device, result);
            return;
        }
        if (!device.Succeeded(r)) {
            if (!IsNormalEnd(r)) {
                result.LastCode = r;
                result.LastError = ResultText(device, r);
            }
            return;
        }
        if (stop) {
            EndReadOut(device, result);
            return;
        }
        sink(Cp866ToUtf8(line));
        ++result.Lines;
    }
}

// The answer data of the last exchange, from its raw frame: STX, LEN, result code, data, checksum.
ByteString AnswerData(const ByteString& frame) {
    if (frame.size() < 4) return {};
    size_t len = static_cast<unsigned char>(frame[1]);
    if (len < 1 || frame.size() < 2 + len) return {};
    return frame.substr(3, len - 1);
}

}  // namespace

TReadResult ReadControlTape(ICrDevice& device, const TTapeRequest& request, const TLineSink& sink,
                            const std::atomic<bool>& stop) {
    TReadResult result;
    device.CheckResult(device.CancelDocument());
    int32_t first = 0, last = -1;
    switch (request.Mode) {
    case TTapeRequest::AllDays:
        last = static_cast<int32_t>(device.GetStatus2().DayNumber) - 1;
        break;
    case TTapeRequest::OneDay:
        first = last = request.Day;
        break;
    case TTapeRequest::DayRange:
        first = request.FirstDay;
        last = request.LastDay;
        // No day after the device's current one exists yet: a range ends there, whatever it names.
        if (last >= first) last = std::min<int32_t>(last, device.GetStatus2().DayNumber);
        break;
    }
    for (int32_t day = first; day <= last; ++day) {
        if (stop) {
            EndReadOut(device, result);
            break;
        }
        std::string text;
        int32_t r = device.ReadJournalTxt(day, text);
        if (CutByStop(r, stop)) {
            EndReadOut(device, result);
            break;
        }
        if (!device.Succeeded(r)) {
            ++result.DaysRefused;
            result.LastError = ResultText(device, r);
            continue;
        }
        sink(text);
        ++result.Lines;
        ReadOn(device, sink, stop, result);
        if (result.Stopped) break;
    }
    return result;
}

TReadResult ReadDocument(ICrDevice& device, int32_t macNumber, const TLineSink& sink,
                         const std::atomic<bool>& stop) {
    TReadResult result;
    int32_t r = device.ReadDocumentTxt(macNumber);
    if (CutByStop(r, stop)) {
        EndReadOut(device, result);
        return result;
    }
    if (!device.Succeeded(r)) {
        result.LastCode = r;
        result.LastError = ResultText(device, r);
        return result;
    }
    // The request's own answer is the document's first line.
    ByteString first = AnswerData(device.RxData());
    if (!first.empty()) {
        sink(Cp866ToUtf8(first));
        ++result.Lines;
    }
    ReadOn(device, sink, stop, result);
    return result;
}

}  // namespace cronal::tst
