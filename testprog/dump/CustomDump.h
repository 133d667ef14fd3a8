// The three dump kinds: the full memory copy, a fragment of pages, and the data dump with its raw areas,
// its header and the collections decoded from it. A dump file is the kind's type byte followed by what
// the dump's SaveToStream writes; a data dump ends with the signature of everything after the type byte.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/Types.h"
#include "testprog/CrDeviceTypes.h"
#include "testprog/dump/KorDumpItems.h"

namespace cronal::tst {

enum : uint8_t { dtFullDump = 0, dtFragmentDump = 1, dtKorDump = 2, dtKorDumpOld = 3 };

class TCustomDump {
public:
    virtual ~TCustomDump() = default;
    virtual uint8_t GetDumpType() const = 0;
    // Appends the dump's own bytes (everything after the type byte) to the stream.
    virtual void SaveToStream(ByteString& stream) const = 0;
    // Fills the dump from a whole dump file (type byte at offset 0).
    virtual void LoadFromStream(const ByteString& stream) = 0;
    // The same from a file content the dump may take over (its buffer then holds the dump's own bytes),
    // which spares a copy of a large file.
    virtual void TakeStream(ByteString&& stream) { LoadFromStream(stream); }
};

class TFullDump : public TCustomDump {
public:
    TFullDump() = default;
    explicit TFullDump(ByteString data) : Data(std::move(data)) {}
    uint8_t GetDumpType() const override { return dtFullDump; }
    void SaveToStream(ByteString& stream) const override { stream += Data; }
    void LoadFromStream(const ByteString& stream) override;
    void TakeStream(ByteString&& stream) override;
    ByteString Data;
};

class TFragmentDump : public TCustomDump {
public:
    TFragmentDump() = default;
    TFragmentDump(int32_t page1, ByteString data, int32_t page2)
        : Page1(page1), Data(std::move(data)), Page2(page2) {}
    uint8_t GetDumpType() const override { return dtFragmentDump; }
    void SaveToStream(ByteString& stream) const override { stream += Data; }
    void LoadFromStream(const ByteString& stream) override;
    int32_t Page1 = 0;
    ByteString Data;
    int32_t Page2 = 0;
};

// Header of a data dump, 189 bytes of length-prefixed single-byte (CP1251) text fields.
struct TKorDumpHeader {
    static constexpr size_t kSize = 189;
    ByteString EcrName;       // 40
    ByteString EcrSerial;     // 12
    ByteString EcrTaxID;      // 12
    ByteString EcrRegID;      // 12
    ByteString ActivationDay; // 12
    ByteString EklzSerial;    // 12
    ByteString EklzVersion;   // 40
    ByteString CompanyName;   // 40

    // Texts longer than their field are cut.
    ByteString ToBytes() const;
    // A length byte larger than its field's room is taken as the room.
    static TKorDumpHeader FromBytes(const ByteString& data);
    bool operator==(const TKorDumpHeader&) const = default;
};

// A large area of the archive as read: bytes that never change, shared by the copies of a dump and
// by the decoded documents that show their lines where they stand in it. An area read from a dump
// file is a slice of the file's content, so that loading a full archive copies none of it.
class TKorArea {
public:
    TKorArea() = default;
    TKorArea(ByteString bytes);  // NOLINT: an area is made from its bytes wherever they are given
    TKorArea(const char* bytes) : TKorArea(ByteString(bytes)) {}  // NOLINT
    // length bytes from offset of a buffer shared with others.
    TKorArea(std::shared_ptr<const ByteString> buffer, size_t offset, size_t length);

    std::string_view View() const { return {data(), length_}; }
    const char* data() const { return buffer_ ? buffer_->data() + offset_ : ""; }
    size_t size() const { return length_; }
    bool empty() const { return length_ == 0; }
    ByteString Str() const { return ByteString(View()); }
    // What keeps the bytes where they are.
    const std::shared_ptr<const ByteString>& Owner() const { return buffer_; }

    friend bool operator==(const TKorArea& a, const TKorArea& b) { return a.View() == b.View(); }
    friend bool operator==(const TKorArea& a, std::string_view b) { return a.View() == b; }
    friend bool operator==(const TKorArea& a, const ByteString& b) { return a.View() == std::string_view(b); }

private:
    std::shared_ptr<const ByteString> buffer_;
    size_t offset_ = 0;
    size_t length_ = 0;
};

struct TKorDumpData {
    ByteString ActivationArea;
    ByteString DayArea;
    TKorArea DocumentArea;
    TKorArea TextArea;
    TKorDumpHeader Header;
};

class TKorDump : public TCustomDump {
public:
    static constexpr size_t kSignatureSize = 128;
    uint8_t GetDumpType() const override { return dtKorDump; }
    void SaveToStream(ByteString& stream) const override;
    // Verifies the signature, reads header and areas and decodes them.
    void LoadFromStream(const ByteString& stream) override;
    void TakeStream(ByteString&& stream) override;

    TKorDumpData Data;
    TCrActivationResult Activation;
    TKorTextItems Texts;
    TKorDocuments Documents;
    TKorDayResults Days;
};

// "Неверный формат файла дампа: неизвестный тип <type>": a file whose first byte is no dump type.
std::string InvalidDumpTypeText(int type);

}  // namespace cronal::tst
