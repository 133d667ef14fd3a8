// The containers of a decoded data dump: an ordered list that finds items by key (first match)
// without scanning a list read in key order, the pool the lists of the documents share their large
// blocks from, and the small list of a document that may only show a run of such a pool.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace cronal::tst {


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

}  // namespace cronal::tst
