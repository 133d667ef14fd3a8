// Saving and loading the three dump kinds.
#include "testprog/dump/CustomDump.h"

#include <algorithm>

#include "common/Errors.h"
#include "testprog/DocSignature.h"
#include "testprog/dump/DumpFormat.h"
#include "testprog/dump/KorDumpReader.h"

namespace cronal::tst {

std::string InvalidDumpTypeText(int type) {
    return "Неверный формат файла дампа: неизвестный тип " + std::to_string(type);
}

namespace {

// Room of each header text field, in order.
constexpr size_t kRoom[] = {40, 12, 12, 12, 12, 12, 40, 40};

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
        if (end_ - pos_ < n) throw Exception("Ошибка чтения потока");
        ByteString s = data_.substr(pos_, n);
        pos_ += n;
        return s;
    }
    int32_t Int32() { return static_cast<int32_t>(ReadLE(Take(4), 0, 4)); }

private:
    const ByteString& data_;
    size_t pos_, end_;
};

}  // namespace

ByteString TKorDumpHeader::ToBytes() const {
    ByteString out(1, '\0');
    const ByteString* fields[] = {&EcrName, &EcrSerial, &EcrTaxID, &EcrRegID,
                                  &ActivationDay, &EklzSerial, &EklzVersion, &CompanyName};
    for (size_t i = 0; i < 8; ++i) PutField(out, *fields[i], kRoom[i]);
    return out;
}

TKorDumpHeader TKorDumpHeader::FromBytes(const ByteString& data) {
    if (data.size() < kSize) throw Exception("Ошибка чтения потока");
    TKorDumpHeader h;
    ByteString* fields[] = {&h.EcrName, &h.EcrSerial, &h.EcrTaxID, &h.EcrRegID,
                            &h.ActivationDay, &h.EklzSerial, &h.EklzVersion, &h.CompanyName};
    size_t pos = 1;
    for (size_t i = 0; i < 8; ++i) {
        size_t n = std::min<size_t>(static_cast<uint8_t>(data[pos]), kRoom[i]);
        *fields[i] = data.substr(pos + 1, n);
        pos += 1 + kRoom[i];
    }
    return h;
}

void TFullDump::LoadFromStream(const ByteString& stream) {
    Data = stream.empty() ? ByteString() : stream.substr(1);
}

void TFullDump::TakeStream(ByteString&& stream) {
    if (!stream.empty()) stream.erase(0, 1);
    Data = std::move(stream);
}

void TFragmentDump::LoadFromStream(const ByteString& stream) {
    Page1 = 0;
    Page2 = 0;
    Data = stream.empty() ? ByteString() : stream.substr(1);
}

void TKorDump::SaveToStream(ByteString& stream) const {
    ByteString body = Data.Header.ToBytes();
    const ByteString* areas[] = {&Data.ActivationArea, &Data.DayArea, &Data.DocumentArea, &Data.TextArea};
    for (const ByteString* a : areas) {
        uint32_t n = static_cast<uint32_t>(a->size());
        for (int i = 0; i < 4; ++i) body += static_cast<char>((n >> (8 * i)) & 0xFF);
    }
    for (const ByteString* a : areas) body += *a;
    body += TDocSignature::Sign(body);
    stream += body;
}

void TKorDump::LoadFromStream(const ByteString& stream) { TakeStream(ByteString(stream)); }

void TKorDump::TakeStream(ByteString&& stream) {
    if (stream.empty() || (static_cast<uint8_t>(stream[0]) != dtKorDump && static_cast<uint8_t>(stream[0]) != dtKorDumpOld))
        throw Exception(InvalidDumpTypeText(stream.empty() ? -1 : static_cast<uint8_t>(stream[0])));
    // The signed bytes: everything between the type byte and the signature, made in place.
    size_t sigSize = std::min(stream.size() - 1, kSignatureSize);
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
        if (value < 0) throw Exception("Ошибка чтения потока");
        n = static_cast<size_t>(value);
    }
    size_t starts[4];
    size_t pos = TKorDumpHeader::kSize + 16;
    for (int i = 0; i < 4; ++i) {
        if (stream.size() - pos < lengths[i]) throw Exception("Ошибка чтения потока");
        starts[i] = pos;
        pos += lengths[i];
    }
    // The largest area keeps the buffer itself; the others are copied out of it first.
    ByteString* areas[] = {&data.ActivationArea, &data.DayArea, &data.DocumentArea, &data.TextArea};
    int largest = static_cast<int>(std::max_element(lengths, lengths + 4) - lengths);
    for (int i = 0; i < 4; ++i)
        if (i != largest) *areas[i] = stream.substr(starts[i], lengths[i]);
    stream.resize(starts[largest] + lengths[largest]);
    stream.erase(0, starts[largest]);
    *areas[largest] = std::move(stream);
    // The block still holds room for the whole file, the part after the area read into memory: give it
    // back before the decoded lists take their share. The copy is made while nothing else is held.
    if (areas[largest]->capacity() - areas[largest]->size() > (size_t(1) << 20)) areas[largest]->shrink_to_fit();
    TKorDumpReader(*this).Decode(std::move(data));
}

}  // namespace cronal::tst
