// The device model command by command: answers laid out as the host decodes them, state changes,
// refusals with the right error, read-outs line by line until error 8, and the service commands.
#include "EmuTestUtil.h"

#include "emulator/EmuPreset.h"

using namespace emutest;
using cronal::emu::TEklzConfig;
using cronal::emu::TEklzDevice;

namespace {

// The answers of a read-out: the request, then "read on" until the device refuses.
std::vector<ByteString> ReadAll(TRig& rig, const std::string& request) {
    // The closing refusal, usually 08, is kept as the last line. The limit of 100 lines stops a
    // read-out that never ends from hanging the test.
    std::vector<ByteString> lines{rig.Cmd(request)};
    while (!lines.back().empty() && lines.back()[0] == 0 && lines.size() < 100) lines.push_back(rig.Cmd("05"));
    return lines;
}

// Compares answers with expected hex; an expected line ending in "..." is compared up to there only
// (KPK values are the device's secret).
void ExpectLines(const std::vector<ByteString>& actual, const std::vector<std::string>& expected) {
    // Every answer in hex, for the failure message when the line counts differ.
    std::string all;
    for (const auto& a : actual) all += "\n  " + Hex(a);
    ASSERT_EQ(actual.size(), expected.size()) << "lines: " << all;
    for (size_t i = 0; i < expected.size(); ++i) {
        std::string e = expected[i];
        // "00 0B 00 00 00 02 ..." compares the first six bytes and then requires exactly three
        // more, the KPK value, whose content is not fixed.
        bool prefix = e.size() > 3 && e.compare(e.size() - 3, 3, "...") == 0;
        ByteString want = H(prefix ? e.substr(0, e.size() - 3) : e);
        ByteString got = prefix ? actual[i].substr(0, want.size()) : actual[i];
        EXPECT_EQ(Hex(got), Hex(want)) << "line " << i;
        if (prefix) {
            EXPECT_EQ(actual[i].size(), want.size() + 3) << "line " << i;
        }
    }
}

// The ASSERT inside a void helper only ends this helper, so a failed preset still lets the calling
// test go on and fail later.
void Preset(TRig& rig) {
    ASSERT_TRUE(rig.emu.WithDevice([](TEklzDevice& d) { return cronal::emu::ApplyPreset(d); }));
}

// Each copy is followed by a space so the result can be joined with more hex, e.g. Repeat("00", 2)
// gives "00 00 ".
std::string Repeat(const std::string& hex, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += hex + " ";
    return s;
}

// Each identity command is checked against the configured values. Serial 12345 comes back as BCD
// "00 01 23 45" after the result byte, 0x94 gives it as ten text digits after "№", and 0x39 gives
// CPSerial as its four bytes in order.
TEST(EmuDevice, IdentityCommands) {
    TEklzConfig config = TRig::Config();
    config.Serial = 12345;
    config.CPSerial = 0x01020304;
    config.Version = "AB09.05.07";
    TRig rig(config);
    EXPECT_EQ(Hex(rig.Cmd("14")), "00 00 00 01 23 45");
    EXPECT_EQ(Hex(rig.Cmd("94")), Hex(H("00") + Cp866("№0000012345")));
    EXPECT_EQ(Hex(rig.Cmd("2A")), Hex(H("00 'AB09.05.07'")));
    EXPECT_EQ(Hex(rig.Cmd("39")), "00 01 02 03 04");
    EXPECT_EQ(Hex(rig.Cmd("3A")), "00 00");
    // Error 8 with no data is the answer while no signature exists.
    EXPECT_EQ(Hex(rig.Cmd("3C")), "08") << "no signature yet";
    // Status 1: total, date, KPK number, serial, flags; status 2: day number and four totals.
    EXPECT_EQ(Hex(rig.Cmd("07 01")), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 23 45 00");
    // In status 2 the result byte and a two-byte day number are followed by four totals of six
    // zero bytes each.
    EXPECT_EQ(Hex(rig.Cmd("07 02")), Hex(H("00 00 00" + Repeat("00 00 00 00 00 00", 4))));
}

// Activation writes its record and opens the archive. The answer is eight bytes: the result, the
// KPK number in four BCD bytes and the KPK value in three BCD bytes.
TEST(EmuDevice, ActivationWritesTheRecordAndOpensTheArchive) {
    TRig rig;
    // Date 15.06.10 09:30, ECR serial 123, taxpayer number 1234567890, registration number 1, day 1,
    // text length 5, name "  ABC" (right-aligned by the host).
    ByteString a = rig.Cmd("01 10 06 15 09 30 '000000000123' 00 12 34 56 78 90 00 00 00 00 00 01 00 01 05 20 20 'ABC'");
    ASSERT_EQ(a.size(), 8u) << Hex(a);
    EXPECT_EQ(Hex(a.substr(0, 5)), "00 00 00 00 01");
    // Three BCD bytes hold at most six decimal digits, so any value read this way stays below
    // 1000000.
    EXPECT_LT(Bcd(a, 5, 3), 1000000u);
    // Flag 0x08 marks activation and 0x04 an open archive, as the archive-closing test shows 0x08
    // alone.
    EXPECT_EQ(rig.Flags(), 0x0C) << "archive open, activated";
    ByteString s2 = rig.Cmd("07 02");
    EXPECT_EQ(Hex(s2.substr(0, 3)), "00 00 02") << "the first day is the one after the activation's";
    ByteString s1 = rig.Cmd("07 01");
    EXPECT_EQ(Hex(s1.substr(6, 9)), "10 06 15 09 30 00 00 00 01") << "date and KPK number of the activation";
    EXPECT_EQ(Hex(rig.Cmd("3C")), Hex(a)) << "the last signature";

    // The record itself, in the second half of page 0.
    ByteString page = rig.emu.WithDevice([](TEklzDevice& d) { return d.Memory().Page(0); });
    ByteString rec = page.substr(256, 80);
    // The record holds the date in binary, not BCD, so 10 06 15 09 30 becomes 0A 06 0F 09 1E. The
    // BCD day number 00 01 of the request becomes 01 00 in little-endian order.
    EXPECT_EQ(Hex(rec.substr(0, 32)),
              Hex(H("0A 06 0F 09 1E '000000000123' 00 12 34 56 78 90 00 00 00 00 00 01 01 00 05")));
    EXPECT_EQ(rec.substr(32, 5), "  ABC");
    // The KPK number and value are stored little-endian at offsets 72 and 76. The value must equal
    // the BCD value in the answer.
    EXPECT_EQ(Le(rec, 72, 4), 1u);
    EXPECT_EQ(Le(rec, 76, 4), Bcd(a, 5, 3));
    // The first half of page 0 stays erased (all FF).
    EXPECT_EQ(page.substr(0, 256), ByteString(256, '\xFF'));

    EXPECT_EQ(rig.Rc(ActivationCommand()), 2) << "a second activation";
}

// Each case runs on a new rig. A malformed block gets 1, an impossible date or time gets 7, and 29
// Feb of 2012 is accepted. The flags become non-zero only when the activation succeeds.
TEST(EmuDevice, ActivationRefusesMalformedBlocksAndWrongDates) {
    struct Case {
        const char* command;
        int rc;
    };
    const Case cases[] = {
        {"01 10 06 15 09 30 '000000000123' 00 12 34 56 78 90 00 00 00 00 00 01 00 01 05 20 20 'AB'", 1},   // short name
        {"01 10 06 15 09 30 '000000000123' 00 12 34 56 78 90 00 00 00 00 00 01 00 01 00", 1},               // length 0
        {"01 10 06 15 09 30 '00000000012X' 00 12 34 56 78 90 00 00 00 00 00 01 00 01 01 41", 1},            // serial
        {"01 10 06 15 09 30 '000000000123' 00 12 34 56 78 9A 00 00 00 00 00 01 00 01 01 41", 1},            // BCD
        {"01 10 13 15 09 30 '000000000123' 00 12 34 56 78 90 00 00 00 00 00 01 00 01 01 41", 7},            // month 13
        {"01 10 02 30 09 30 '000000000123' 00 12 34 56 78 90 00 00 00 00 00 01 00 01 01 41", 7},            // 30 Feb
        {"01 10 06 15 24 00 '000000000123' 00 12 34 56 78 90 00 00 00 00 00 01 00 01 01 41", 7},            // 24:00
        {"01 12 02 29 09 30 '000000000123' 00 12 34 56 78 90 00 00 00 00 00 01 00 01 01 41", 0},            // leap day
    };
    for (const auto& c : cases) {
        TRig rig;
        EXPECT_EQ(rig.Rc(c.command), c.rc) << c.command;
        EXPECT_EQ(rig.Flags() != 0, c.rc == 0) << c.command;
    }
}

// Before activation, commands that need an active device are refused with 2. Malformed requests
// are refused with 1 even then, whether the fault is a bad length, an unknown status number, a
// non-BCD digit or a code outside the table such as 15 or FF.
TEST(EmuDevice, CommandsRefusedBeforeActivationAndMalformedCommands) {
    TRig rig;
    const char* wrongState[] = {"10 01 00 00 10 00 00 00 00 10 00", "16 00 00 00 01 00", "17 00 00 00 01 00",
                                "18 10 01 00 00 10 00 00 00 00 10 00", "19 10 03 01 12 00 01", "09 10 03 01 12 00 01",
                                "04 10 01 'text'", "0A", "20 00 01", "21 00 00 00 01", "22 06 00 01 00 02",
                                "23 00 00 01", "24", "A0 00 01", "A4"};
    for (const char* c : wrongState) EXPECT_EQ(rig.Rc(c), 2) << c;
    const char* malformed[] = {"07", "07 03", "07 01 00", "10 01 00", "10 01 00 00 1A 00 00 00 00 10 00", "14 00",
                               "2A 00", "37 00", "02 06", "16 00 00 00 0A 00", "19 10 03", "19 1A 03 01 12 00 01",
                               "22 08", "22 06 00 01", "23 00", "21 00 00 0F 01", "15", "FF", "2B"};
    for (const char* c : malformed) EXPECT_EQ(rig.Rc(c), 1) << c;
    EXPECT_EQ(rig.Rc("06"), 0) << "cancelling with nothing open is fine";
    // A malformed dump request keeps the page framing, with a page of zeros.
    ByteString out = rig.Raw(Frame(H("03 00")));
    ASSERT_EQ(out.size(), 517u);
    EXPECT_EQ(Hex(out.substr(0, 4)), "06 02 01 01");
    EXPECT_EQ(out.substr(4, 512), ByteString(512, '\0'));
}

// One sale is checked step by step. Storno and discount may never take the document total below
// zero, and the day cannot close while a document or read-out is open.
TEST(EmuDevice, RegistrationRulesOfADocument) {
    TRig rig;
    ASSERT_EQ(rig.Rc(ActivationCommand()), 0);
    // Sale, department 1, quantity 2.5, amount 100.00.
    EXPECT_EQ(rig.Rc("10 01 00 00 25 00 00 00 01 00 00"), 0);
    // 0x40 marks an open day and 0x20 an open document, on top of 0x0C.
    EXPECT_EQ(rig.Flags(), 0x6C) << "sale document open, day open";
    EXPECT_EQ(rig.Rc("11 01 00 00 10 00 00 00 00 10 00"), 2) << "a purchase inside a sale";
    EXPECT_EQ(rig.Rc("18 11 01 00 00 10 00 00 00 00 10 00"), 2) << "storno of another type";
    EXPECT_EQ(rig.Rc("18 10 01 00 00 10 00 00 00 01 50 00"), 9) << "storno of more than registered";
    EXPECT_EQ(rig.Rc("18 10 02 00 00 10 00 00 00 00 10 00"), 9) << "storno of a department not in the document";
    // A discount of 200.00 on a sale of 100.00 would make the total negative, so it is refused
    // with 9.
    EXPECT_EQ(rig.Rc("16 00 00 02 00 00"), 9) << "a discount that makes the total negative";
    EXPECT_EQ(rig.Rc("16 00 00 00 10 00"), 0);
    EXPECT_EQ(Hex(rig.Cmd("07 01").substr(1, 5)), "00 00 00 90 00") << "document total 90.00";
    // A storno of 95.00 is refused because the total is only 90.00 after the 10.00 discount.
    EXPECT_EQ(rig.Rc("18 10 01 00 00 10 00 00 00 00 95 00"), 9) << "storno under the discount";
    EXPECT_EQ(rig.Rc("18 10 01 00 00 05 00 00 00 00 20 00"), 0);
    EXPECT_EQ(rig.Rc("17 00 00 00 05 00"), 0);
    EXPECT_EQ(Hex(rig.Cmd("07 01").substr(1, 5)), "00 00 00 75 00") << "80.00 - 10.00 + 5.00";
    EXPECT_EQ(rig.Rc("09 10 03 01 20 00 01"), 2) << "closing the day inside a document";
    EXPECT_EQ(rig.Rc("24"), 2) << "a read-out inside a document";
    // 28.02.10 lies before the activation date 15.06.10, so the date is refused with 7.
    EXPECT_EQ(rig.Rc("19 10 02 28 12 00 01"), 7) << "before the activation";
    EXPECT_EQ(rig.Rc("19 10 04 31 12 00 01"), 7) << "31 April";

    // Closing answers like the activation: the result, KPK number 2 in BCD, then the three-byte
    // value.
    ByteString closed = rig.Cmd("19 10 03 01 12 00 01");
    ASSERT_EQ(closed.size(), 8u);
    EXPECT_EQ(Hex(closed.substr(0, 5)), "00 00 00 00 02");
    EXPECT_EQ(rig.Flags(), 0x4C) << "document closed, day still open";
    // Day 1's first total holds the closed sale's 75.00, and the other three totals are still
    // zero.
    EXPECT_EQ(Hex(rig.Cmd("07 02")), Hex(H("00 00 01 00 00 00 00 75 00" + Repeat("00 00 00 00 00 00", 3))));
    EXPECT_EQ(rig.Rc("19 10 03 01 12 00 01"), 2) << "no document open";

    // Returns and purchases open documents of their own type.
    EXPECT_EQ(rig.Rc("04 10 01 'outside'"), 2) << "a free text needs a document";
    // A return opens its own document. Its flags, 0x6E, differ from the sale's 0x6C by bit 0x02,
    // and a purchase (13) inside it is refused with 2.
    EXPECT_EQ(rig.Rc("12 03 00 00 10 00 00 00 00 30 00"), 0);
    EXPECT_EQ(rig.Flags(), 0x6E);
    EXPECT_EQ(rig.Rc("13 03 00 00 10 00 00 00 00 30 00"), 2);
    EXPECT_EQ(rig.Rc("06"), 0) << "cancel";
    EXPECT_EQ(rig.Flags(), 0x4C);
    // After a cancel the last KPK number is still 2.
    EXPECT_EQ(Hex(rig.Cmd("07 01").substr(11, 4)), "00 00 00 02") << "a cancelled document takes no KPK";

    // The last document closed at 12:00, so a day closing at 11:59 is refused with 7.
    EXPECT_EQ(rig.Rc("09 10 03 01 11 59 01"), 7) << "the day closes before the last document";
    EXPECT_EQ(rig.Rc("09 10 03 01 12 00 02"), 0) << "the same minute is fine";
    EXPECT_EQ(rig.Flags(), 0x0C);
    EXPECT_EQ(Hex(rig.Cmd("07 02")), Hex(H("00 00 02" + Repeat("00 00 00 00 00 00", 4))));
    // After the day closes, status 2 shows day 2 with empty totals, and the closing took KPK
    // number 3.
    EXPECT_EQ(Hex(rig.Cmd("07 01").substr(11, 4)), "00 00 00 03") << "the day closing took a KPK";
}

// Departments 0x01 to 0x10 make sixteen in one document. A seventeenth, 0x11, is refused with 9,
// while a department already in the document adds none and is accepted.
TEST(EmuDevice, TooManyDepartmentsInOneDocument) {
    TRig rig;
    ASSERT_EQ(rig.Rc(ActivationCommand()), 0);
    for (int dept = 1; dept <= 16; ++dept) {
        char cmd[64];
        std::snprintf(cmd, sizeof cmd, "10 %02X 00 00 10 00 00 00 00 01 00", dept);
        ASSERT_EQ(rig.Rc(cmd), 0) << dept;
    }
    EXPECT_EQ(rig.Rc("10 11 00 00 10 00 00 00 00 01 00"), 9);
    EXPECT_EQ(rig.Rc("10 01 00 00 10 00 00 00 00 01 00"), 0) << "a department already there";
}

// Command 2B forces the code of the next answer only. Code 03 refuses the sale, so no document
// opens and the flags stay 0x0C. Code 80 is a warning, and the status still carries its data.
TEST(EmuDevice, ErrorCodeForTheNextAnswer) {
    TRig rig;
    ASSERT_EQ(rig.Rc(ActivationCommand()), 0);
    EXPECT_EQ(Hex(rig.Cmd("2B 03")), "00");
    EXPECT_EQ(Hex(rig.Cmd("10 01 00 00 10 00 00 00 00 01 00")), "03") << "the command is not carried out";
    EXPECT_EQ(rig.Flags(), 0x0C);
    EXPECT_EQ(rig.Rc("2B 80"), 0);
    ByteString warned = rig.Cmd("07 01");
    EXPECT_EQ(static_cast<uint8_t>(warned[0]), 0x80);
    EXPECT_EQ(warned.size(), 21u) << "a warning still carries the data";
    EXPECT_EQ(rig.Rc("07 01"), 0) << "only the next answer";
    // A dump page keeps its page framing with a forced code.
    EXPECT_EQ(rig.Rc("2B 02"), 0);
    ByteString out = rig.Raw(Frame(H("03 00 00")));
    ASSERT_EQ(out.size(), 517u);
    // The forced 02 takes the place of the result byte in the page framing.
    EXPECT_EQ(Hex(out.substr(0, 4)), "06 02 01 02");
}

// The loop drops the refusal that ends it and then appends 08 by hand. The real end code is
// checked afterwards, through the flags and a further 05.
TEST(EmuDevice, DocumentReadOutByKpkNumber) {
    TRig rig;
    Preset(rig);
    ByteString first = rig.Cmd("21 00 00 00 02");
    EXPECT_EQ(Hex(first), "00 01 00 10 03 02 10 15 01") << "header: sale, 02.03.10 10:15, operator 1";
    // Flag 0x10 marks an open read-out.
    EXPECT_EQ(rig.Flags(), 0x1C) << "report open while lines remain";
    std::vector<ByteString> lines{first};
    for (ByteString a = rig.Cmd("05"); a[0] == 0; a = rig.Cmd("05")) lines.push_back(a);
    lines.push_back(H("08"));
    ExpectLines(lines, {
                           "00 01 00 10 03 02 10 15 01",
                           "00 02 01 00 00 10 00 00 00 01 50 00",  // department 1, 1.000, 150.00
                           "00 02 02 00 00 20 00 00 00 00 80 50",  // department 2, 2.000, 80.50
                           "00 04 00 00 00 05 50",                 // discount 5.50
                           "00 03 10 01 " + Text40(Cp866("Спасибо за покупку")),
                           "00 06 00 00 02 25 00",                 // total 225.00
                           "00 0B 00 00 00 02 ...",
                           "08",
                       });
    EXPECT_EQ(rig.Flags(), 0x0C) << "the read-out ended with error 8";
    EXPECT_EQ(Hex(rig.Cmd("05")), "08");
    // KPK numbers without a document, such as a day closing or a number not yet used, are refused
    // with 8.
    EXPECT_EQ(rig.Rc("21 00 00 00 05"), 8) << "KPK 5 is a day closing, not a document";
    EXPECT_EQ(rig.Rc("21 00 00 00 99"), 8);
}

// The preset's activation reads out as the right-aligned name line, then fragments 07, 08 and 0B.
TEST(EmuDevice, ActivationReadOutIsANameAndThreeFragments) {
    TRig rig;
    Preset(rig);
    ExpectLines(ReadAll(rig, "24"),
                {
                    "00 0D 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 "
                    "8A 8A 8C 20 9D 8C 93 8B 9F 92 8E 90",
                    "00 07 '000000123456' 00 01 23 45 67 00 77 01 23 45 67",  // fragment 7: 24 bytes
                    "00 08 10 03 01 09 00 00 00 12 34 56 78 00 00",           // fragment 8: 14 bytes
                    "00 0B 00 00 00 01 ...",                                    // fragment 11: 8 bytes
                    "08",
                });
}

// Each case checks the lines of one read-out request against the preset archive. z6 is one empty
// six-byte total, followed by a space so it can be joined with more hex.
TEST(EmuDevice, ReportsOverDaysAndDates) {
    const std::string z6 = "00 00 00 00 00 00 ";
    struct Case {
        const char* name;
        std::string request;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"full by day numbers 1 to 3",
         "22 06 00 01 00 03",
         {"00 0E 00 01 10 03 02 20 00 01", "00 09 00 00 00 02 25 00 00 00 00 10 00 00 00 00 00 01 50 00 " + z6,
          "00 0E 00 02 10 03 03 19 00 01", "00 09 00 00 00 03 10 00 " + z6 + z6 + "00 00 00 00 20 00",
          "00 0E 00 03 10 03 04 18 30 01", "00 09 00 00 00 00 49 90 " + z6 + z6 + z6,
          "00 0A 00 00 00 05 84 90 00 00 00 10 00 00 00 00 00 01 50 00 00 00 00 00 20 00", "08"}},
        {"short by dates 02.03.10 to 03.03.10",
         "22 05 10 03 02 10 03 03",
         {"00 0E 00 01 10 03 02 20 00 01", "00 0E 00 02 10 03 03 19 00 01",
          "00 0A 00 00 00 05 35 00 00 00 00 10 00 00 00 00 00 01 50 00 00 00 00 00 20 00", "08"}},
        {"full by day numbers, department 1: its lines without the discount",
         "22 02 00 01 00 03 01",
         {"00 0C 01", "00 0E 00 01 10 03 02 20 00 01", "00 09 00 00 00 01 50 00 " + z6 + "00 00 00 01 50 00 " + z6,
          "00 0E 00 02 10 03 03 19 00 01", "00 09 00 00 00 03 00 00 " + z6 + z6 + z6, "00 0E 00 03 10 03 04 18 30 01",
          "00 09 " + z6 + z6 + z6 + z6, "00 0A 00 00 00 04 50 00 " + z6 + "00 00 00 01 50 00 " + z6, "08"}},
        {"no day in the range", "22 07 00 05 00 09", {"08"}},
        {"dates of a day that does not exist", "22 05 10 02 30 10 03 03", {"07"}},
        {"day result of day 2",
         "23 00 00 02",
         {"00 0E 00 02 10 03 03 19 00 01", "00 09 00 00 00 03 10 00 " + z6 + z6 + "00 00 00 00 20 00",
          "00 0B 00 00 00 08 ...", "08"}},
        {"day result of the open day", "23 00 00 04", {"08"}},
        {"control tape of day 3",
         "20 00 03",
         {"00 01 00 10 03 04 12 00 01", "00 02 05 00 00 05 00 00 00 00 49 90", "00 06 00 00 00 49 90",
          "00 0B 00 00 00 09 ...", "00 0E 00 03 10 03 04 18 30 01", "00 09 00 00 00 00 49 90 " + z6 + z6 + z6,
          "00 0B 00 00 00 10 ...", "08"}},
        {"control tape of a day without documents", "20 00 04", {"08"}},
    };
    // Each case uses a new preset rig, because a read-out changes what the next command meets.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRig rig;
        Preset(rig);
        ExpectLines(ReadAll(rig, c.request), c.lines);
    }
}

