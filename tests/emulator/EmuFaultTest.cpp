// Fault injection: each fault does what it says, to exactly the frames or answers asked for, and is
// reported in the log; the frame counters; the control commands; the power and mode lines.
#include "EmuTestUtil.h"

#include <mutex>

using namespace emutest;
using cronal::emu::TEklzDevice;

namespace {

// A well-formed status request as Frame would build it: STX, LEN 02, data 07 01, and the checksum
// 02 ^ 07 ^ 01 = 04.
const ByteString kStatus = H("02 02 07 01 04");
// The answer frame a fresh rig gives to kStatus, without the leading ACK; it is kept as Hex text
// so that the tests can compare it directly with Hex output and append it to "06 ".
const std::string kStatusFrame = "02 15 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 23 45 67 00 15";

// Adds capture of the emulator's log to TRig, so that tests can check that each fault is reported
// as often as it fired.
struct TFaultRig : TRig {
    explicit TFaultRig(cronal::emu::TEklzConfig config = Config()) : TRig(config) {
        // The sink appends under the same mutex that LogCount takes, so appending a line and
        // counting lines never overlap.
        emu.SetLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(logMutex);
            log.push_back(line);
        });
    }
    // AddFault returns false when it accepts a spec (the refusal test expects true for bad specs),
    // so the assertion stops the test at a spec that was refused and prints that spec.
    void Fault(const std::string& faultText) { ASSERT_FALSE(emu.AddFault(faultText)) << faultText; }
    size_t LogCount(const std::string& part) {
        std::lock_guard<std::mutex> lock(logMutex);
        size_t n = 0;
        // This counts lines that contain part, not occurrences: a line that names the text twice
        // still adds 1, because the bool adds as 0 or 1.
        for (const auto& l : log) n += l.find(part) != std::string::npos;
        return n;
    }
    std::mutex logMutex;
    std::vector<std::string> log;
};

TEST(EmuFault, NakTheNextFramesWithoutRunningThem) {
    TFaultRig rig;
    ASSERT_EQ(rig.Rc(ActivationCommand()), 0);
    rig.Fault("nak:2");
    const ByteString sale = Frame(H("10 01 00 00 10 00 00 00 00 01 00"));
    // The frame's checksum is 05 where 04 is due, so the line layer NAKs it itself; the fault's
    // two NAKs are still waiting for the good frames after it.
    EXPECT_EQ(Hex(rig.Raw(H("02 02 07 01 05"))), "15") << "a damaged frame does not use up the fault";
    EXPECT_EQ(Hex(rig.Raw(sale)), "15");
    EXPECT_EQ(Hex(rig.Raw(sale)), "15");
    // The third good frame gets past the spent fault, runs, and gets its ACK and answer.
    EXPECT_EQ(Hex(rig.Raw(sale)), "06 02 01 00 01");
    // The counter also counts the two frames that were NAKed by the fault, which arrived intact
    // but did not run.
    EXPECT_EQ(rig.emu.FramesReceived(0x10), 3u);
    EXPECT_EQ(Hex(rig.Cmd("07 01").substr(1, 5)), "00 00 00 01 00") << "registered once";
    EXPECT_EQ(rig.LogCount("fault: NAK"), 2u);
}

TEST(EmuFault, DamagedChecksumOnlyOnTheNextAnswerAndEnqGetsItRight) {
    TFaultRig rig;
    rig.Fault("bad-crc");
    ByteString out = rig.Raw(kStatus);
    ByteString good = H(kStatusFrame);
    // The one extra byte is the ACK in front of the answer frame.
    ASSERT_EQ(out.size(), 1 + good.size());
    // Everything up to the checksum matches the clean answer; only the last byte differs.
    EXPECT_EQ(Hex(out.substr(0, out.size() - 1)), Hex(H("06") + good.substr(0, good.size() - 1)));
    EXPECT_NE(out.back(), good.back());
    // ENQ repeats the stored answer with its correct checksum and no ACK, so the damage was
    // applied only to the bytes that were sent.
    EXPECT_EQ(Hex(rig.Raw(H("05"))), kStatusFrame);
    EXPECT_EQ(Hex(rig.Raw(kStatus)), "06 " + kStatusFrame);
    // ENQ is not a frame, so only the two real status requests are counted.
    EXPECT_EQ(rig.emu.FramesReceived(0x07), 2u);
    EXPECT_EQ(rig.LogCount("fault: answer checksum damaged"), 1u);
}

