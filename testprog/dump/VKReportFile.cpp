// Report file check.
#include "testprog/dump/VKReportFile.h"

#include <vector>

#include "common/Errors.h"
#include "common/StrUtils.h"
#include "testprog/DocSignature.h"
#include "testprog/dump/DumpManager.h"

namespace cronal::tst {

namespace {

// The byte offset of the character after the first `count` UTF-8 characters (or the end).
size_t SkipChars(const std::string& text, size_t count) {
    // Each pass steps over one lead byte and then every continuation byte (10xxxxxx). For example,
    // 19 two-byte Cyrillic characters give an offset of 38.
    size_t pos = 0;
    for (size_t n = 0; n < count && pos < text.size(); ++n) {
        ++pos;
        while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
    }
    return pos;
}

}  // namespace

std::string TVKReportFile::CheckReportText(const std::string& content) {
    std::vector<std::string> lines = SplitLines(content, TLineBreak::Any);
    if (lines.empty()) throw Exception("Файл пустой");
    ByteString signature;
    std::string text;
    try {
        const std::string& last = lines.back();
        // The last line's first 19 characters are skipped, and the rest, trimmed, is read as hex.
        // Any std::exception raised here is turned into the format error.
        signature = HexToStr(TrimBlanks(last.substr(SkipChars(last, 19))));
        lines.pop_back();
        size_t total = 0;
        // The signed text is every line except the last, each ended with CRLF, whatever line break
        // the file itself used.
        for (const std::string& l : lines) total += l.size() + 2;
        text.reserve(total);
        for (const std::string& l : lines) {
            text += l;
            text += "\r\n";
        }
    } catch (const std::exception&) {
        throw Exception("Неверный формат отчета");
    }
    TDocSignature::Verify(text, signature);
    return text;
}

std::string TVKReportFile::CheckReportFile(const std::string& fileName) {
    // The file is read whole, and one larger than MaxFileSize is refused.
    return CheckReportText(ReadWholeFile(fileName, MaxFileSize, "отчет"));
}

}  // namespace cronal::tst
