// The decoded content of a data dump: day totals, documents with their lines and free texts, and the
// ordered lists that own them. Lists keep decoding order and find items by key (first match) through
// an index, so a lookup does not scan the list.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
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

// One line of a document: Kind 1 a department line, Kind 2 discount and markup. The fields are ordered
// for size: a full archive holds a few million of them.
struct TKorDocItem {
    int32_t Kind = 0;
    // Kind 1
    uint32_t Amount = 0;    // kopecks
    uint32_t Quantity = 0;  // thousandths
    uint32_t Address = 0;
    // Kind 2
    uint32_t Discount = 0;  // kopecks
    uint32_t Markup = 0;    // kopecks
    uint32_t Spare1 = 0;
    uint16_t Spare2 = 0;
    // Kind 1
    uint8_t Department = 0;
    uint8_t Spare = 0;
    // Both
    uint8_t Crc = 0;
};

// An ordered list that owns its items and finds them by key (first match). KeyOf is a stateless
// function object giving an item's key. The index, pairs of key and position sorted by key, is built
// on the first lookup and kept up to date by later additions, so a list nobody searches costs nothing
// beyond its items, and a lookup costs a binary search. A list is used by one thread at a time.
template <class T, class KeyOf = void>
class TKorList {
public:
    using Key = std::decay_t<decltype(KeyOf{}(std::declval<const T&>()))>;

    TKorList() = default;
    TKorList(const TKorList& other) : items_(other.items_) {}
    TKorList(TKorList&& other) noexcept : items_(std::move(other.items_)), index_(std::move(other.index_)) {
        other.Clear();
    }
    TKorList& operator=(const TKorList& other) {
        Assign(other);
        return *this;
    }
    TKorList& operator=(TKorList&& other) noexcept {
        if (&other != this) {
            items_ = std::move(other.items_);
            index_ = std::move(other.index_);
            other.Clear();
        }
        return *this;
    }

    size_t Count() const { return items_.size(); }
    const T& Items(size_t index) const { return items_.at(index); }
    T& Items(size_t index) { return items_.at(index); }
    T& Add(const T& item) {
        items_.push_back(item);
        Indexed(items_.size() - 1);
        return items_.back();
    }
    T& Add(T&& item) {
        items_.push_back(std::move(item));
        Indexed(items_.size() - 1);
        return items_.back();
    }
    void Clear() {
        items_.clear();
        index_.reset();
    }
    // Room for n items, so that adding them does not move the ones before.
    void Reserve(size_t n) { items_.reserve(n); }
    // The first item with the key, or nothing.
    const T* Find(const Key& key) const {
        std::optional<size_t> at = IndexOf(key);
        return at ? &items_[*at] : nullptr;
    }
    // The index of the first item with the key, or nothing.
    std::optional<size_t> IndexOf(const Key& key) const {
        if (!index_) BuildIndex();
        auto it = std::lower_bound(index_->begin(), index_->end(), key,
                                   [](const TEntry& e, const Key& k) { return e.first < k; });
        if (it == index_->end() || it->first != key) return std::nullopt;
        return it->second;
    }
    void Assign(const TKorList& other) {
        if (&other == this) return;
        items_ = other.items_;
        index_.reset();
    }
    typename std::vector<T>::const_iterator begin() const { return items_.begin(); }
    typename std::vector<T>::const_iterator end() const { return items_.end(); }

private:
    using TEntry = std::pair<Key, size_t>;

    void BuildIndex() const {
        auto index = std::make_unique<std::vector<TEntry>>();
        index->reserve(items_.size());
        for (size_t i = 0; i < items_.size(); ++i) index->emplace_back(KeyOf{}(items_[i]), i);
        // Stable, so that of equal keys the first item stays first; then only the first is kept.
        std::stable_sort(index->begin(), index->end(),
                         [](const TEntry& a, const TEntry& b) { return a.first < b.first; });
        index->erase(std::unique(index->begin(), index->end(),
                                 [](const TEntry& a, const TEntry& b) { return a.first == b.first; }),
                     index->end());
        index_ = std::move(index);
    }
    // Keeps a built index up to date with the item at position i (the last one).
    void Indexed(size_t i) {
        if (!index_) return;
        Key key = KeyOf{}(items_[i]);
        auto it = std::lower_bound(index_->begin(), index_->end(), key,
                                   [](const TEntry& e, const Key& k) { return e.first < k; });
        if (it == index_->end() || it->first != key) index_->insert(it, TEntry(key, i));
    }

    std::vector<T> items_;
    mutable std::unique_ptr<std::vector<TEntry>> index_;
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

struct TKorTextAddress {
    uint32_t operator()(const TKorTextRec& t) const { return t.Address; }
};
struct TKorDayNumber {
    uint16_t operator()(const TKorDayResult& d) const { return d.DayNumber; }
};

class TKorTextItems : public TKorList<TKorTextRec, TKorTextAddress> {};

class TKorDayResults : public TKorList<TKorDayResult, TKorDayNumber> {};

// A document of the control tape; fields ordered for size.
struct TKorDocument {
    TKorDocItems Items;
    TKorTextItems Texts;
    // From the last type 5 record.
    uint32_t Total = 0;  // kopecks
    uint16_t DayNumber = 0;
    TCrDateTime DateTime;
    uint8_t Operator = 0;
    uint8_t DocType = 0;
    uint8_t HeaderSpare = 0;
    uint8_t HeaderCrc = 0;
    // From the type 4 record.
    uint8_t CloseCrc = 0;
    uint16_t CloseSpare2 = 0;
    uint32_t MacNumber = 0;
    uint32_t MacValue = 0;
    uint32_t CloseSpare1 = 0;
};

struct TKorMacNumber {
    uint32_t operator()(const TKorDocument& d) const { return d.MacNumber; }
};

class TKorDocuments : public TKorList<TKorDocument, TKorMacNumber> {};

}  // namespace cronal::tst