TEST(EmuFault, NoiseBeforeStxOfTheNextAnswers) {
    TFaultRig rig;
    // Three noise bytes in front of each of the next two answers.
    rig.Fault("noise:3:2");
    for (int i = 0; i < 2; ++i) {
        ByteString out = rig.Raw(kStatus);
        // ACK, then 3 noise bytes, then the whole answer frame.
        ASSERT_EQ(out.size(), 1 + 3 + H(kStatusFrame).size());
        EXPECT_EQ(out[0], '\x06');
        // The noise never contains STX, ENQ, ACK or NAK, so it cannot look like a frame start or a
        // line control byte.
        for (char c : out.substr(1, 3)) EXPECT_EQ(ByteString("\x02\x05\x06\x15").find(c), std::string::npos) << Hex(out);
        EXPECT_EQ(Hex(out.substr(4)), kStatusFrame);
    }
    EXPECT_EQ(Hex(rig.Raw(kStatus)), "06 " + kStatusFrame) << "the third is clean";
    // One log line for each answer that received noise.
    EXPECT_EQ(rig.LogCount("noise bytes"), 2u);
}

TEST(EmuFault, DroppedAnswerAfterTheCommandRan) {
    TFaultRig rig;
    ASSERT_EQ(rig.Rc(ActivationCommand()), 0);
    ASSERT_EQ(rig.Rc("10 01 00 00 10 00 00 00 00 01 00"), 0);
    rig.Fault("drop");
    // The command ran, but only its ACK reaches the line.
    EXPECT_EQ(Hex(rig.Raw(Frame(H("19 10 03 01 12 00 01")))), "06") << "ACK only";
    // Ten seconds pass to show that the answer was dropped and not just held back.
    rig.clock.Advance(10s);
    EXPECT_EQ(rig.emu.Take(), "");
    // The status answer shows the effect of the command that had no answer.
    EXPECT_EQ(Hex(rig.Cmd("07 01").substr(11, 4)), "00 00 00 02") << "the document was closed";
    EXPECT_EQ(rig.emu.FramesReceived(0x19), 1u);
    EXPECT_EQ(rig.LogCount("fault: answer dropped"), 1u);
}

TEST(EmuFault, DelayedAnswer) {
    TFaultRig rig;
    rig.Fault("delay:300");
    EXPECT_EQ(Hex(rig.Raw(kStatus)), "06");
    // One millisecond short of the delay nothing has come; at exactly 300 ms the frame is taken.
    rig.clock.Advance(299ms);
    EXPECT_EQ(rig.emu.Take(), "");
    rig.clock.Advance(1ms);
    EXPECT_EQ(Hex(rig.emu.Take()), kStatusFrame);
    EXPECT_EQ(Hex(rig.Raw(kStatus)), "06 " + kStatusFrame) << "only one answer delayed";
}

TEST(EmuFault, DelayedAcknowledgementHoldsTheAnswerBackToo) {
    TFaultRig rig;
    rig.Fault("ack-delay:80:2");
    for (int i = 0; i < 2; ++i) {
        // With the ACK held back, Raw returns nothing at all, not even the ACK.
        EXPECT_EQ(rig.Raw(kStatus), "") << "nothing before the ACK is due";
        rig.clock.Advance(79ms);
        EXPECT_EQ(rig.emu.Take(), "");
        rig.clock.Advance(1ms);
        EXPECT_EQ(Hex(rig.emu.Take()), "06 " + kStatusFrame) << "the ACK, then the answer behind it";
    }
    EXPECT_EQ(Hex(rig.Raw(kStatus)), "06 " + kStatusFrame) << "the third frame is acknowledged at once";
    EXPECT_EQ(rig.LogCount("fault: ACK delayed by 80 ms"), 2u);
}