// The A-codes answer the same read-outs as text lines. Each is checked for key words and amounts
// and for a width of at most 40 characters after the result byte.
TEST(EmuDevice, TextVariantsAreReadableLines) {
    TRig rig;
    Preset(rig);
    auto text = [](const std::vector<ByteString>& lines) {
        std::string all;
        // The result byte is stripped from each line, and the last line, the ending refusal, is
        // skipped by the i + 1 bound.
        for (size_t i = 0; i + 1 < lines.size(); ++i) all += lines[i].substr(1) + "\n";
        return all;
    };
    std::vector<ByteString> doc = ReadAll(rig, "A1 00 00 00 02");
    EXPECT_EQ(Hex(doc.back()), "08");
    std::string t = text(doc);
    // rfind at position 0 tests only whether the text starts with the word.
    EXPECT_EQ(t.rfind(Cp866("ПРОДАЖА"), 0), 0u) << t;
    EXPECT_NE(t.find("\n" + Cp866("Спасибо за покупку") + "\n"), std::string::npos) << "the free text, trimmed";
    EXPECT_NE(t.find(Cp866("СКИДКА")), std::string::npos);
    EXPECT_NE(t.find("225.00\n"), std::string::npos) << "the total";
    EXPECT_NE(t.find(Cp866("КПК 00000002")), std::string::npos);
    for (size_t i = 0; i + 1 < doc.size(); ++i) EXPECT_LE(doc[i].size() - 1, 40u) << "a printable line";

    t = text(ReadAll(rig, "A0 00 02"));
    EXPECT_NE(t.find(Cp866("ЗАКРЫТИЕ СМЕНЫ")), std::string::npos);
    EXPECT_NE(t.find(Cp866("Доставка")), std::string::npos);
    t = text(ReadAll(rig, "A3 00 00 01"));
    EXPECT_NE(t.find("225.00\n"), std::string::npos) << t;
    t = text(ReadAll(rig, "A2 07 00 01 00 03"));
    EXPECT_NE(t.find("584.90\n"), std::string::npos) << t;
    t = text(ReadAll(rig, "A4"));
    EXPECT_NE(t.find(Cp866("ККМ ЭМУЛЯТОР")), std::string::npos) << t;
    EXPECT_NE(t.find("007701234567"), std::string::npos) << t;
}

