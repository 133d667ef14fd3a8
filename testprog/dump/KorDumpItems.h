// The decoded content of a data dump: day totals, documents with their lines and free texts, and the
// lists that own them (KorLists.h). Lists keep decoding order and find items by key (first match)
// without scanning a list read in key order. A full archive holds hundreds of thousands of documents,
// so the items are kept small and the lists of the documents share large blocks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "common/DateUtils.h"
#include "common/Types.h"
#include "testprog/dump/KorLists.h"
#include "testprog/dump/KorText.h"

namespace cronal::tst {

// Day totals record (41 bytes in DayArea).
struct TKorDayResult {
    uint16_t DayNumber = 0;
    uint8_t Operator = 0;
    uint64_t Sales = 0;
    uint64_t Purchases = 0;
    uint64_t SaleReturns = 0;
    uint64_t PurchaseReturns = 0;
    TCrDateTime DateTime;
    uint32_t FirstOpAddress = 0;
    uint32_t MacNumber = 0;
    uint32_t MacValue = 0;
    uint8_t Crc = 0;
};

// Free-text record; Text is the CP1251 form of the stored CP866 bytes. Address is computed from the
// record's place in TextArea.
struct TKorTextRec {
    TKorText Text;
    uint32_t MacNumber = 0;
    uint32_t Address = 0;
    uint8_t Binding = 0;
    uint8_t Department = 0;
    uint8_t Crc = 0;
};

// One line of a document: the 16-byte record it came from, whose first byte is the kind (1 a department
// line, 2 discount and markup), read through the field names. A full archive holds a million of them,
// so a line keeps nothing but its record.
struct TKorDocItem {
    static constexpr size_t kSize = 16;
    uint8_t Record[kSize] = {};

    // A line from a record of at least 16 bytes.
    static TKorDocItem FromRecord(std::string_view record) {
        TKorDocItem item;
        std::memcpy(item.Record, record.data(), std::min(record.size(), kSize));
        return item;
    }
    int32_t Kind() const { return Record[0]; }
    // Kind 1
    uint8_t Department() const { return Record[1]; }
    uint32_t Amount() const { return Le32(2); }    // kopecks
    uint32_t Quantity() const { return Le32(6); }  // thousandths
    uint32_t Address() const { return Le32(10); }
    uint8_t Spare() const { return Record[14]; }
    // Kind 2
    uint32_t Discount() const { return Le32(1); }  // kopecks
    uint32_t Markup() const { return Le32(5); }    // kopecks
    uint32_t Spare1() const { return Le32(9); }
    uint16_t Spare2() const { return static_cast<uint16_t>(Record[13] | Record[14] << 8); }
    // Both
    uint8_t Crc() const { return Record[15]; }

private:
    uint32_t Le32(size_t at) const {
        return static_cast<uint32_t>(Record[at]) | static_cast<uint32_t>(Record[at + 1]) << 8 |
               static_cast<uint32_t>(Record[at + 2]) << 16 | static_cast<uint32_t>(Record[at + 3]) << 24;
    }
};

using TKorDocItems = TKorRunList<TKorDocItem>;

struct TKorTextAddress {
    uint32_t operator()(const TKorTextRec& t) const { return t.Address; }
};
struct TKorDayNumber {
    uint16_t operator()(const TKorDayResult& d) const { return d.DayNumber; }
};

class TKorTextItems : public TKorRunList<TKorTextRec, TKorTextAddress> {};

class TKorDayResults : public TKorList<TKorDayResult, TKorDayNumber> {};

// The fields of a document from its records; fields ordered for size.
struct TKorDocFields {
    // From the last type 5 record.
    uint32_t Total = 0;  // kopecks
    // From the type 4 record.
    uint32_t MacNumber = 0;
    uint32_t MacValue = 0;
    uint32_t CloseSpare1 = 0;
    uint16_t CloseSpare2 = 0;
    uint8_t CloseCrc = 0;
    // From the last type 5 record.
    uint16_t DayNumber = 0;
    TCrDateTime DateTime;
    uint8_t Operator = 0;
    uint8_t DocType = 0;
    uint8_t HeaderSpare = 0;
    uint8_t HeaderCrc = 0;
};

// A document of the control tape.
struct TKorDocument : TKorDocFields {
    TKorDocItems Items;
    TKorTextItems Texts;
};
static_assert(sizeof(TKorDocument) <= 56, "a full archive holds hundreds of thousands of documents");

struct TKorMacNumber {
    uint32_t operator()(const TKorDocument& d) const { return d.MacNumber; }
};

// The documents, found by KPK number (first match). The lines and texts of the documents added here sit
// in pools of this list, since a full archive holds hundreds of thousands of documents.
class TKorDocuments {
public:
    TKorDocuments() = default;
    TKorDocuments(const TKorDocuments& other) { Assign(other); }
    TKorDocuments(TKorDocuments&& other) noexcept
        : records_(std::move(other.records_)), items_(std::move(other.items_)), texts_(std::move(other.texts_)),
          docs_(std::move(other.docs_)) {}
    TKorDocuments& operator=(const TKorDocuments& other) {
        Assign(other);
        return *this;
    }
    TKorDocuments& operator=(TKorDocuments&& other) noexcept {
        if (&other != this) {
            docs_ = std::move(other.docs_);
            items_ = std::move(other.items_);
            texts_ = std::move(other.texts_);
            records_ = std::move(other.records_);
        }
        return *this;
    }

