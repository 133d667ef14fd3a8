// Dump files: the three kinds saved and loaded, and every load error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/Errors.h"
#include "testprog/DocSignature.h"
#include "testprog/dump/DumpManager.h"
#include "testprog/dump/PartialDump.h"
#include "tests/dump/DumpFixtures.h"

namespace cronal::tst {
namespace {

namespace fs = std::filesystem;
using namespace fixtures;

// Fixture that gives each test its own directory under the system temp path, with helpers to write
// and read raw files, catch a load error as text and build a small data dump.
class DumpFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name make the directory different for each concurrent test
        // process and for each test.
        dir_ = fs::temp_directory_path() / ("dumpfile_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    // Removes the directory with everything the test wrote, so no file reaches the next test.
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    void Write(const std::string& name, const ByteString& bytes) {
        // The stream is a temporary opened in binary mode, so the bytes are written unchanged and
        // the file is closed at the end of this statement, before any load reads it.
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    ByteString Read(const std::string& name) { return ReadWholeFile(Path(name)); }
    // Turns any std::exception into its message and a normal return into the "(no error)" marker,
    // so expected errors compare as plain strings; other exception types pass through.
    static std::string ErrorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(no error)";
    }
    // One day record, one document (header, one line, close) and, if asked, one text record whose
    // length 40 matches the default text length in the activation area.
    TKorDump SmallKorDump(bool withTexts = true) {
        TKorDump dump;
        dump.Data.ActivationArea = Activation();
        dump.Data.DayArea = DayArea({DayRecord(1, 12345)});
        dump.Data.DocumentArea = DocHeader(1, 0, 12345) + DocLine(1, 12345, 1000) + DocClose(2, 123456);
        if (withTexts) dump.Data.TextArea = TextArea({TextRecord(3, 1, 1, "ТЕКСТ", 40)}, 40);
        dump.Data.Header = Header();
        return dump;
    }
    fs::path dir_;
};

TEST_F(DumpFileTest, FullDumpOfTwoPagesRoundTrips) {
    ByteString pages;
    // 1024 bytes are two 512-byte pages; i * 7 truncated to char makes the bytes differ, so a
    // shifted offset would change the data.
    for (int i = 0; i < 1024; ++i) pages += static_cast<char>(i * 7);
    DumpManager().SaveDumpToFile(TFullDump(pages), Path("full.dmp"));
    ByteString file = Read("full.dmp");
    // A full dump file is the type byte 0 followed by the data as is, with no lengths and no
    // signature.
    ASSERT_EQ(file.size(), 1u + 1024u);
    EXPECT_EQ(file[0], '\0');
    auto dump = DumpManager().LoadDumpFromFile(Path("full.dmp"));
    auto full = dynamic_cast<TFullDump*>(dump.get());
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->Data, pages);
}

TEST_F(DumpFileTest, FragmentKeepsNoPageNumbers) {
    // Page numbers 10 and 12 are not written: the file holds type byte 1 and the data, so they
    // load back as 0.
    DumpManager().SaveDumpToFile(TFragmentDump(10, ByteString(1536, 'x'), 12), Path("frag.dmp"));
    EXPECT_EQ(Read("frag.dmp"), ByteString(1, '\x01') + ByteString(1536, 'x'));
    auto dump = DumpManager().LoadDumpFromFile(Path("frag.dmp"));
    auto frag = dynamic_cast<TFragmentDump*>(dump.get());
    ASSERT_NE(frag, nullptr);
    EXPECT_EQ(frag->Page1, 0);
    EXPECT_EQ(frag->Page2, 0);
    EXPECT_EQ(frag->Data.size(), 1536u);
}

TEST_F(DumpFileTest, DataDumpRoundTripsAndDecodes) {
    TKorDump dump = SmallKorDump();
    DumpManager().SaveDumpToFile(dump, Path("kor.dmp"));
    ByteString file = Read("kor.dmp");
    ASSERT_EQ(file[0], '\x02');
    size_t areas = dump.Data.ActivationArea.size() + dump.Data.DayArea.size() + dump.Data.DocumentArea.size() +
                   dump.Data.TextArea.size();
    // Layout: type byte, 189-byte header, four 4-byte area lengths (16), the areas themselves,
    // then a 128-byte signature.
    EXPECT_EQ(file.size(), 1 + 189 + 16 + areas + 128);
    // The first length, at 1 + 189 = 190, is the activation area's, which the fixture makes 256
    // bytes.
    EXPECT_EQ(ReadLE(file, 190, 4), 256u);  // L0

    auto loaded = DumpManager().LoadDumpFromFile(Path("kor.dmp"));
    auto kor = dynamic_cast<TKorDump*>(loaded.get());
    ASSERT_NE(kor, nullptr);
    EXPECT_EQ(kor->Data.Header, dump.Data.Header);
    EXPECT_EQ(kor->Data.DocumentArea, dump.Data.DocumentArea);
    EXPECT_EQ(kor->Days.Count(), 1u);
    EXPECT_EQ(kor->Documents.Count(), 1u);
    EXPECT_EQ(kor->Texts.Count(), 1u);
    EXPECT_EQ(kor->Activation.Activation.EcrSerial, 123456);
}

TEST_F(DumpFileTest, EmptyTextAreaHasZeroLengthAndNoBytes) {
    TKorDump dump = SmallKorDump(false);
    DumpManager().SaveDumpToFile(dump, Path("kor.dmp"));
    ByteString file = Read("kor.dmp");
    // Offset 1 + 189 + 12 is the fourth length, the text area's; with no text records it is 0 and
    // no text bytes follow.
    EXPECT_EQ(ReadLE(file, 1 + 189 + 12, 4), 0u);
    size_t areas = dump.Data.ActivationArea.size() + dump.Data.DayArea.size() + dump.Data.DocumentArea.size();
    EXPECT_EQ(file.size(), 1 + 189 + 16 + areas + 128);
    EXPECT_NO_THROW(DumpManager().LoadDumpFromFile(Path("kor.dmp")));
}

TEST_F(DumpFileTest, AnyChangedByteAfterTypeBreaksSignature) {
    DumpManager().SaveDumpToFile(SmallKorDump(), Path("kor.dmp"));
    ByteString file = Read("kor.dmp");
    // Flipping bit 0 at each position must fail the signature check: 1 is the header's first byte,
    // 195 lies in the second length, size - 129 is the last byte before the 128-byte signature,
    // and size - 1 is the signature's last byte.
    for (size_t pos : {size_t(1), size_t(100), size_t(195), file.size() / 2, file.size() - 129, file.size() - 1}) {
        ByteString bad = file;
        bad[pos] ^= 0x01;
        Write("bad.dmp", bad);
        EXPECT_EQ(ErrorOf([&] { DumpManager().LoadDumpFromFile(Path("bad.dmp")); }), "Неверная подпись") << pos;
    }
    // Byte 0 is outside the signed bytes: changing it to 3 still verifies, and type 3 loads as a
    // data dump too.
    ByteString old = file;
    old[0] = '\x03';
    Write("old.dmp", old);
    auto dump = DumpManager().LoadDumpFromFile(Path("old.dmp"));
    EXPECT_NE(dynamic_cast<TKorDump*>(dump.get()), nullptr);
}

// An empty file gets the generic format error, unknown types name their number in decimal, and a
// type-2 file too short to hold a signature reports a bad signature.
TEST_F(DumpFileTest, LoadErrors) {
    struct Case {
        const char* name;
        ByteString content;
        const char* error;
    } cases[] = {
        {"empty", "", "Неверный формат файла"},
        {"type4", ByteString("\x04\x01\x02", 3), "Неверный формат файла дампа: неизвестный тип 4"},
        {"typeFF", ByteString("\xFF", 1), "Неверный формат файла дампа: неизвестный тип 255"},
        {"kor_short", ByteString("\x02\x01\x02", 3), "Неверная подпись"},
        {"kor_only_type", ByteString("\x02", 1), "Неверная подпись"},
    };
    for (const Case& c : cases) {
        Write(c.name, c.content);
        EXPECT_EQ(ErrorOf([&] { DumpManager().LoadDumpFromFile(Path(c.name)); }), c.error) << c.name;
    }
    // A file that cannot be opened raises EOSError, not a format error.
    EXPECT_THROW(DumpManager().LoadDumpFromFile(Path("missing.dmp")), EOSError);

    // A lone type byte 0 is a valid full dump with empty data.
    Write("zero", ByteString(1, '\0'));
    auto dump = DumpManager().LoadDumpFromFile(Path("zero"));
    auto full = dynamic_cast<TFullDump*>(dump.get());
    ASSERT_NE(full, nullptr);
    EXPECT_TRUE(full->Data.empty());
}

// A signed body whose lengths point past the signed bytes is refused, not read out of bounds.
TEST_F(DumpFileTest, SignedButInconsistentLengthsAreRefused) {
    // -1 becomes 0xFFFFFFFF once cast to uint32_t; each length exceeds the zero bytes of area
    // data, and the body is signed, so only the length check can refuse it.
    for (int32_t length : {-1, 1000000, 0x7FFFFFFF}) {
        // The header, an activation length, three zero lengths and no area bytes at all.
        ByteString body = Header().ToBytes() + LE(static_cast<uint32_t>(length), 4) + LE(0, 4) + LE(0, 4) + LE(0, 4);
        Write("inc.dmp", ByteString(1, '\x02') + body + TDocSignature::Sign(body));
        std::string error = ErrorOf([&] { DumpManager().LoadDumpFromFile(Path("inc.dmp")); });
        EXPECT_EQ(error, "Ошибка чтения потока") << length;
    }
}

TEST_F(DumpFileTest, SaveReplacesWholeFileAndLeavesNoTemporary) {
    Write("x.dmp", ByteString(5000, 'z'));
    DumpManager().SaveDumpToFile(TFullDump("ab"), Path("x.dmp"));
    // The old 5000-byte content is gone entirely: only the type byte 0 and the 2 data bytes
    // remain.
    EXPECT_EQ(Read("x.dmp"), ByteString("\0ab", 3));
    size_t files = 0;
    // Counts every entry; (void)e only silences the unused-variable warning. A count of 1 shows
    // that no temporary file remains beside the target.
    for (auto& e : fs::directory_iterator(dir_)) (void)e, ++files;
    EXPECT_EQ(files, 1u);
}

TEST_F(DumpFileTest, ReportFromFullDumpIsRefusedAfterReading) {
    DumpManager().SaveDumpToFile(TFullDump(ByteString(512, 'a')), Path("full.dmp"));
    // The full dump file is read and parsed first, and only then is the report refused with its
    // own message.
    EXPECT_EQ(ErrorOf([&] { DumpManager().ReportFromFile(Path("full.dmp"), {}); }), "Невозможно снять по дампу");
    // A missing file fails earlier, when it is opened, with EOSError.
    EXPECT_THROW(DumpManager().ReportFromFile(Path("nothing.dmp"), {}), EOSError);
}

// The pages of an unfinished reading: they come back as saved, and a file that is not whole, or not
// consistent, is refused.
TEST(PartialDumpTest, RoundTripAndDamage) {
    TPartialDump partial;
    partial.DumpKind = 2;
    partial.FirstPage = 10;
    partial.LastPage = 20;
    partial.Serial = "0001234567";
    partial.Pages[10] = ByteString(512, '\x11');
    partial.Pages[11] = ByteString(512, '\xFF');
    // Pages need not be 512 bytes long or contiguous: page 15 holds 3 bytes, and 12 to 14 are
    // absent.
    partial.Pages[15] = ByteString(3, '\0');
    const ByteString bytes = partial.ToBytes();
    // The serialized form begins with an 8-byte magic.
    EXPECT_EQ(bytes.substr(0, 8), "CRDPART1");
    TPartialDump back = TPartialDump::FromBytes(bytes);
    EXPECT_EQ(back.DumpKind, 2);
    EXPECT_EQ(back.FirstPage, 10);
    EXPECT_EQ(back.LastPage, 20);
    EXPECT_EQ(back.Serial, "0001234567");
    EXPECT_EQ(back.Pages, partial.Pages);

    // Offsets: kind 8, first 12, last 16, serial 20 (1 + 10), count 31, first page record 35.
    auto with = [&](size_t at, uint32_t value) {
        ByteString b = bytes;
        // Overwrites 4 bytes at offset at, low byte first, in a copy of the good bytes.
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        return b;
    };
    // A page record is a 4-byte page number, a 4-byte length (the length is at 35 + 4) and the
    // data; after page 10's 512 bytes comes page 11's record.
    const size_t second = 35 + 8 + 512;  // the second page record
    struct Case {
        const char* name;
        ByteString bytes;
    } cases[] = {
        {"cut short", bytes.substr(0, bytes.size() - 1)},
        {"a byte more", bytes + "x"},
        {"no magic", "CRDPART2" + bytes.substr(8)},
        {"kind 3", with(8, 3)},
        {"page count too large", with(31, 4)},
        {"page before the range", with(35, 9)},
        {"page after the range", with(second, 21)},
        {"pages out of order", with(second, 10)},
        {"negative length", with(35 + 4, 0xFFFFFFFF)},
        {"empty", ""},
    };
    // Every damaged form, including a count of 4 when 3 pages are stored and a second page
    // numbered 10 again, must throw an Exception with the one format message; returning normally
    // is a failure.
    for (const Case& c : cases) {
        try {
            TPartialDump::FromBytes(c.bytes);
            ADD_FAILURE() << c.name;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Неверный формат файла незавершенного чтения") << c.name;
        }
    }
    // Such a file is not a dump.
    try {
        // The partial-reading bytes passed as dump content are refused with a message about a
        // partial reading.
        DumpManager().LoadDumpFromContent(bytes);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("незавершенного чтения"), std::string::npos) << e.Message();
    }
}