TEST(EmuDevice, TextAnswersOfActivationAndDocumentClosing) {
    TRig rig;
    // The first two hex digits of the activation request are replaced with 81, the text variant of
    // the same command.
    ByteString act = rig.Cmd("81" + ActivationCommand().substr(2));
    EXPECT_EQ(act[0], 0);
    EXPECT_NE(act.find(Cp866("КПК 00000001")), std::string::npos) << Hex(act);
    ASSERT_EQ(rig.Rc("10 01 00 00 10 00 00 00 12 34 56"), 0);
    ByteString closed = rig.Cmd("99 10 03 01 12 00 01");
    EXPECT_EQ(closed[0], 0);
    EXPECT_NE(closed.find("1234.56"), std::string::npos);
    EXPECT_NE(closed.find(Cp866("КПК 00000002")), std::string::npos);
}

// An open read-out refuses registration and free text with 2, while status is still answered. A
// new read-out replaces it, and cancelling with 06 ends it.
TEST(EmuDevice, ReadOutBlocksRegistrationUntilEndedOrCancelled) {
    TRig rig;
    Preset(rig);
    ASSERT_EQ(rig.Rc("20 00 01"), 0);
    EXPECT_EQ(rig.Rc("10 01 00 00 10 00 00 00 00 01 00"), 2);
    EXPECT_EQ(rig.Rc("04 10 01 'x'"), 2);
    EXPECT_EQ(rig.Rc("07 01"), 0) << "status is always answered";
    EXPECT_EQ(Hex(rig.Cmd("21 00 00 00 09").substr(0, 2)), "00 01") << "a new read-out replaces the old one";
    EXPECT_EQ(rig.Rc("06"), 0);
    EXPECT_EQ(rig.Flags(), 0x0C);
    EXPECT_EQ(rig.Rc("05"), 8);
    EXPECT_EQ(rig.Rc("10 01 00 00 10 00 00 00 00 01 00"), 0);
}

