// The frame codec and the decoding of answer frames.
#include <gtest/gtest.h>

#include "common/StrUtils.h"
#include "driver/protocol/CrDevice.h"
#include "driver/protocol/CrStatistics.h"
#include "driver/protocol/CronalFrame.h"
#include "driver/protocol/ResultCodes.h"
#include "tests/support/ScriptedConnection.h"

namespace cronal::test {
namespace {

// The check byte is the XOR of the length byte and the data. For 02 05 06 15 with length 04:
// 04^02=06, ^05=03, ^06=05, ^15=10.
TEST(CronalFrameTest, Encode) {
    struct Case {
        ByteString data;
        ByteString frame;
    };
    const Case cases[] = {
        {ByteString(), Bytes({0x02, 0x00, 0x00})},
        {Bytes({0x07, 0x01}), Bytes({0x02, 0x02, 0x07, 0x01, 0x04})},
        {Bytes({0x07}), Bytes({0x02, 0x01, 0x07, 0x06})},
        {Bytes({0x26}), Bytes({0x02, 0x01, 0x26, 0x27})},
        {Bytes({0x02, 0x05, 0x06, 0x15}), Bytes({0x02, 0x04, 0x02, 0x05, 0x06, 0x15, 0x10})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StrToHex(TCronalFrame::Encode(c.data)), StrToHex(c.frame));
        // Every encoded frame passes the check.
        EXPECT_TRUE(TCronalFrame::CheckCRC(c.frame));
    }
    // The length byte is the length modulo 256.
    const ByteString frame = TCronalFrame::Encode(ByteString(256, '\x01'));
    // The frame is 256 data bytes plus three, while the length byte wraps to 00.
    EXPECT_EQ(frame.size(), 259u);
    EXPECT_EQ(frame[1], '\x00');
}

TEST(CronalFrameTest, CheckCRC) {
    EXPECT_FALSE(TCronalFrame::CheckCRC(ByteString()));
    // Neither STX nor LEN is checked against anything but the XOR.
    EXPECT_TRUE(TCronalFrame::CheckCRC(Bytes({0xFF, 0x02, 0x07, 0x01, 0x04})));
    // Only the bytes between the first and the last are XORed; none here gives 0, matching the
    // final 00.
    EXPECT_TRUE(TCronalFrame::CheckCRC(Bytes({0x02, 0x00})));
    EXPECT_TRUE(TCronalFrame::CheckCRC(Bytes({0x00})));  // nothing to XOR: 0
    EXPECT_FALSE(TCronalFrame::CheckCRC(Bytes({0x02, 0x02, 0x07, 0x01, 0x05})));
    // A lone byte must itself be zero to pass.
    EXPECT_FALSE(TCronalFrame::CheckCRC(Bytes({0x01})));
}

TEST(DecodeAnswerTest, Frames) {
    ByteString page(512, '\x5A');
    page[0] = '\x01';
    // The length byte says 01, but 512 page bytes follow; the check byte covers everything after
    // the first byte.
    ByteString pageFrame = Bytes({0x02, 0x01, 0x00});
    pageFrame += page;
    pageFrame.push_back(static_cast<char>(TCronalFrame::GetCRC(pageFrame.substr(1))));

    struct Case {
        const char* name;
        ByteString frame;
        int32_t code;
        ByteString answer;
    };
    const Case cases[] = {
        {"code only", Bytes({0x02, 0x01, 0x00, 0x01}), 0, ByteString()},
        {"code and data", Bytes({0x02, 0x02, 0x00, 0x05, 0x07}), 0, Bytes({0x05})},
        {"device error with data", AnswerFrame(Bytes({0x08, 0x11, 0x22})), 8, Bytes({0x11, 0x22})},
        {"nearly full", AnswerFrame(Bytes({0x80})), 0x80, ByteString()},
        {"dump page after the frame", pageFrame, 0, page},
        {"two bytes", Bytes({0x02, 0x00}), ResultInvalidAnswerLength, ByteString()},
        // LEN 0 and its CRC: no result code byte, so no result (not the CRC read as success).
        {"three bytes", Bytes({0x02, 0x00, 0x00}), ResultInvalidAnswerLength, ByteString()},
        {"one byte", Bytes({0x00}), ResultInvalidAnswerLength, ByteString()},
        {"empty", ByteString(), ResultInvalidCRC, ByteString()},
        {"damaged", Damaged(AnswerFrame(Bytes({0x00, 0x01}))), ResultInvalidCRC, ByteString()},
        {"wrong STX still decodes", Bytes({0x7E, 0x02, 0x00, 0x05, 0x07}), 0, Bytes({0x05})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The preset text shows the answer is always overwritten, and set empty on every error.
        ByteString answer = "previous";
        EXPECT_EQ(TCrDevice::DecodeAnswer(c.frame, answer), c.code);
        EXPECT_EQ(StrToHex(answer), StrToHex(c.answer));
    }
}

TEST(DecodeAnswerTest, EveryEncodedAnswerDecodesBack) {
    // Lengths 1, 18, …, 239 are tried; the next step would pass 255.
    for (int length = 1; length <= 255; length += 17) {
        ByteString data;
        for (int i = 0; i < length; ++i) data.push_back(static_cast<char>(i * 37 + length));
        ByteString answer;
        // The first data byte comes back as the result code, and the rest as the answer.
        EXPECT_EQ(TCrDevice::DecodeAnswer(TCronalFrame::Encode(data), answer), static_cast<uint8_t>(data[0]));
        EXPECT_EQ(answer, data.substr(1));
    }
}

TEST(CrStatisticsTest, AddCountsAndAverages) {
    // The first Add uses the record's initial ResultCode, counted here as a success.
    TCrStatistics s;
    TCrCommandRec r;
    r.TxData = Bytes({1, 2, 3, 4});
    r.RxData = Bytes({1, 2, 3, 4, 5});
    r.AckTime = 10;
    r.ExecTime = 25;
    r.RetryCount = 2;
    s.Add(r);
    r.AckTime = 1;
    r.ExecTime = 4;
    r.RetryCount = 0;
    r.ResultCode = 0x80;  // a warning counts as failed here
    s.Add(r);
    r.ResultCode = 0x02;
    s.Add(r);
    EXPECT_EQ(s.CommandCount, 3);
    EXPECT_EQ(s.CommandsSucceeded, 1);
    EXPECT_EQ(s.CommandsFailed, 2);
    EXPECT_EQ(s.RetryCount, 2);
    EXPECT_EQ(s.TxBytes, 12);
    EXPECT_EQ(s.RxBytes, 15);
    EXPECT_EQ(s.TotalAckTime, 12);
    // Averages use integer division: 12 / 3 = 4 and 33 / 3 = 11; bytes are 4 and 5 per command,
    // three times over.
    EXPECT_EQ(s.AvgAckTime, 4);
    EXPECT_EQ(s.TotalExecTime, 33);
    EXPECT_EQ(s.AvgExecTime, 11);
    s.Clear();
    EXPECT_EQ(s.CommandCount, 0);
    // Clear also zeroes the averages.
    EXPECT_EQ(s.AvgExecTime, 0);
}

}  // namespace
}  // namespace cronal::test
