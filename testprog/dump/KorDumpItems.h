// The decoded content of a data dump: day totals, documents with their lines and free texts, and the
// ordered lists that own them. Lists keep decoding order and find items by key (first match) through
// an index, so a lookup does not scan the list.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/DateUtils.h"
#include "common/Types.h"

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
    uint32_t MacNumber = 0;
    uint8_t Binding = 0;
    uint8_t Department = 0;
    ByteString Text;
    uint8_t Crc = 0;
    uint32_t Address = 0;
};

// One line of a document: Kind 1 a department line, Kind 2 discount and markup.
struct TKorDocItem {
    int32_t Kind = 0;
    // Kind 1
    uint8_t Department = 0;
    uint32_t Amount = 0;    // kopecks
    uint32_t Quantity = 0;  // thousandths
    uint32_t Address = 0;
    uint8_t Spare = 0;
    // Kind 2
    uint32_t Discount = 0;  // kopecks
    uint32_t Markup = 0;    // kopecks
    uint32_t Spare1 = 0;
    uint16_t Spare2 = 0;
    uint8_t Crc = 0;
};

// An ordered list that owns its items and finds them by key (first match) through an index.
template <class T, class Key = void>
class TKorList {
public:
    using KeyFn = std::function<Key(const T&)>;
    explicit TKorList(KeyFn key) : key_(std::move(key)) {}
    size_t Count() const { return items_.size(); }
    const T& Items(size_t index) const { return items_.at(index); }
    T& Items(size_t index) { return items_.at(index); }
    T& Add(const T& item) {
        items_.push_back(item);
        index_.try_emplace(key_(items_.back()), items_.size() - 1);
        return items_.back();
    }
    void Clear() {
        items_.clear();
        index_.clear();
    }
    // The first item with the key, or nothing.
    const T* Find(const Key& key) const {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &items_[it->second];
    }
    // The index of the first item with the key, or nothing.
    std::optional<size_t> IndexOf(const Key& key) const {
        auto it = index_.find(key);
        if (it == index_.end()) return std::nullopt;
        return it->second;
    }
    void Assign(const TKorList& other) {
        if (&other == this) return;
        Clear();
        for (const T& item : other.items_) Add(item);
    }
    typename std::vector<T>::const_iterator begin() const { return items_.begin(); }
    typename std::vector<T>::const_iterator end() const { return items_.end(); }

private:
    KeyFn key_;
    std::vector<T> items_;
    std::unordered_map<Key, size_t> index_;
};

// A list without key.
template <class T>
class TKorList<T, void> {
public:
    size_t Count() const { return items_.size(); }
    const T& Items(size_t index) const { return items_.at(index); }
    T& Add(const T& item) {
        items_.push_back(item);
        return items_.back();
    }
    void Clear() { items_.clear(); }
    void Assign(const TKorList& other) {
        if (&other != this) items_ = other.items_;
    }
    typename std::vector<T>::const_iterator begin() const { return items_.begin(); }
    typename std::vector<T>::const_iterator end() const { return items_.end(); }

private:
    std::vector<T> items_;
};

using TKorDocItems = TKorList<TKorDocItem>;

class TKorTextItems : public TKorList<TKorTextRec, uint32_t> {
public:
    TKorTextItems() : TKorList([](const TKorTextRec& t) { return t.Address; }) {}
};

class TKorDayResults : public TKorList<TKorDayResult, uint16_t> {
public:
    TKorDayResults() : TKorList([](const TKorDayResult& d) { return d.DayNumber; }) {}
};

struct TKorDocument {
    TKorDocItems Items;
    TKorTextItems Texts;
    // From the last type 5 record.
    TCrDateTime DateTime;
    uint8_t Operator = 0;
    uint8_t DocType = 0;
    uint16_t DayNumber = 0;
    uint32_t Total = 0;  // kopecks
    uint8_t HeaderSpare = 0;
    uint8_t HeaderCrc = 0;
    // From the type 4 record.
    uint32_t MacNumber = 0;
    uint32_t MacValue = 0;
    uint32_t CloseSpare1 = 0;
    uint16_t CloseSpare2 = 0;
    uint8_t CloseCrc = 0;
};

class TKorDocuments : public TKorList<TKorDocument, uint32_t> {
public:
    TKorDocuments() : TKorList([](const TKorDocument& d) { return d.MacNumber; }) {}
};

}  // namespace cronal::tst