TEST(EmuFault, StallInTheMiddleOfAnAnswer) {
    TFaultRig rig;
    rig.Fault("stall:5");
    // The 14 hex characters are the first 5 bytes of the answer frame, behind the ACK.
    EXPECT_EQ(Hex(rig.Raw(kStatus)), "06 " + kStatusFrame.substr(0, 14));
    // With no second number the stall never ends, even after an hour.
    rig.clock.Advance(1h);
    EXPECT_EQ(rig.emu.Take(), "") << "the rest never comes";

    // The second number sets how long the stall lasts in ms.
    rig.Fault("stall:5:200");
    EXPECT_EQ(Hex(rig.Raw(kStatus)), "06 " + kStatusFrame.substr(0, 14));
    rig.clock.Advance(199ms);
    EXPECT_EQ(rig.emu.Take(), "");
    rig.clock.Advance(1ms);
    // substr(15) skips the blank after the 14 characters that were already sent, which leaves the
    // rest of the frame.
    EXPECT_EQ(Hex(rig.emu.Take()), kStatusFrame.substr(15));
    EXPECT_EQ(rig.LogCount("stalls after 5 bytes"), 2u);
}

TEST(EmuFault, ErrorCodeForTheNextAnswer) {
    TFaultRig rig;
    rig.Fault("error:0x82");
    // The answer is cut down to the code alone: LEN 01, code 82, checksum 01 ^ 82 = 83.
    EXPECT_EQ(Hex(rig.Raw(kStatus)), "06 02 01 82 83");
    EXPECT_EQ(Hex(rig.Raw(kStatus)), "06 " + kStatusFrame);
    // The log gives the code in decimal: 0x82 is 130.
    EXPECT_EQ(rig.LogCount("carries code 130"), 1u);
}

TEST(EmuFault, FaultsCombineOnOneAnswer) {
    TFaultRig rig;
    rig.Fault("delay:50");
    rig.Fault("noise:2");
    // Both faults act on the same answer: it is delayed first, and the noise comes with it when it
    // is sent.
    EXPECT_EQ(Hex(rig.Raw(kStatus)), "06");
    rig.clock.Advance(50ms);
    ByteString out = rig.emu.Take();
    EXPECT_EQ(out.size(), 2 + H(kStatusFrame).size());
    EXPECT_EQ(Hex(out.substr(2)), kStatusFrame);
    // Each fault was one-shot, and one answer used up both of them.
    EXPECT_FALSE(rig.emu.Faults().Any());
}

TEST(EmuFault, SpecsThatAreNotUnderstoodAreRefused) {
    TFaultRig rig;
    // Each spec lacks a number, has one too many or has a value out of range, or is unknown.
    for (const char* faultText : {"nak", "nak:x", "nak:1:2", "bogus", "stall", "error:300", "noise:0", "delay", "drop:-1", "ack-delay"})
        EXPECT_TRUE(rig.emu.AddFault(faultText)) << faultText;
    // A refused spec leaves nothing pending behind it.
    EXPECT_FALSE(rig.emu.Faults().Any());
    rig.Fault("nak:3");
    // clear removes the pending nak:3, so the next frame is answered normally.
    rig.Fault("clear");
    EXPECT_EQ(Hex(rig.Raw(kStatus)), "06 " + kStatusFrame);
}

TEST(EmuFault, ControlCommands) {
    TFaultRig rig;
    // An accepted fault is confirmed by echoing its spec after OK.
    EXPECT_EQ(rig.emu.Control("fault nak:1"), "OK nak:1");
    // rfind with position 0 checks that the reply starts with ERR.
    EXPECT_EQ(rig.emu.Control("fault nonsense").rfind("ERR", 0), 0u);
    EXPECT_EQ(Hex(rig.Raw(kStatus)), "15");
    // The single NAK was used up by the previous frame.
    EXPECT_EQ(rig.emu.Control("faults"), "OK none");
    rig.Raw(kStatus);
    rig.Raw(H("02 01 2A 2B"));
    // Counters list only codes that were received, in hex: 07 twice (the NAKed frame and the one
    // after it) and 2A once.
    EXPECT_EQ(rig.emu.Control("counters"), "OK 07=2 2A=1");
    EXPECT_EQ(rig.emu.Control("counter 07"), "OK 2");
    EXPECT_EQ(rig.emu.Control("counter 10"), "OK 0");
    EXPECT_EQ(rig.emu.Control("counters reset"), "OK");
    // After a reset there are no codes left to list, so the reply is a bare OK.
    EXPECT_EQ(rig.emu.Control("counters"), "OK");
    EXPECT_EQ(rig.emu.Control("status"), "OK flags=00 day=0 kpk=0 baud=9600 power=on mode=work map=B");
    EXPECT_EQ(rig.emu.Control("failure on"), "OK");
    // failure on shows up as bit 0x80 in the flags byte of the status answer.
    EXPECT_EQ(rig.Flags(), 0x80);
    EXPECT_EQ(rig.emu.Control("failure off"), "OK");
    EXPECT_EQ(rig.emu.Control("save").rfind("ERR", 0), 0u) << "no state file here";
    EXPECT_EQ(rig.emu.Control("launch rockets").rfind("ERR", 0), 0u);

    EXPECT_EQ(rig.emu.Control("mode prog"), "OK");
    EXPECT_EQ(rig.emu.Control("power off"), "OK");
    // With the power off, a complete frame gets no reply at all.
    EXPECT_EQ(rig.Raw(kStatus), "") << "no power";
    // Raising DTR brings the power back, and the mode that was set while the power was off is
    // kept.
    EXPECT_EQ(rig.emu.Control("dtr 1"), "OK");
    EXPECT_EQ(rig.emu.Control("status"), "OK flags=00 day=0 kpk=0 baud=9600 power=on mode=prog map=B");
    EXPECT_EQ(rig.LogCount("power lost"), 1u);
    EXPECT_EQ(rig.LogCount("power on, programming mode"), 1u);
}