// Closing the archive needs a closed day. Afterwards registration is refused but reading still
// works. Initialisation then erases the archive and resets the device to its unactivated state.
TEST(EmuDevice, ArchiveCloseTestAndInitialisation) {
    TEklzConfig config = TRig::Config();
    config.InitTimeMs = 1500;
    TRig rig(config);
    ASSERT_EQ(rig.Rc(ActivationCommand()), 0);
    ASSERT_EQ(rig.Rc("10 01 00 00 10 00 00 00 00 01 00"), 0);
    ASSERT_EQ(rig.Cmd("19 10 03 01 12 00 01")[0], 0);
    EXPECT_EQ(rig.Rc("08 00"), 0) << "integrity test";
    EXPECT_EQ(rig.Rc("26"), 2) << "no initialisation of an open archive";
    EXPECT_EQ(rig.Rc("0A"), 2) << "the day is open";
    ASSERT_EQ(rig.Rc("09 10 03 01 20 00 01"), 0);
    EXPECT_EQ(rig.Rc("0A"), 0);
    EXPECT_EQ(rig.Flags(), 0x08) << "activated, archive closed";
    EXPECT_EQ(rig.Rc("10 01 00 00 10 00 00 00 00 01 00"), 2);
    EXPECT_EQ(rig.Rc("21 00 00 00 02"), 0) << "the archive can still be read";
    EXPECT_EQ(rig.Rc("06"), 0);
    EXPECT_EQ(rig.Rc("0A"), 2) << "already closed";

    // Initialisation takes its time before the answer comes.
    EXPECT_EQ(Hex(rig.Raw(Frame(H("26")))), "06");
    rig.clock.Advance(1499ms);
    EXPECT_EQ(rig.emu.Take(), "");
    rig.clock.Advance(1ms);
    EXPECT_EQ(Hex(rig.emu.Take()), "02 01 00 01");
    EXPECT_EQ(rig.Flags(), 0x00);
    EXPECT_EQ(Hex(rig.Cmd("07 01").substr(11, 4)), "00 00 00 00") << "KPK counter back to 0";
    // Page 0 (activation) and page 1792 (documents) must be erased again.
    EXPECT_TRUE(rig.emu.WithDevice([](TEklzDevice& d) { return d.Memory().PageErased(0) && d.Memory().PageErased(1792); }));
    EXPECT_EQ(rig.Rc(ActivationCommand()), 0) << "a fresh device again";
}

