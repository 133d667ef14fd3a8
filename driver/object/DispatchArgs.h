// The arguments and results of the late-bound dispatch: the conversion of variant arguments to
// the parameter types of ICronal_1_0, with the dispatch's own failures (argument missing, type
// mismatch, overflow), and of results to variants.
#pragma once

#include <cstdint>
#include <string>

#include "cronal/Cronal.h"

namespace cronal {

// A failure of the dispatch itself (unknown member, wrong argument count or type).
struct TDispatchError {
    int32_t Status;
    std::string Message;
};

// Every text property and result goes out as text, always: a byte that is not part of well-formed
// UTF-8 (a file name in another encoding in a message, say) becomes U+FFFD. What carries the
// device's bytes is declared as a byte string and goes out as one, whatever the bytes are.
TVariant TextVariant(const std::string& value);
TVariant BytesVariant(const std::string& value);

// The arguments of one call, converted on request to the parameter types.
class TArgList {
public:
    TArgList(CronalVariant* args, int32_t count, const char* member) : args_(args), count_(count), member_(member) {}

    int32_t I4(int i) const;
    uint64_t U8(int i) const;
    double R8(int i) const;
    bool Bool(int i) const;
    std::string String(int i) const;
    OleDate Date(int i) const;
    // An out parameter: the slot receives a new value; what the caller put there is not freed.
    void SetOut(int i, TVariant value) const;

private:
    const CronalVariant& At(int i) const;

    int64_t Integer(int i, int64_t min, int64_t max) const;
    [[noreturn]] void Mismatch(int i, int32_t type) const;
    [[noreturn]] void Overflow(int i) const;

    CronalVariant* args_;
    int32_t count_;
    const char* member_;
};

}  // namespace cronal
