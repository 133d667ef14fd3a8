// The file form of an unfinished dump reading.
#include "testprog/dump/PartialDump.h"

#include <algorithm>
#include <cstring>

#include "common/Errors.h"
#include "testprog/dump/DumpFormat.h"

namespace cronal::tst {

namespace {

// The eight-byte tag that every partial-reading file starts with; kMagicSize leaves out the
// string's terminating null, so only the eight letters are written and compared.
constexpr char kMagic[] = "CRDPART1";
constexpr size_t kMagicSize = sizeof kMagic - 1;

// Appends the low 32 bits of the value, least significant byte first; for example, 258 becomes the
// bytes 02 01 00 00.
void PutInt(ByteString& out, int64_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

[[noreturn]] void BadFormat() { throw Exception("Неверный формат файла незавершенного чтения"); }

// Bounded reads over the file; anything past its end is a format error.
class TReader {
public:
    // The reader holds a reference, so the content must outlive it. Each bound check compares the
    // bytes left with the request, so pos_ + n is never computed and cannot overflow.
    explicit TReader(const ByteString& data) : data_(data) {}
    int32_t Int() {
        if (data_.size() - pos_ < 4) BadFormat();
        int32_t v = static_cast<int32_t>(ReadLE(data_, pos_, 4));
        pos_ += 4;
        return v;
    }
    uint8_t Byte() {
        if (pos_ >= data_.size()) BadFormat();
        return static_cast<uint8_t>(data_[pos_++]);
    }
    ByteString Take(size_t n) {
        if (data_.size() - pos_ < n) BadFormat();
        ByteString s = data_.substr(pos_, n);
        pos_ += n;
        return s;
    }
    void Skip(size_t n) {
        if (data_.size() - pos_ < n) BadFormat();
        pos_ += n;
    }
    bool AtEnd() const { return pos_ == data_.size(); }

private:
    const ByteString& data_;
    size_t pos_ = 0;
};

}  // namespace

bool TPartialDump::IsPartialFile(const ByteString& content) {
    return content.size() >= kMagicSize && std::memcmp(content.data(), kMagic, kMagicSize) == 0;
}

ByteString TPartialDump::ToBytes() const {
    // Output size for a serial of at most 255 characters: the tag, three ints, the length byte and
    // the serial, the page count, and then a number, a length and the data for each page.
    size_t size = kMagicSize + 12 + 1 + Serial.size() + 4;
    for (const auto& [page, data] : Pages) size += 8 + data.size();
    ByteString out;
    out.reserve(size);
    out.append(kMagic, kMagicSize);
    PutInt(out, DumpKind);
    PutInt(out, FirstPage);
    PutInt(out, LastPage);
    // The serial's length goes out in a single byte, so a longer serial is cut to its first 255
    // characters.
    size_t serialSize = std::min<size_t>(Serial.size(), 255);
    out += static_cast<char>(serialSize);
    out.append(Serial, 0, serialSize);
    PutInt(out, static_cast<int64_t>(Pages.size()));
    // The map iterates in key order, so page numbers come out increasing, which FromBytes
    // requires.
    for (const auto& [page, data] : Pages) {
        PutInt(out, page);
        PutInt(out, static_cast<int64_t>(data.size()));
        out += data;
    }
    return out;
}

TPartialDump TPartialDump::FromBytes(const ByteString& content) {
    if (!IsPartialFile(content)) BadFormat();
    TReader in(content);
    in.Skip(kMagicSize);
    TPartialDump p;
    p.DumpKind = in.Int();
    p.FirstPage = in.Int();
    p.LastPage = in.Int();
    // One length byte is read, then that many serial characters.
    p.Serial = in.Take(in.Byte());
    int32_t count = in.Int();
    if (p.DumpKind < 0 || p.DumpKind > 2 || count < 0) BadFormat();
    // Starting one below FirstPage makes the first page at least FirstPage. For the range 10..12,
    // the pages 10 then 12 pass, but 9, a repeated 10, or 12 followed by 11 are refused.
    int64_t previous = static_cast<int64_t>(p.FirstPage) - 1;
    for (int32_t i = 0; i < count; ++i) {
        int32_t page = in.Int();
        int32_t length = in.Int();
        // Pages lie within the range, each once, in increasing order.
        if (page <= previous || page > p.LastPage || length < 0) BadFormat();
        // Pages arrive in increasing order, so each one is inserted at the map's end.
        p.Pages.emplace_hint(p.Pages.end(), page, in.Take(static_cast<size_t>(length)));
        previous = page;
    }
    // Bytes left over after the last page also make the file invalid.
    if (!in.AtEnd()) BadFormat();
    return p;
}

std::string DumpKindName(int32_t dumpKind) {
    switch (dumpKind) {
    case 0: return "дамп данных";
    case 1: return "полный дамп";
    case 2: return "неполный дамп";
    default: return "дамп типа " + std::to_string(dumpKind);
    }
}

}  // namespace cronal::tst