TEST(EmuDevice, DamagedArchiveFailsTheTestAndPutsTheDeviceInFailure) {
    TRig rig;
    Preset(rig);
    // A byte inside the first page of the document area, 1792, is overwritten.
    rig.emu.WithDevice([](TEklzDevice& d) { d.Memory().Write(1792 * 512 + 16 + 3, H("00")); });
    // The integrity test refuses with 3 and puts the device in failure, flag 0x80. After that,
    // registration and read-outs get 3, while identity and dump pages still answer.
    EXPECT_EQ(rig.Rc("08 01"), 3);
    EXPECT_EQ(rig.Flags(), 0x8C) << "failure";
    EXPECT_EQ(rig.Rc("10 01 00 00 10 00 00 00 00 01 00"), 3);
    EXPECT_EQ(rig.Rc("24"), 3);
    EXPECT_EQ(rig.Rc("2A"), 0);
    EXPECT_EQ(rig.Raw(Frame(H("03 00 07"))).size(), 517u) << "dump pages can still be read";
}

TEST(EmuDevice, ProgrammingModeAllowsServiceCommandsOnly) {
    TRig rig;
    Preset(rig);
    // The serial cannot be written while the device is activated and in working mode.
    EXPECT_EQ(rig.Rc("37 00 00 00 07 77" + Repeat("00", 27)), 2) << "serial of an activated device in working mode";
    // The mode line is set before the power cycle, and the programming-mode refusals apply once
    // power returns.
    rig.emu.SetModeLine(true);
    rig.emu.SetPowerLine(false);
    // With the power line off, the raw request gets no answer at all.
    EXPECT_EQ(rig.Raw(H("02 02 07 01 04")), "") << "no power, no answer";
    rig.emu.SetPowerLine(true);
    EXPECT_EQ(rig.Rc("10 01 00 00 10 00 00 00 00 01 00"), 2);
    EXPECT_EQ(rig.Rc("24"), 2);
    // Setting the serial to 00 00 00 07 77 shows up in command 14 as "00 00 00 00 07 77". Serial 0
    // is refused with 1.
    EXPECT_EQ(rig.Rc("37 00 00 00 07 77" + Repeat("00", 27)), 0);
    EXPECT_EQ(Hex(rig.Cmd("14")), "00 00 00 00 07 77");
    EXPECT_EQ(rig.Rc("37 00 00 00 00 00" + Repeat("00", 27)), 1) << "serial 0";
    EXPECT_EQ(rig.Rc("26"), 0) << "initialisation of an open archive in programming mode";
    EXPECT_EQ(rig.Flags(), 0x00);

    // Dropping the mode line and cycling power returns to working mode. The archive was erased, so
    // activation succeeds again.
    rig.emu.SetModeLine(false);
    rig.emu.SetPowerLine(false);
    rig.emu.SetPowerLine(true);
    EXPECT_EQ(rig.Rc(ActivationCommand()), 0) << "back in working mode";
}

