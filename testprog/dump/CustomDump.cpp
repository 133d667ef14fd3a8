// Saving and loading the three dump kinds.
#include "testprog/dump/CustomDump.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "common/Errors.h"
#include "testprog/DocSignature.h"
#include "testprog/dump/DumpFormat.h"
#include "testprog/dump/KorDumpReader.h"

namespace cronal::tst {

// TakeStream passes -1 here for an empty stream, so the message then names type -1.
std::string InvalidDumpTypeText(int type) {
    return "Неверный формат файла дампа: неизвестный тип " + std::to_string(type);
}

namespace {

// Room of each header text field, in order.
constexpr size_t kRoom[] = {40, 12, 12, 12, 12, 12, 40, 40};

// Writes one length byte, at most `room` bytes of text, then zero padding, so each field always
// takes room + 1 bytes. For example, a 5-byte serial in room 12 gives the byte 5, the text and 7
// zeros.
void PutField(ByteString& out, const ByteString& text, size_t room) {
    size_t n = std::min(text.size(), room);
    out += static_cast<char>(n);
    out += text.substr(0, n);
    out.append(room - n, '\0');
}

// Bounded reader over a whole file; reading past the end is a stream error.
class TReader {
public:
    TReader(const ByteString& data, size_t pos, size_t end) : data_(data), pos_(pos), end_(end) {}
    ByteString Take(size_t n) {
        // Compared as remaining space so that pos_ + n cannot overflow.
        if (end_ - pos_ < n) throw Exception("Ошибка чтения потока");
        ByteString s = data_.substr(pos_, n);
        pos_ += n;
        return s;
    }
    int32_t Int32() { return static_cast<int32_t>(ReadLE(Take(4), 0, 4)); }

private:
    // Held by reference, so the reader must not outlive the string it reads.
    const ByteString& data_;
    size_t pos_, end_;
};

}  // namespace

// One leading zero byte, then eight fields of 1 + room bytes: 1 + 8 + 40 + 12*5 + 40 + 40 = 189,
// which is kSize.
ByteString TKorDumpHeader::ToBytes() const {
    ByteString out(1, '\0');
    const ByteString* fields[] = {&EcrName, &EcrSerial, &EcrTaxID, &EcrRegID,
                                  &ActivationDay, &EklzSerial, &EklzVersion, &CompanyName};
    for (size_t i = 0; i < 8; ++i) PutField(out, *fields[i], kRoom[i]);
    return out;
}

// The single size check covers every field, since the last field ends exactly at byte 189.
TKorDumpHeader TKorDumpHeader::FromBytes(const ByteString& data) {
    if (data.size() < kSize) throw Exception("Ошибка чтения потока");
    TKorDumpHeader h;
    ByteString* fields[] = {&h.EcrName, &h.EcrSerial, &h.EcrTaxID, &h.EcrRegID,
                            &h.ActivationDay, &h.EklzSerial, &h.EklzVersion, &h.CompanyName};
    size_t pos = 1;
    for (size_t i = 0; i < 8; ++i) {
        // Clamping keeps a corrupt length byte inside its own field: a length of 200 in a 12-byte
        // field reads 12 bytes.
        size_t n = std::min<size_t>(static_cast<uint8_t>(data[pos]), kRoom[i]);
        *fields[i] = data.substr(pos + 1, n);
        pos += 1 + kRoom[i];
    }
    return h;
}

// An empty byte string leaves no buffer, so data() returns an empty literal instead of a null
// pointer.
TKorArea::TKorArea(ByteString bytes) {
    length_ = bytes.size();
    if (length_ > 0) buffer_ = std::make_shared<const ByteString>(std::move(bytes));
}

TKorArea::TKorArea(std::shared_ptr<const ByteString> buffer, size_t offset, size_t length)
    : buffer_(std::move(buffer)), offset_(offset), length_(length) {
    // Without a buffer only an empty area passes. With a buffer, offset and length are checked
    // separately so their sum cannot wrap around.
    if (!buffer_ ? length_ != 0 : offset_ > buffer_->size() || length_ > buffer_->size() - offset_)
        throw std::out_of_range("area outside its buffer");
}

void TFullDump::LoadFromStream(const ByteString& stream) {
    // Byte 0 is the file's type byte and is dropped. An empty stream gives empty data.
    Data = stream.empty() ? ByteString() : stream.substr(1);
}

void TFullDump::TakeStream(ByteString&& stream) {
    // Drops the type byte in the caller's buffer and keeps that buffer instead of copying it.
    if (!stream.empty()) stream.erase(0, 1);
    Data = std::move(stream);
}

void TFragmentDump::LoadFromStream(const ByteString& stream) {
    // The page numbers are not stored in the stream, so loading resets them to zero.
    Page1 = 0;
    Page2 = 0;
    Data = stream.empty() ? ByteString() : stream.substr(1);
}

void TKorDump::SaveToStream(ByteString& stream) const {
    ByteString body = Data.Header.ToBytes();
    const std::string_view areas[] = {Data.ActivationArea, Data.DayArea, Data.DocumentArea.View(),
                                      Data.TextArea.View()};
    // The header, four 4-byte lengths, the areas and the 128-byte signature are reserved at once,
    // so the appends below do not reallocate.
    size_t total = body.size() + 16 + kSignatureSize;
    for (std::string_view a : areas) total += a.size();
    body.reserve(total);
    for (std::string_view a : areas) {
        uint32_t n = static_cast<uint32_t>(a.size());
        // Each length is written least significant byte first.
        for (int i = 0; i < 4; ++i) body += static_cast<char>((n >> (8 * i)) & 0xFF);
    }
    for (std::string_view a : areas) body += a;
    body += TDocSignature::Sign(body);
    stream += body;
}

// Copies the stream, since TakeStream consumes its argument.
void TKorDump::LoadFromStream(const ByteString& stream) { TakeStream(ByteString(stream)); }

void TKorDump::TakeStream(ByteString&& stream) {
    if (stream.empty() || (static_cast<uint8_t>(stream[0]) != dtKorDump && static_cast<uint8_t>(stream[0]) != dtKorDumpOld))
        throw Exception(InvalidDumpTypeText(stream.empty() ? -1 : static_cast<uint8_t>(stream[0])));
    // The signed bytes: everything between the type byte and the signature, made in place.
    size_t sigSize = std::min(stream.size() - 1, kSignatureSize);
    // A stream shorter than a signature gives up all its bytes after the type byte as the
    // signature. For example, 50 bytes give a 49-byte signature and nothing signed.
    ByteString signature = stream.substr(stream.size() - sigSize);
    stream.resize(stream.size() - sigSize);
    stream.erase(0, 1);
    TDocSignature::Verify(stream, signature);

    // Header, lengths and areas must lie within the signed bytes.
    TReader in(stream, 0, stream.size());
    TKorDumpData data;
    data.Header = TKorDumpHeader::FromBytes(in.Take(TKorDumpHeader::kSize));
    size_t lengths[4];
    for (size_t& n : lengths) {
        int32_t value = in.Int32();
        // A negative length is refused before it is turned into a huge size_t.
        if (value < 0) throw Exception("Ошибка чтения потока");
        n = static_cast<size_t>(value);
    }
    size_t starts[4];
    // The areas follow the 189-byte header and the 16 length bytes, so they start at 205.
    size_t pos = TKorDumpHeader::kSize + 16;
    for (int i = 0; i < 4; ++i) {
        // pos stays at or below the size after each step, so this subtraction cannot wrap.
        if (stream.size() - pos < lengths[i]) throw Exception("Ошибка чтения потока");
        starts[i] = pos;
        pos += lengths[i];
    }
    // The two large areas stay where they are in the file's content, which they share; the two small
    // ones are copied out of it.
    data.ActivationArea = stream.substr(starts[0], lengths[0]);
    data.DayArea = stream.substr(starts[1], lengths[1]);
    // The stream moves into the shared buffer only after the small areas are copied out of it. The
    // two slices below keep that buffer alive.
    auto content = std::make_shared<const ByteString>(std::move(stream));
    data.DocumentArea = TKorArea(content, starts[2], lengths[2]);
    data.TextArea = TKorArea(content, starts[3], lengths[3]);
    TKorDumpReader(*this).Decode(std::move(data));
}

}  // namespace cronal::tst
