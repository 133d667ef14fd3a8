// The device's side of the line: framing, ACK and NAK, ENQ, dump page frames, pauses inside a frame and
// the line speed. Frames are written out byte by byte here.
#include "EmuTestUtil.h"

using namespace emutest;

namespace {

const ByteString kStatusAnswer =
    H("06  02 15 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 23 45 67 00 15");

TEST(EmuLine, AnswersAGoodFrameWithAckAndTheAnswer) {
    TRig rig;
    EXPECT_EQ(Hex(rig.Raw(H("02 02 07 01 04"))), Hex(kStatusAnswer));
    EXPECT_EQ(Hex(rig.Raw(H("02 01 2A 2B"))), Hex(H("06 02 0B 00 'EK10.03.21' 04")));
    EXPECT_EQ(rig.emu.FramesReceived(0x07), 1u);
    EXPECT_EQ(rig.emu.FramesReceived(0x2A), 1u);
}

TEST(EmuLine, RejectsADamagedFrameWithNakAndDoesNotRunIt) {
    TRig rig;
    EXPECT_EQ(Hex(rig.Raw(H("02 02 07 01 05"))), "15");
    EXPECT_EQ(rig.emu.FramesReceived(0x07), 0u);
    // The device is ready for the next frame at once.
    EXPECT_EQ(Hex(rig.Raw(H("02 02 07 01 04"))), Hex(kStatusAnswer));
}

TEST(EmuLine, GathersAFrameFromPiecesAndIgnoresNoiseBeforeStx) {
    TRig rig;
    EXPECT_EQ(rig.Raw(H("FF 00 33 06 15")), "");
    EXPECT_EQ(rig.Raw(H("02 02")), "");
    EXPECT_EQ(rig.Raw(H("07")), "");
    EXPECT_EQ(Hex(rig.Raw(H("01 04"))), Hex(kStatusAnswer));
}

TEST(EmuLine, EnqRepeatsTheLastAnswerWithoutRunningTheCommandAgain) {
    TRig rig;
    EXPECT_EQ(rig.Raw(H("05")), "") << "nothing to repeat yet";
    rig.Cmd(ActivationCommand());
    ByteString first = rig.Raw(H("02 02 07 01 04"));
    ByteString again = rig.Raw(H("05"));
    EXPECT_EQ(Hex(again), Hex(first.substr(1))) << "the answer frame without the ACK";
    EXPECT_EQ(rig.emu.FramesReceived(0x07), 1u);
}

TEST(EmuLine, AnEmptyFrameIsAMalformedCommand) {
    TRig rig;
    EXPECT_EQ(Hex(rig.Raw(H("02 00 00"))), "06 02 01 01 00");
}

TEST(EmuLine, DumpPageIsTheFrameFollowedByThePageWithOneChecksumOverAll) {
    TRig rig;
    // An erased page: LEN 01, result 00, 512 x FF; the checksum over LEN, code and page is 01.
    ByteString out = rig.Raw(H("02 03 03 01 00 01"));
    ASSERT_EQ(out.size(), 1u + 516u);
    EXPECT_EQ(Hex(out.substr(0, 4)), "06 02 01 00");
    EXPECT_EQ(out.substr(4, 512), ByteString(512, '\xFF'));
    EXPECT_EQ(out.back(), '\x01');

    // Page 0 after activation holds the activation record in its second half.
    rig.Cmd(ActivationCommand());
    out = rig.Raw(Frame(H("03 00 00")));
    ASSERT_EQ(out.size(), 517u);
    EXPECT_EQ(Xor(out.substr(2)), 0) << "checksum over everything from LEN";
    EXPECT_EQ(Hex(out.substr(4 + 256, 5)), "0A 03 01 09 00") << "activation date, plain bytes";
    EXPECT_EQ(out.substr(4, 256), ByteString(256, '\xFF'));
    EXPECT_EQ(rig.Raw(H("05")).size(), 516u) << "ENQ repeats the whole page frame";
}

TEST(EmuLine, AFramePausedLongerThanTheByteTimeoutIsDropped) {
    struct Case {
        const char* setup;  // interface parameters command, or empty
        int pauseMs;
        bool kept;
    };
    const Case cases[] = {
        {"", 150, true},          {"", 250, false},  // 200 ms unless set
        {"02 02 05", 40, true},   {"02 02 05", 60, false},  // 5 x 10 ms
    };
    for (const auto& c : cases) {
        TRig rig;
        if (*c.setup) {
            ASSERT_EQ(rig.Rc(c.setup), 0);
        }
        EXPECT_EQ(rig.Raw(H("02 02 07")), "");
        rig.clock.Advance(std::chrono::milliseconds(c.pauseMs));
        ByteString out = rig.Raw(H("01 04"));
        if (c.kept) {
            EXPECT_EQ(Hex(out), Hex(kStatusAnswer)) << c.setup << " " << c.pauseMs;
        } else {
            EXPECT_EQ(out, "") << c.setup << " " << c.pauseMs;
            EXPECT_EQ(Hex(rig.Raw(H("02 02 07 01 04"))), Hex(kStatusAnswer)) << "a whole frame is heard again";
        }
    }
}

TEST(EmuLine, SpeedChangesOnlyAfterTheAnswerHasGoneOut) {
    TRig rig;
    rig.emu.SetHostBaud(9600);
    rig.emu.Feed(Frame(H("02 06 00")));
    EXPECT_EQ(rig.emu.LineBaud(), 9600) << "the answer still goes at the old speed";
    EXPECT_EQ(Hex(rig.emu.Take()), "06 02 01 00 01");
    EXPECT_EQ(rig.emu.LineBaud(), 115200);

    // A host still at 9600 is not heard any more; at the new speed it is.
    EXPECT_EQ(rig.Raw(H("02 02 07 01 04")), "");
    EXPECT_EQ(rig.emu.FramesReceived(0x07), 0u);
    rig.emu.SetHostBaud(115200);
    EXPECT_EQ(Hex(rig.Raw(H("02 02 07 01 04"))), Hex(kStatusAnswer));
    // An unknown rate code is refused and changes nothing.
    EXPECT_EQ(rig.Rc("02 07 00"), 1);
    EXPECT_EQ(rig.emu.LineBaud(), 115200);
}

TEST(EmuLine, ANewCommandReplacesAnAnswerNotYetSent) {
    TRig rig;
    ASSERT_FALSE(rig.emu.AddFault("delay:500"));
    EXPECT_EQ(Hex(rig.Raw(H("02 01 2A 2B"))), "06");
    EXPECT_EQ(Hex(rig.Raw(H("02 02 07 01 04"))), Hex(kStatusAnswer));
    rig.clock.Advance(600ms);
    EXPECT_EQ(rig.emu.Take(), "") << "the version answer was dropped";
}

}  // namespace
