// A driver object that does nothing: every member of ICronal_1_0 notes its name and answers 0,
// false or empty (the members come from the member table, cronal/CronalMembers.h). Fakes derive
// from it and override the members their test is about.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "cronal/Cronal.h"
#include "cronal/CronalMembers.h"

namespace tsttest {

using cronal::ICronalSerialPort;
using cronal::OleDate;

class TCronalStub : public cronal::ICronal_1_0 {
public:
    virtual ~TCronalStub() = default;

    // Reference counting as the factory's objects do it; the test owns the object, so the count
    // only has to balance.
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    int32_t QueryInterface(const char*, void** object) override {
        if (object) *object = nullptr;
        return CRONAL_E_NOINTERFACE;
    }

    // Every call by member name, in order, and how often each was made.
    std::vector<std::string> calls;
    int Count(const std::string& name) const {
        int n = 0;
        for (const auto& c : calls) n += c == name ? 1 : 0;
        return n;
    }
    int32_t refs = 1;

protected:
    void Note(const char* name) { calls.emplace_back(name); }
    virtual int32_t Result(const char* name) {
        Note(name);
        return 0;
    }

    // A member's default answer: a result code or other 32-bit integer from Result, anything else
    // noted and empty.
    template <class Type>
    typename Type::Value Default(const char* name) {
        using Value = typename Type::Value;
        if constexpr (std::is_same_v<Value, int32_t>) {
            return Result(name);
        } else {
            Note(name);
            if constexpr (!std::is_void_v<Value>) return Value{};
        }
    }

public:
    // Every member of the table, in the interface's order.
#define CRONAL_STUB_METHOD(Name, Type, Args)                                    \
    cronal::members::Type::Value Name(CRONAL_MEMBER_UNNAMED_PARAMS(Args)) override { \
        return Default<cronal::members::Type>(#Name);                            \
    }
#define CRONAL_STUB_GET(Name, Type, Args) \
    cronal::members::Type::Value get_##Name() override { return Default<cronal::members::Type>("get_" #Name); }
#define CRONAL_STUB_GETPUT(Name, Type, Args) \
    CRONAL_STUB_GET(Name, Type, Args)        \
    void put_##Name(cronal::members::Type::Arg) override { Note("put_" #Name); }
#define CRONAL_STUB_ROW(Kind, DispId, Name, Type, Object, Args, Names) CRONAL_STUB_##Kind(Name, Type, Args)
    CRONAL_MEMBERS(CRONAL_STUB_ROW)
#undef CRONAL_STUB_ROW
#undef CRONAL_STUB_GETPUT
#undef CRONAL_STUB_GET
#undef CRONAL_STUB_METHOD
};

}  // namespace tsttest
