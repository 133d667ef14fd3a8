// A text of a data dump: an immutable byte string whose copies share one block, since a full archive
// holds every free text twice.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "common/Types.h"

namespace cronal::tst {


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

}  // namespace cronal::tst