// After a power cycle the open purchase is gone but the day and archive stay. The purchase used no
// KPK, so the next closing gets number 3 after activation 1 and document 2.
TEST(EmuDevice, PowerLossDropsTheOpenDocumentAndKeepsTheArchive) {
    TRig rig;
    ASSERT_EQ(rig.Rc(ActivationCommand()), 0);
    ASSERT_EQ(rig.Rc("10 01 00 00 10 00 00 00 00 01 00"), 0);
    ASSERT_EQ(rig.Cmd("19 10 03 01 12 00 01")[0], 0);
    ASSERT_EQ(rig.Rc("11 02 00 00 10 00 00 00 00 02 00"), 0);
    rig.emu.SetPowerLine(false);
    rig.emu.SetPowerLine(true);
    EXPECT_EQ(rig.Flags(), 0x4C) << "the purchase is gone, the day stays open";
    EXPECT_EQ(Hex(rig.Cmd("07 02").substr(0, 9)), "00 00 01 00 00 00 00 01 00");
    EXPECT_EQ(Hex(rig.Cmd("21 00 00 00 02").substr(0, 2)), "00 01") << "the archive is intact";
    EXPECT_EQ(rig.Rc("06"), 0);
    EXPECT_EQ(rig.Rc("11 02 00 00 10 00 00 00 00 02 00"), 0) << "registration goes on";
    EXPECT_EQ(Hex(rig.Cmd("19 10 03 01 12 00 01").substr(0, 5)), "00 00 00 00 03");
}

