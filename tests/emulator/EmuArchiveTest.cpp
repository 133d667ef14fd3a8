// A registration run through the line, then the archive memory read back with the small reader of the
// layouts in EmuTestUtil.h: every record must decode into exactly what was registered, every free text
// must be found through its document's reference and carry the number the report printer matches on.
#include "EmuTestUtil.h"

using namespace emutest;
using cronal::emu::TEklzConfig;
using cronal::emu::TEklzDevice;

namespace {

struct TMap {
    const char* version;
    int dayFirst, dayLast, docFirst, docLast, textFirst, textLast;
    friend void PrintTo(const TMap& m, std::ostream* os) { *os << m.version; }
};

class EmuArchive : public ::testing::TestWithParam<TMap> {};

TEST_P(EmuArchive, RegistrationRunDecodesIntoWhatWasRegistered) {
    const TMap& m = GetParam();
    TEklzConfig config = TRig::Config();
    config.Version = m.version;
    TRig rig(config);
    auto ok = [&](const std::string& cmd) { ASSERT_EQ(rig.Rc(cmd), 0) << cmd; };

    ok(ActivationCommand());
    // Day 1. A sale: department 1 twice (accumulated), department 2 registered and cancelled, a discount,
    // a markup and two texts; closed 02.03.10 10:00 by operator 3.
    ok("10 01 00 00 20 00 00 00 01 00 00");
    ok("10 02 00 00 10 00 00 00 00 50 00");
    ok("10 01 00 00 10 00 00 00 00 30 00");
    ok("18 10 02 00 00 10 00 00 00 00 50 00");
    ok("16 00 00 00 05 00");
    ok("17 00 00 00 02 50");
    ok("04 10 01 " + Text40(Cp866("Первая строка")));
    ok("04 10 02 " + Text40(Cp866("Вторая строка")));
    ok("19 10 03 02 10 00 03");
    // A purchase with a text of a shorter command (the device pads it).
    ok("11 03 00 01 00 00 00 00 10 00 00");
    ok("04 11 03 'short'");
    ok("19 10 03 02 11 00 03");
    // A sale return and a purchase return with a discount.
    ok("12 01 00 00 10 00 00 00 00 20 00");
    ok("04 12 01 " + Text40(Cp866("Возврат")));
    ok("19 10 03 02 11 30 03");
    ok("13 04 00 00 05 00 00 00 00 05 00");
    ok("16 00 00 00 01 00");
    ok("19 10 03 02 12 00 03");
    ok("09 10 03 02 20 00 03");
    // Day 2: one sale. Day 3: closed without documents.
    ok("10 09 00 00 10 00 00 00 00 01 00");
    ok("19 10 03 03 09 00 04");
    ok("09 10 03 03 21 00 04");
    ok("09 10 03 04 21 00 04");

    TReadArchive a = rig.emu.WithDevice([&](TEklzDevice& d) {
        return ReadArchive(d.Memory(), m.dayFirst, m.dayLast, m.docFirst, m.docLast, m.textFirst, m.textLast);
    });
    EXPECT_EQ(a.BadRecords, 0);
    EXPECT_EQ(a.MissingTexts, 0);
    EXPECT_EQ(a.TextLength, 40);
    EXPECT_EQ(a.ActivationDay, 0);
    EXPECT_EQ(a.ActivationMac, 1u);
    EXPECT_EQ(a.Name.substr(35), Cp866("ККМ 1"));

    const uint32_t area = static_cast<uint32_t>(m.docFirst) * 512;
    ASSERT_EQ(a.Days.size(), 3u);
    struct DayWant {
        uint16_t day;
        uint8_t op;
        uint64_t totals[4];
        const char* date;
        uint32_t firstOp, mac;
    };
    const DayWant days[] = {
        {1, 3, {12750, 100000, 2000, 400}, "0A 03 02 14 00", area, 6},
        {2, 4, {100, 0, 0, 0}, "0A 03 03 15 00", area + 18 * 16, 8},
        {3, 4, {0, 0, 0, 0}, "0A 03 04 15 00", area + 21 * 16, 9},  // no document: where the next one goes
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("day " + std::to_string(i + 1));
        const TReadDay& d = a.Days[i];
        EXPECT_EQ(d.Day, days[i].day);
        EXPECT_EQ(d.Operator, days[i].op);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(d.Totals[k], days[i].totals[k]) << k;
        EXPECT_EQ(Hex(ByteString(reinterpret_cast<const char*>(d.Date), 5)), days[i].date);
        EXPECT_EQ(d.FirstOp, days[i].firstOp);
        EXPECT_EQ(d.MacNumber, days[i].mac);
        EXPECT_LT(d.MacValue, 1000000u);
    }

    ASSERT_EQ(a.Docs.size(), 5u);
    struct LineWant {
        int kind;
        uint32_t a, b;
        uint8_t dept;
    };
    struct TextWant {
        uint8_t binding, dept;
        ByteString text;
    };
    struct DocWant {
        uint8_t type, op, hour, minute;
        uint16_t day;
        uint32_t total, mac;
        std::vector<LineWant> lines;
        std::vector<TextWant> texts;
    };
    auto pad = [](ByteString t) {
        t.resize(40, ' ');
        return t;
    };
    const std::vector<DocWant> docs = {
        {0, 3, 10, 0, 1, 12750, 2, {{1, 13000, 3000, 1}, {2, 500, 250, 0}},
         {{0x10, 1, pad(Cp866("Первая строка"))}, {0x10, 2, pad(Cp866("Вторая строка"))}}},
        {1, 3, 11, 0, 1, 100000, 3, {{1, 100000, 10000, 3}}, {{0x11, 3, pad("short")}}},
        {2, 3, 11, 30, 1, 2000, 4, {{1, 2000, 1000, 1}}, {{0x12, 1, pad(Cp866("Возврат"))}}},
        {3, 3, 12, 0, 1, 400, 5, {{1, 500, 500, 4}, {2, 100, 0, 0}}, {}},
        {0, 4, 9, 0, 2, 100, 7, {{1, 100, 1000, 9}}, {}},
    };
    for (size_t i = 0; i < docs.size(); ++i) {
        SCOPED_TRACE("document " + std::to_string(i + 1));
        const TReadDoc& d = a.Docs[i];
        const DocWant& w = docs[i];
        EXPECT_EQ(d.Type, w.type);
        EXPECT_EQ(d.Operator, w.op);
        EXPECT_EQ(d.Hh, w.hour);
        EXPECT_EQ(d.Mi, w.minute);
        EXPECT_EQ(d.Y, 10);
        EXPECT_EQ(d.Day, w.day);
        EXPECT_EQ(d.Total, w.total);
        EXPECT_EQ(d.MacNumber, w.mac);
        ASSERT_EQ(d.Lines.size(), w.lines.size());
        for (size_t k = 0; k < w.lines.size(); ++k) {
            EXPECT_EQ(d.Lines[k].Kind, w.lines[k].kind) << k;
            EXPECT_EQ(d.Lines[k].A, w.lines[k].a) << k;
            EXPECT_EQ(d.Lines[k].B, w.lines[k].b) << k;
            if (w.lines[k].kind == 1) {
                EXPECT_EQ(d.Lines[k].Dept, w.lines[k].dept) << k;
            }
        }
        ASSERT_EQ(d.Texts.size(), w.texts.size());
        for (size_t k = 0; k < w.texts.size(); ++k) {
            EXPECT_EQ(d.Texts[k].Binding, w.texts[k].binding) << k;
            EXPECT_EQ(d.Texts[k].Dept, w.texts[k].dept) << k;
            EXPECT_EQ(d.Texts[k].Text, w.texts[k].text) << k;
            // The report prints the texts of MacNumber + 1 with a document.
            EXPECT_EQ(d.Texts[k].MacNumber, w.mac + 1) << k;
        }
    }
    // The department line's address is where the line itself is stored.
    EXPECT_EQ(a.Docs[0].Lines[0].C, area + 16);
    // Texts are stored in the order they were registered, from the start of the area.
    ASSERT_EQ(a.Texts.size(), 4u);
    EXPECT_EQ(a.Texts[0].Address, 0xE06300u);
    EXPECT_EQ(a.Texts[2].Address, 0xE06300u + 2 * 47);

    // The status agrees with the archive.
    ByteString s1 = rig.Cmd("07 01");
    EXPECT_EQ(Hex(s1.substr(6, 9)), "10 03 04 21 00 00 00 00 09");
    EXPECT_EQ(Hex(rig.Cmd("07 02").substr(1, 2)), "00 04");
}

INSTANTIATE_TEST_SUITE_P(Maps, EmuArchive,
                         ::testing::Values(TMap{"EK10.03.21", 1536, 1791, 1792, 57442, 57443, 65535},
                                           TMap{"EK09.05.07", 384, 639, 640, 57442, 57443, 65535}),
                         [](const auto& info) { return std::string(info.param.dayFirst == 384 ? "MapA" : "MapB"); });

TEST(EmuArchiveText, RecordsOfAShortTextLengthPackIntoBlocks) {
    // Text length 16: 23-byte text records, eleven to a 256-byte block.
    TRig rig;
    ASSERT_EQ(rig.Rc("01 10 03 01 09 00 '000000123456' 00 77 01 23 45 67 00 00 12 34 56 78 00 00 10 "
                     "20 20 20 20 20 20 20 20 20 20 20 8A 8A 8C 20 31"),
              0);
    ASSERT_EQ(rig.Rc("10 01 00 00 10 00 00 00 00 01 00"), 0);
    for (int i = 0; i < 12; ++i) ASSERT_EQ(rig.Rc("04 10 01 'line " + std::to_string(i) + " of a long text'"), 0);
    ASSERT_EQ(rig.Cmd("19 10 03 01 12 00 01")[0], 0);
    TReadArchive a = rig.emu.WithDevice(
        [](TEklzDevice& d) { return ReadArchive(d.Memory(), 1536, 1791, 1792, 57442, 57443, 65535); });
    EXPECT_EQ(a.TextLength, 16);
    EXPECT_EQ(a.MissingTexts, 0);
    ASSERT_EQ(a.Docs.size(), 1u);
    ASSERT_EQ(a.Docs[0].Texts.size(), 12u);
    EXPECT_EQ(a.Docs[0].Texts[10].Address, 0xE06300u + 10 * 23);
    EXPECT_EQ(a.Docs[0].Texts[11].Address, 0xE06400u) << "the twelfth starts the next block";
    EXPECT_EQ(a.Docs[0].Texts[11].Text, "line 11 of a lon") << "cut to the text length";
}

}  // namespace
