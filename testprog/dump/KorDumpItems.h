// The decoded content of a data dump: day totals, documents with their lines and free texts, and the
// ordered lists that own them. Lists keep decoding order and find items by key (first match) without
// scanning a list read in key order. A full archive holds hundreds of thousands of documents, so the
// items are kept small and the lists of the documents share large blocks.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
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

// An immutable byte string shared by the copies of a text record: a full archive holds every free text
// twice, once in the dump's list and once in its document. Copies share the bytes; assigning a new
// value never changes the other copies. Copies may live in different threads.
class TKorText {
public:
    TKorText() = default;
    TKorText(std::string_view bytes) {  // NOLINT: a text is made from bytes wherever they are given
        if (bytes.empty()) return;
        if (bytes.size() > UINT32_MAX) throw std::length_error("text too long");
        void* raw = ::operator new(sizeof(TBlock) + bytes.size());
        block_ = new (raw) TBlock{{1}, static_cast<uint32_t>(bytes.size())};
        std::memcpy(Bytes(), bytes.data(), bytes.size());
    }
    TKorText(const char* bytes) : TKorText(std::string_view(bytes)) {}  // NOLINT
    TKorText(const ByteString& bytes) : TKorText(std::string_view(bytes)) {}  // NOLINT
    TKorText(const TKorText& other) noexcept : block_(other.block_) {
        if (block_) block_->Refs.fetch_add(1, std::memory_order_relaxed);
    }
    TKorText(TKorText&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    TKorText& operator=(TKorText other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~TKorText() { Release(); }

    size_t size() const { return block_ ? block_->Size : 0; }
    bool empty() const { return size() == 0; }
    const char* data() const { return block_ ? Bytes() : ""; }
    std::string_view View() const { return {data(), size()}; }
    ByteString Str() const { return ByteString(View()); }
    friend bool operator==(const TKorText& a, const TKorText& b) { return a.View() == b.View(); }
    friend bool operator==(const TKorText& a, std::string_view b) { return a.View() == b; }
    friend bool operator==(const TKorText& a, const ByteString& b) { return a.View() == b; }
    friend bool operator==(const TKorText& a, const char* b) { return a.View() == b; }

private:
    struct TBlock {
        std::atomic<uint32_t> Refs;
        uint32_t Size;
    };
    char* Bytes() const { return reinterpret_cast<char*>(block_) + sizeof(TBlock); }
    void Release() noexcept {
        if (block_ && block_->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            block_->~TBlock();
            ::operator delete(block_);
        }
        block_ = nullptr;
    }

    TBlock* block_ = nullptr;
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

// An ordered list that owns its items and finds them by key (first match). KeyOf is a stateless
// function object giving an item's key. The index, pairs of key and position sorted by key, is built
// on the first lookup and kept up to date by later additions, so a list nobody searches costs nothing
// beyond its items, and a lookup costs a binary search. A list is used by one thread at a time.
template <class T, class KeyOf>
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

// Room for the lists of the documents of one list of documents: runs of items in large chunks, so that
// a full archive does not make two small heap blocks per document. A run stays where it is until the
// pool is cleared or destroyed.
template <class T>
class TKorPool {
public:
    static constexpr size_t kChunk = 4096;

    TKorPool() = default;
    TKorPool(const TKorPool&) = delete;
    TKorPool& operator=(const TKorPool&) = delete;
    TKorPool(TKorPool&& other) noexcept
        : chunks_(std::move(other.chunks_)), next_(std::exchange(other.next_, nullptr)),
          left_(std::exchange(other.left_, 0)) {}
    TKorPool& operator=(TKorPool&& other) noexcept {
        chunks_ = std::move(other.chunks_);
        next_ = std::exchange(other.next_, nullptr);
        left_ = std::exchange(other.left_, 0);
        return *this;
    }

    // Room for n items in a row, default-constructed.
    T* Take(size_t n) {
        if (n == 0) return nullptr;
        if (left_ < n) {
            size_t size = std::max(n, kChunk);
            chunks_.push_back(std::make_unique<T[]>(size));
            next_ = chunks_.back().get();
            left_ = size;
        }
        T* run = next_;
        next_ += n;
        left_ -= n;
        return run;
    }
    void Clear() {
        chunks_.clear();
        next_ = nullptr;
        left_ = 0;
    }

private:
    std::vector<std::unique_ptr<T[]>> chunks_;
    T* next_ = nullptr;
    size_t left_ = 0;
};

template <class T, class KeyOf>
struct TKorKeyType {
    using Type = std::decay_t<decltype(KeyOf{}(std::declval<const T&>()))>;
};
template <class T>
struct TKorKeyType<T, void> {
    using Type = int;
};

// The small list of a document, also fit for a large list read in key order. It takes 12 bytes: its
// items sit in a block of its own (which starts with its capacity), or in a run it only shows: a run of
// the pool of the list of documents that holds its document, or records shown where they stand in the
// dump's document area. A list that shows a run makes a block of its own before anything of it changes
// (it grows, is copied or moved, or an item is changed through the non-const Items), so no list ever
// changes what it does not own or points into something that is gone. Find by key (first match) is a
// binary search while the items were added in ascending key order, as a decoded list is, and a scan
// otherwise; changing an item through the non-const Items counts as disorder.
#pragma pack(push, 4)
template <class T, class KeyOf = void>
class TKorRunList {
public:
    using Key = typename TKorKeyType<T, KeyOf>::Type;

    TKorRunList() : count_(0), owned_(0), unordered_(0) {}
    TKorRunList(const TKorRunList& other) : TKorRunList() { CopyOwned(other); }
    TKorRunList(TKorRunList&& other) : TKorRunList() { Take(other); }
    TKorRunList& operator=(const TKorRunList& other) {
        Assign(other);
        return *this;
    }
    TKorRunList& operator=(TKorRunList&& other) {
        if (&other != this) {
            Free();
            Take(other);
        }
        return *this;
    }
    ~TKorRunList() { Free(); }

    size_t Count() const { return count_; }
    const T& Items(size_t index) const { return data_[Checked(index)]; }
    T& Items(size_t index) {
        size_t at = Checked(index);
        if (!owned_) MakeOwned();
        if constexpr (!std::is_void_v<KeyOf>) unordered_ = 1;
        return data_[at];
    }
    T& Add(const T& item) {
        if (count_ == Capacity()) {
            T copy(item);  // the item may be one of ours, and growing moves them
            Grow(count_ + 1);
            return Append(std::move(copy));
        }
        return Append(item);
    }
    T& Add(T&& item) {
        if (count_ == Capacity()) {
            T moved(std::move(item));
            Grow(count_ + 1);
            return Append(std::move(moved));
        }
        return Append(std::move(item));
    }
    // Drops the items; a block of its own is kept for the next ones.
    void Clear() {
        if (owned_) {
            T* items = data_;
            for (uint32_t i = 0; i < count_; ++i) items[i] = T();
        } else {
            data_ = nullptr;
        }
        count_ = 0;
        unordered_ = 0;
    }
    // Room for n items, so that adding them does not move the ones before.
    void Reserve(size_t n) {
        if (n > Capacity()) Grow(n);
    }
    void Assign(const TKorRunList& other) {
        if (&other == this) return;
        Clear();
        Reserve(other.count_);
        for (const T& item : other) Append(item);
        unordered_ = other.unordered_;
    }
    // The first item with the key, or nothing.
    const T* Find(const Key& key) const
        requires(!std::is_void_v<KeyOf>)
    {
        std::optional<size_t> at = IndexOf(key);
        return at ? &data_[*at] : nullptr;
    }
    // The index of the first item with the key, or nothing.
    std::optional<size_t> IndexOf(const Key& key) const
        requires(!std::is_void_v<KeyOf>)
    {
        if (!unordered_) {
            const T* it = std::lower_bound(begin(), end(), key,
                                           [](const T& item, const Key& k) { return KeyOf{}(item) < k; });
            if (it == end() || KeyOf{}(*it) != key) return std::nullopt;
            return static_cast<size_t>(it - begin());
        }
        for (uint32_t i = 0; i < count_; ++i)
            if (KeyOf{}(data_[i]) == key) return i;
        return std::nullopt;
    }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + count_; }

    // Makes this list a copy of other whose items sit in a run of the pool. For the list of documents
    // that owns the pool, on its own documents only.
    void CopyIntoPool(const TKorRunList& other, TKorPool<T>& pool) {
        T* run = pool.Take(other.count_);
        std::copy(other.begin(), other.end(), run);
        Show(run, other.count_);
        unordered_ = other.unordered_;
    }
    // Makes this list show `count` items that stay where they are, owned by whoever holds the list
    // (the list of documents that holds its document).
    void Show(const T* first, size_t count) {
        if (count > kMaxCount) throw std::length_error("list too long");
        Free();
        data_ = const_cast<T*>(first);  // never written through: a change makes a block of its own first
        count_ = static_cast<uint32_t>(count);
        if constexpr (!std::is_void_v<KeyOf>)
            for (size_t i = 1; i < count; ++i)
                if (KeyOf{}(first[i]) < KeyOf{}(first[i - 1])) unordered_ = 1;
    }

private:
    static constexpr size_t kMaxCount = (size_t(1) << 30) - 1;
    // A block of its own starts with its capacity; the items follow, at their alignment.
    static constexpr size_t kHead = alignof(T) > sizeof(uint64_t) ? alignof(T) : sizeof(uint64_t);

    static uint32_t& CapacityOf(T* items) {
        return *std::launder(reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(items) - kHead));
    }
    size_t Capacity() const { return owned_ ? CapacityOf(data_) : 0; }
    size_t Checked(size_t index) const {
        if (index >= count_) throw std::out_of_range("list index out of bounds");
        return index;
    }
    template <class U>
    T& Append(U&& item) {
        T* items = data_;
        if constexpr (!std::is_void_v<KeyOf>)
            if (count_ > 0 && KeyOf{}(item) < KeyOf{}(items[count_ - 1])) unordered_ = 1;
        items[count_] = std::forward<U>(item);
        return items[count_++];
    }
    // A block for n items, each made as T().
    static T* NewBlock(size_t n) {
        char* raw = static_cast<char*>(::operator new(kHead + n * sizeof(T)));
        new (raw) uint32_t(static_cast<uint32_t>(n));
        T* items = reinterpret_cast<T*>(raw + kHead);
        size_t made = 0;
        try {
            for (; made < n; ++made) new (items + made) T();
        } catch (...) {
            std::destroy_n(items, made);
            ::operator delete(raw);
            throw;
        }
        return items;
    }
    static void DeleteBlock(T* items) {
        std::destroy_n(items, CapacityOf(items));
        ::operator delete(reinterpret_cast<char*>(items) - kHead);
    }
    // A block of its own for at least n items, holding the present ones.
    void Grow(size_t n) {
        if (n > kMaxCount / 2) throw std::length_error("list too long");
        size_t size = std::max<size_t>({n, 2 * Capacity(), 4});
        T* block = NewBlock(size);
        T* items = data_;
        std::move(items, items + count_, block);
        if (owned_) DeleteBlock(items);
        data_ = block;
        owned_ = 1;
    }
    // A block of its own for the items shown.
    void MakeOwned() {
        if (owned_ || count_ == 0) return;
        T* block = NewBlock(count_);
        const T* items = data_;
        std::copy(items, items + count_, block);
        data_ = block;
        owned_ = 1;
    }
    void CopyOwned(const TKorRunList& other) {
        if (other.count_ == 0) return;
        Grow(other.count_);
        std::copy(other.begin(), other.end(), static_cast<T*>(data_));
        count_ = other.count_;
        unordered_ = other.unordered_;
    }
    // From a list being moved: its block when it has one, else a copy of its run.
    void Take(TKorRunList& other) {
        if (other.owned_) {
            data_ = other.data_;
            count_ = other.count_;
            owned_ = 1;
            unordered_ = other.unordered_;
            other.data_ = nullptr;
            other.count_ = 0;
            other.owned_ = 0;
            other.unordered_ = 0;
        } else {
            CopyOwned(other);
            other.Clear();
        }
    }
    void Free() {
        if (owned_) DeleteBlock(data_);
        data_ = nullptr;
        count_ = 0;
        owned_ = 0;
        unordered_ = 0;
    }

    T* data_ = nullptr;
    uint32_t count_ : 30;
    uint32_t owned_ : 1;  // data_ is a block of its own (else a run it only shows, or nothing)
    uint32_t unordered_ : 1;
};
#pragma pack(pop)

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
