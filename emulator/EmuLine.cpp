/*
 * Turns the host's byte stream into frames for the device model and schedules its answers as timed
 * chunks, shaping them by the fault plan on the way. Feed collects bytes into a frame, OnFrame
 * checks it and has Run execute it, then queues an ACK and the encoded answer through Schedule;
 * Take releases the chunks whose time has come and applies a speed change once the last byte of
 * its chunk is out. WriteFrame serves the bus path, which has no stream: the same Run and Schedule
 * shape a single answer that waits to be read.
 */
#include "emulator/EmuLine.h"

#include <algorithm>

#include "driver/protocol/CommandNames.h"
#include "driver/protocol/CronalFrame.h"

namespace cronal::emu {

namespace {

std::string ShortHex(const ByteString& data, size_t limit = 40) {
    if (data.size() <= limit) return ToHex(data);
    return ToHex(data.substr(0, limit)) + " ... (" + std::to_string(data.size()) + " bytes)";
}

std::string CodeText(uint8_t code) {
    static const char* digits = "0123456789ABCDEF";
    return std::string{digits[code >> 4], digits[code & 15]} + "h";
}

}  // namespace

TEmuLine::TEmuLine(TEklzDevice& device, TFaultPlan& faults, EmuLogFn log)
    : device_(device), faults_(faults), log_(std::move(log)), lineBaud_(device.BaudRate()) {}

// The device's byte timeout is in tens of milliseconds: a stored 5 gives 50 ms; 0 or below gives
// 200 ms.
std::chrono::milliseconds TEmuLine::ByteTimeout() const {
    int t = device_.State().ByteTimeout;
    return std::chrono::milliseconds(t > 0 ? t * 10 : 200);
}

// A partial frame is dropped only when the next byte comes after the pause; the pause alone
// discards nothing.
void TEmuLine::ByteTimeoutCheck(EmuTime now) {
    if (!rx_.empty() && now - lastRx_ > ByteTimeout()) {
        Log("incomplete frame dropped after a pause: " + ShortHex(rx_));
        rx_.clear();
    }
}

void TEmuLine::Reset() {
    rx_.clear();
    out_.clear();
}

void TEmuLine::Feed(uint8_t byte, EmuTime now) {
    ByteTimeoutCheck(now);
    lastRx_ = now;
    // Outside a frame only STX starts one and ENQ asks for a repeat; any other byte is dropped.
    if (rx_.empty()) {
        if (byte == STX) {
            rx_.push_back(static_cast<char>(byte));
        } else if (byte == ENQ) {
            if (!out_.empty()) {
                Log("ENQ while the answer is on its way: ignored");
            } else if (lastAnswer_.empty()) {
                Log("ENQ with no answer to repeat: ignored");
            } else {
                if (verbose_) Log("ENQ: last answer again");
                // The repeat passes through Schedule again, so pending answer faults apply to it
                // too, and it never changes the line speed.
                Schedule(lastAnswer_, now, 0);
            }
        } else if (verbose_) {
            Log("byte " + ToHex(ByteString(1, static_cast<char>(byte))) + " outside a frame: ignored");
        }
        return;
    }
    rx_.push_back(static_cast<char>(byte));
    // A frame is STX, LEN, LEN data bytes and the checksum, so LEN 2 completes it at 5 bytes; the
    // size check keeps rx_[1] inside the buffer.
    if (rx_.size() >= 2 && rx_.size() == 3u + static_cast<uint8_t>(rx_[1])) {
        ByteString frame;
        frame.swap(rx_);
        OnFrame(frame, now);
    }
}

void TEmuLine::Send(uint8_t byte, EmuTime now) { out_.push_back(TChunk{now, ByteString(1, static_cast<char>(byte)), 0}); }

void TEmuLine::OnFrame(const ByteString& frame, EmuTime now) {
    // A damaged frame is neither executed nor counted.
    if (!TCronalFrame::CheckCRC(frame)) {
        Log("damaged frame " + ShortHex(frame) + ": NAK");
        Send(NAK, now);
        return;
    }
    // A pending answer, or even its ACK, is discarded once a new good frame arrives.
    if (!out_.empty()) {
        Log("a new command arrived before the last answer went out: that answer is dropped");
        out_.clear();
    }
    auto answer = Run(frame);
    // Run yields nothing only for a nak fault, so the frame was executed nowhere.
    if (!answer) {
        Send(NAK, now);
        return;
    }
    EmuTime ackAt = now;
    if (faults_.AckDelayFrames > 0) {
        --faults_.AckDelayFrames;
        ackAt += std::chrono::milliseconds(faults_.AckDelayMs);
        Log("fault: ACK delayed by " + std::to_string(faults_.AckDelayMs) + " ms");
    }
    Send(ACK, ackAt);
    ByteString encoded = Encode(*answer);
    // Kept before Schedule works on its own copy, so ENQ repeats the intact answer even when a
    // fault damaged or dropped the one sent.
    lastAnswer_ = encoded;
    // The answer waits out the device's busy time but never goes before its own ACK.
    Schedule(encoded, std::max(ackAt, now + std::chrono::milliseconds(answer->BusyMs)), answer->NewBaud);
}

std::optional<TDeviceAnswer> TEmuLine::Run(const ByteString& frame) {
    // The data is the LEN bytes after STX and LEN; a frame with LEN 0 is counted nowhere and
    // logged as code 00.
    ByteString data = frame.substr(2, static_cast<uint8_t>(frame[1]));
    uint8_t code = data.empty() ? 0 : static_cast<uint8_t>(data[0]);
    // Counted before the nak fault is applied, so NAKed good frames still show in the counters.
    if (!data.empty()) ++counts_[code];
    if (faults_.NakFrames > 0) {
        --faults_.NakFrames;
        Log("fault: NAK for the good frame of " + CodeText(code) + " (" + std::to_string(faults_.NakFrames) +
            " more to come)");
        return std::nullopt;
    }
    // The forced code is consumed by this one command.
    if (faults_.ErrorCode >= 0) {
        device_.ForceNextCode(static_cast<uint8_t>(faults_.ErrorCode));
        Log("fault: the answer to " + CodeText(code) + " carries code " + std::to_string(faults_.ErrorCode));
        faults_.ErrorCode = -1;
    }
    TDeviceAnswer answer = device_.Execute(data);
    if (verbose_) {
        auto rc = static_cast<uint8_t>(answer.Data[0]);
        std::string line = CodeText(code) + " " + CommandNameText(code) + ": " + ShortHex(data) + " -> " +
                           ShortHex(answer.Data) + " [" + std::to_string(rc) + "]";
        // Codes with the high bit set and 2A have their answer bytes after the result code shown
        // as text as well.
        if ((code & 0x80 || code == 0x2A) && answer.Data.size() > 1) {
            // Text answers are shown as text too.
            std::string text = Cp866ToUtf8(answer.Data.substr(1));
            for (char& c : text)
                if (c == '\r' || c == '\n') c = ' ';
            line += " \"" + text + "\"";
        }
        Log(line);
    }
    return answer;
}

ByteString TEmuLine::Encode(const TDeviceAnswer& answer) const {
    if (!answer.DumpPage) return TCronalFrame::Encode(answer.Data);
    // A dump page: LEN covers the result code only; the 512 page bytes follow, and the checksum covers
    // everything from LEN to the last page byte.
    ByteString body = ByteString(1, '\x01') + answer.Data;
    return ByteString(1, static_cast<char>(STX)) + body + ByteString(1, static_cast<char>(TCronalFrame::GetCRC(body)));
}

void TEmuLine::Schedule(ByteString frame, EmuTime due, int newBaud) {
    // A dropped answer still switches the speed at once, since no chunk remains to carry the
    // change.
    if (faults_.DropAnswers > 0) {
        --faults_.DropAnswers;
        Log("fault: answer dropped: " + ShortHex(frame));
        if (newBaud) {
            lineBaud_ = newBaud;
            Log("line speed now " + std::to_string(newBaud));
        }
        return;
    }
    if (faults_.DelayAnswers > 0) {
        --faults_.DelayAnswers;
        due += std::chrono::milliseconds(faults_.DelayMs);
        Log("fault: answer delayed by " + std::to_string(faults_.DelayMs) + " ms");
    }
    if (faults_.BadCrcAnswers > 0) {
        --faults_.BadCrcAnswers;
        // Inverting the last byte, the checksum, always makes it wrong.
        frame.back() = static_cast<char>(static_cast<uint8_t>(frame.back()) ^ 0xFF);
        Log("fault: answer checksum damaged");
    }
    ByteString noise;
    if (faults_.NoiseAnswers > 0) {
        --faults_.NoiseAnswers;
        for (int i = 0; i < faults_.NoiseBytes; ++i) {
            // Advances the seed and takes its top byte, so the noise is the same on every run.
            noiseSeed_ = noiseSeed_ * 6364136223846793005ull + 1442695040888963407ull;
            auto b = static_cast<uint8_t>(noiseSeed_ >> 56);
            // Control bytes are altered so that noise cannot pose as a frame start, repeat request
            // or handshake.
            if (b == STX || b == ENQ || b == ACK || b == NAK) b ^= 0x80;
            noise.push_back(static_cast<char>(b));
        }
        Log("fault: " + std::to_string(noise.size()) + " noise bytes before the answer: " + ToHex(noise));
    }
    if (faults_.StallAnswers > 0) {
        --faults_.StallAnswers;
        // At least the last byte is always held back: an 8-byte answer with stall:20 sends 7 bytes
        // first.
        size_t cut = std::min<size_t>(static_cast<size_t>(faults_.StallAfter), frame.size() - 1);
        ByteString rest = frame.substr(cut);
        if (faults_.StallMs >= 0) {
            Log("fault: answer stalls after " + std::to_string(cut) + " bytes for " + std::to_string(faults_.StallMs) +
                " ms");
            // The noise goes out with the first part; the speed change rides on the second part,
            // so it happens only after the whole answer is sent.
            out_.push_back(TChunk{due, noise + frame.substr(0, cut), 0});
            out_.push_back(TChunk{due + std::chrono::milliseconds(faults_.StallMs), rest, newBaud});
        } else {
            Log("fault: answer stalls after " + std::to_string(cut) + " bytes; the rest is never sent");
            // With no later part the first part carries the speed change.
            out_.push_back(TChunk{due, noise + frame.substr(0, cut), newBaud});
        }
        return;
    }
    out_.push_back(TChunk{due, noise + frame, newBaud});
}

ByteString TEmuLine::Take(EmuTime now, size_t max) {
    ByteString taken;
    // Chunks go out strictly in queue order; one not yet due holds back all behind it.
    while (!out_.empty() && out_.front().Due <= now && taken.size() < max) {
        TChunk& c = out_.front();
        size_t n = std::min(max - taken.size(), c.Bytes.size());
        taken += c.Bytes.substr(0, n);
        c.Bytes.erase(0, n);
        if (c.Bytes.empty()) {
            // The speed changes only when a chunk's last byte is taken, so the answer itself still
            // goes out at the old speed.
            if (c.NewBaud) {
                lineBaud_ = c.NewBaud;
                Log("line speed now " + std::to_string(c.NewBaud));
            }
            out_.pop_front();
        }
    }
    return taken;
}

std::optional<EmuTime> TEmuLine::NextDue() const {
    if (out_.empty()) return std::nullopt;
    return out_.front().Due;
}

void TEmuLine::WriteFrame(const ByteString& frame, EmuTime now) {
    // A bus write must hold exactly one whole frame with a good checksum; anything else is dropped
    // without any reply.
    if (frame.size() < 3 || static_cast<uint8_t>(frame[0]) != STX ||
        frame.size() != 3u + static_cast<uint8_t>(frame[1]) || !TCronalFrame::CheckCRC(frame)) {
        Log("damaged frame written on the bus: " + ShortHex(frame) + ": ignored");
        return;
    }
    auto answer = Run(frame);
    if (!answer) return;
    ByteString encoded = Encode(*answer);
    lastAnswer_ = encoded;
    readyAt_ = now + std::chrono::milliseconds(answer->BusyMs);
    // On the bus the speed change is applied at once rather than after the answer goes out.
    if (answer->NewBaud) lineBaud_ = answer->NewBaud;
    // The bus has no byte stream to schedule on: the faults shape the answer that waits to be read.
    out_.clear();
    // Schedule runs on an emptied queue, so the first chunk afterwards is this answer, after any
    // delay fault, prefixed by any noise and cut by any stall.
    Schedule(encoded, readyAt_, 0);
    // Only the first part of a stalled answer is there to read; a dropped answer leaves nothing.
    readBuffer_.clear();
    if (!out_.empty()) {
        // A delay fault thus moves the time the answer becomes ready.
        readyAt_ = out_.front().Due;
        readBuffer_ = out_.front().Bytes;
    }
    out_.clear();
}

}  // namespace cronal::emu