TEST(EmuFault, PowerLossForgetsAHalfReceivedFrameAndTheAnswerOnItsWay) {
    TFaultRig rig;
    rig.Fault("delay:100");
    EXPECT_EQ(Hex(rig.Raw(kStatus)), "06");
    // Half a frame is left waiting in the receiver.
    EXPECT_EQ(rig.Raw(H("02 02")), "");
    rig.emu.SetPowerLine(false);
    rig.emu.SetPowerLine(true);
    // 200 ms is well past the 100 ms delay, so a surviving answer would have come out by now.
    rig.clock.Advance(200ms);
    EXPECT_EQ(rig.emu.Take(), "") << "the delayed answer died with the power";
    // Without the STX that was lost, the rest of the old frame is ignored as noise.
    EXPECT_EQ(Hex(rig.Raw(H("07 01 04"))), "") << "the half frame is gone too";
    EXPECT_EQ(Hex(rig.Raw(kStatus)), "06 " + kStatusFrame);
}

TEST(EmuFault, BusHookTakesWholeFramesAndRereadsTheAnswer) {
    cronal::emu::TEklzConfig config = TRig::Config();
    // A nonzero init time makes the device hold the bus for 500 ms after a command; the other
    // tests use 0.
    config.InitTimeMs = 500;
    TFaultRig rig(config);
    auto& emu = rig.emu;
    emu.I2CWrite(kStatus);
    EXPECT_FALSE(emu.I2CBusy());
    // Each read restarts at the start of the current answer, which is what makes rereading
    // possible.
    auto read = [&](size_t n) {
        emu.I2CStartRead();
        ByteString out;
        for (size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(emu.I2CReadByte()));
        return out;
    };
    // The answer is 24 bytes, and the 25th byte read is FF.
    EXPECT_EQ(Hex(read(25)), kStatusFrame + " FF") << "past the answer the bus reads FF";
    EXPECT_EQ(Hex(read(24)), kStatusFrame) << "a repeated read gives the same answer";
    emu.I2CWrite(H("02 02 07 01 05"));
    // The previous answer stays readable, because a frame with a bad checksum is dropped without
    // replacing it.
    EXPECT_EQ(Hex(read(24)), kStatusFrame) << "a damaged write is ignored";
    rig.Fault("noise:2");
    emu.I2CWrite(H("02 01 2A 2B"));
    // The noise bytes come first on the bus as well; skipping the first 2 bytes leaves the clean
    // version answer.
    EXPECT_EQ(Hex(read(16).substr(2)), Hex(H("02 0B 00 'EK10.03.21' 04")));
    // Neither the reread nor the damaged write counts as a 07 frame.
    EXPECT_EQ(emu.FramesReceived(0x07), 1u);

    // The device holds the bus while it works.
    emu.I2CWrite(Frame(H("26")));
    // The busy state lasts exactly InitTimeMs, from the write to the 500th ms.
    EXPECT_TRUE(emu.I2CBusy());
    rig.clock.Advance(499ms);
    EXPECT_TRUE(emu.I2CBusy());
    rig.clock.Advance(1ms);
    EXPECT_FALSE(emu.I2CBusy());
    EXPECT_EQ(Hex(read(4)), "02 01 00 01");
}

}  // namespace