// Zero-filled pages look written to the device. When it restarts, it sees an almost full area and
// warns with 0x80, and a command that needs more room than is left is refused with 6.
TEST(EmuDevice, FullAreasGiveErrorSixAndANearlyFullWarning) {
    struct Case {
        const char* name;
        int firstPage, lastPage;
        int leaveBytes;                    // left erased at the end of the area
        std::vector<std::string> setup;    // accepted, with the nearly-full warning
        std::string command;               // refused with 6
    };
    const std::string sale = "10 01 00 00 10 00 00 00 00 01 00";
    const Case cases[] = {
        {"documents: two records left, a document needs three", 1792, 57442, 32, {sale}, "19 10 03 01 12 00 01"},
        {"day totals", 1536, 1791, 0, {}, "09 10 03 01 20 00 01"},
        {"free text of a document", 57443, 65535, 0, {sale, "04 10 01 'text'"}, "19 10 03 01 12 00 01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRig rig;
        ASSERT_EQ(rig.Rc(ActivationCommand()), 0);
        rig.emu.WithDevice([&](TEklzDevice& d) {
            ByteString zeros(512, '\0');
            // Every page of the area is zeroed, e.g. pages 1792 to 57442 for documents.
            for (int p = c.firstPage; p <= c.lastPage; ++p) d.Memory().Write(static_cast<uint32_t>(p) * 512, zeros);
            if (c.leaveBytes) {
                // The erased bytes lie at the end of the area, from (lastPage + 1) * 512 -
                // leaveBytes, e.g. 57443 * 512 - 32.
                d.Memory().Write(static_cast<uint32_t>(c.lastPage + 1) * 512 - static_cast<uint32_t>(c.leaveBytes),
                                 ByteString(static_cast<size_t>(c.leaveBytes), '\xFF'));
            }
        });
        // The device finds its write positions again when it starts.
        rig.emu.SetPowerLine(false);
        rig.emu.SetPowerLine(true);
        EXPECT_EQ(rig.Rc("07 01"), 0x80) << "nearly full";
        for (const auto& cmd : c.setup) ASSERT_EQ(rig.Rc(cmd), 0x80) << cmd;
        EXPECT_EQ(rig.Rc(c.command), 6);
    }
}

// The same serial must give the same KPK values, and another serial must give other ones. Each
// closing gets the next KPK number, starting at 2 after the activation's 1.
TEST(EmuDevice, KpkValuesAreKeyedAndRepeatable) {
    auto history = [](uint64_t serial) {
        TEklzConfig config = TRig::Config();
        config.Serial = serial;
        TRig rig(config);
        std::vector<uint64_t> values;
        values.push_back(Bcd(rig.Cmd(ActivationCommand()), 5, 3));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(rig.Rc("10 01 00 00 10 00 00 00 00 01 00"), 0);
            ByteString a = rig.Cmd("19 10 03 01 12 00 01");
            EXPECT_EQ(Bcd(a, 1, 4), static_cast<uint64_t>(i + 2));
            values.push_back(Bcd(a, 5, 3));
        }
        return values;
    };
    auto a = history(1234567), b = history(1234567), c = history(7654321);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // The first and second closed documents are alike apart from their numbers, yet their values
    // differ.
    EXPECT_NE(a[1], a[2]) << "the same document under another number gets another value";
}