    size_t Count() const { return docs_.Count(); }
    const TKorDocument& Items(size_t index) const { return docs_.Items(index); }
    TKorDocument& Items(size_t index) { return docs_.Items(index); }
    TKorDocument& Add(const TKorDocument& doc) {
        if (Owns(doc)) {
            TKorDocument copy(doc);  // adding may move the documents here
            return Add(copy);
        }
        TKorDocument shell;
        static_cast<TKorDocFields&>(shell) = doc;
        TKorDocument& added = docs_.Add(std::move(shell));
        added.Items.CopyIntoPool(doc.Items, items_);
        added.Texts.CopyIntoPool(doc.Texts, texts_);
        return added;
    }
    // As Add, but the document's lines are shown where they stand: Items.Count() records from `lines`,
    // inside the block of records the list keeps (KeepRecords), since a full archive holds a million
    // of them. The lines of doc itself are not looked at beyond their count.
    TKorDocument& AddShowingLines(const TKorDocument& doc, const TKorDocItem* lines) {
        TKorDocument shell;
        static_cast<TKorDocFields&>(shell) = doc;
        TKorDocument& added = docs_.Add(std::move(shell));
        added.Items.Show(lines, doc.Items.Count());
        added.Texts.CopyIntoPool(doc.Texts, texts_);
        return added;
    }
    // Keeps the block of records that documents added by AddShowingLines show their lines in.
    void KeepRecords(std::shared_ptr<const void> records) { records_ = std::move(records); }

    void Clear() {
        docs_.Clear();
        items_.Clear();
        texts_.Clear();
        records_.reset();
    }
    // Room for n documents, so that adding them does not move the ones before.
    void Reserve(size_t n) { docs_.Reserve(n); }
    void Assign(const TKorDocuments& other) {
        if (&other == this) return;
        Clear();
        Reserve(other.Count());
        for (const TKorDocument& doc : other) Add(doc);
    }
    const TKorDocument* Find(uint32_t macNumber) const { return docs_.Find(macNumber); }
    std::optional<size_t> IndexOf(uint32_t macNumber) const { return docs_.IndexOf(macNumber); }
    std::vector<TKorDocument>::const_iterator begin() const { return docs_.begin(); }
    std::vector<TKorDocument>::const_iterator end() const { return docs_.end(); }

private:
    bool Owns(const TKorDocument& doc) const {
        if (docs_.Count() == 0) return false;
        const TKorDocument* first = &docs_.Items(0);
        std::less<const TKorDocument*> less;
        return !less(&doc, first) && less(&doc, first + docs_.Count());
    }

    // Declared before the documents, so that they go after them.
    std::shared_ptr<const void> records_;
    TKorPool<TKorDocItem> items_;
    TKorPool<TKorTextRec> texts_;
    TKorList<TKorDocument, TKorMacNumber> docs_;
};

}  // namespace cronal::tst