// A file is read only up to the largest size of its kind: a larger one is refused before it is read
// (its size and the limit named), what is no regular file is read up to the limit and no further.
TEST_F(DumpFileTest, NoFileIsReadBeyondTheLargestOfItsKind) {
    const uint64_t limit = 4096;
    Write("at-limit", ByteString(limit, 'x'));
    Write("above", ByteString(limit + 1, 'x'));
    // /dev/zero is no regular file and never ends, so its size is unknown; the read must stop past
    // the limit and say "больше, чем" rather than give a size.
    fs::create_symlink("/dev/zero", Path("zero"));
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // The write end is closed after 5 bytes, so the reader of the pipe sees end of file, well
    // under the limit.
    ASSERT_EQ(::write(pipeFds[1], "small", 5), 5);
    ::close(pipeFds[1]);
    struct Case {
        std::string file;
        std::string error;  // empty: read whole
    } cases[] = {
        {Path("at-limit"), ""},
        {Path("above"), "Файл \"" + Path("above") + "\" слишком большой: 4097 байт, а 4096 байт — наибольший возможный "
                        "размер (дамп)"},
        {Path("zero"), "Файл \"" + Path("zero") + "\" слишком большой: больше, чем 4096 байт — наибольший возможный "
                       "размер (дамп)"},
        {"/dev/fd/" + std::to_string(pipeFds[0]), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ByteString data;
        // The third argument is the kind's name that the size error cites in parentheses.
        const std::string error = ErrorOf([&] { data = ReadWholeFile(c.file, limit, "дамп"); });
        EXPECT_EQ(error, c.error.empty() ? "(no error)" : c.error);
        if (c.error.empty()) {
            EXPECT_LE(data.size(), limit);
        }
    }
    ::close(pipeFds[0]);
    // The limits of the real kinds hold the largest valid file of each.
    EXPECT_EQ(MaxDumpFileSize, 1u + 189 + 16 + 256 + 65536u * 512 + 128);
    // Magic 8, kind 4, first and last pages 8, a 1-byte serial length, a 4-byte count and 65536
    // records of 8 + 512; the serial text is not counted, hence greater-or-equal.
    EXPECT_GE(TPartialDump::MaxFileSize, 8u + 4 + 8 + 1 + 4 + 65536u * (8 + 512));
}

}  // namespace
}  // namespace cronal::tst