// EK09.05.07 and EK08.12.31 select map A, while later versions or ones that do not parse select
// map B. Each map puts document and day records on its own pages.
TEST(EmuDevice, VersionSelectsTheMemoryMap) {
    struct Case {
        const char* version;
        char map;
        int docPage;
    };
    const Case cases[] = {
        {"EK09.05.07", 'A', 640}, {"EK08.12.31", 'A', 640}, {"EK09.05.08", 'B', 1792},
        {"EK10.03.21", 'B', 1792}, {"EKxx.05.07", 'B', 1792}, {"  09.05.07", 'B', 1792},
    };
    for (const auto& c : cases) {
        TEklzConfig config = TRig::Config();
        config.Version = c.version;
        TRig rig(config);
        EXPECT_EQ(rig.emu.WithDevice([](TEklzDevice& d) { return d.Archive().Map().Name; }), c.map) << c.version;
        ASSERT_EQ(rig.Rc(ActivationCommand()), 0);
        ASSERT_EQ(rig.Rc("10 01 00 00 10 00 00 00 00 01 00"), 0);
        ASSERT_EQ(rig.Cmd("19 10 03 01 12 00 01")[0], 0);
        ASSERT_EQ(rig.Rc("09 10 03 01 20 00 01"), 0);
        // The dump request sends the page number high byte first, e.g. 1792 as 07 00. The first
        // page byte follows the four framing bytes.
        ByteString docPage = rig.Raw(Frame(H("03") + ByteString{static_cast<char>(c.docPage >> 8), static_cast<char>(c.docPage & 0xFF)}));
        EXPECT_EQ(Hex(docPage.substr(4, 1)), "05") << c.version << ": the document header starts the area";
        int dayPage = c.map == 'A' ? 384 : 1536;
        ByteString days = rig.Raw(Frame(H("03") + ByteString{static_cast<char>(dayPage >> 8), static_cast<char>(dayPage & 0xFF)}));
        // The first day record begins with day number 1 stored little-endian.
        EXPECT_EQ(Hex(days.substr(4, 2)), "01 00") << c.version << ": day 1 starts the day area";
    }
}

}  // namespace
