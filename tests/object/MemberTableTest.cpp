// The member table (cronal/CronalMembers.h) against the interface ICronal_1_0 and against what
// the dispatch publishes: every row's functions have the declared signatures, the rows follow
// the order of the interface's virtual functions, the table covers the whole interface, and the
// dispatch publishes each row's dispid, name, kind, types and argument names in table order.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "cronal/Cronal.h"
#include "cronal/CronalMembers.h"

namespace cronal {
extern const CronalDispatchVtbl CronalDispatchTable;  // the dispatch's C function table
}

namespace {

using cronal::ICronal_1_0;
namespace mb = cronal::members;

// ---- Signatures, at compile time ----

// Whether the interface has a setter for the property, for the read-only rows.
#define CRONAL_HAS_PUT(Name)                                                  \
    template <class T>                                                        \
    constexpr bool HasPut_##Name = requires { &T::put_##Name; };
#define CRONAL_DECLARE_HAS_PUT(Kind, DispId, Name, Result, Object, Args, Names) CRONAL_HAS_PUT(Name)
CRONAL_MEMBERS(CRONAL_DECLARE_HAS_PUT)

#define CRONAL_CHECK_METHOD(Name, Result, Args)                                                                   \
    static_assert(std::is_same_v<decltype(&ICronal_1_0::Name), mb::MethodPtr<mb::Result, CRONAL_MEMBER_TYPES(Args)>>, \
                  #Name " is declared with other types than its row");
#define CRONAL_CHECK_GET(Name, Result, Args)                                                    \
    static_assert(std::is_same_v<decltype(&ICronal_1_0::get_##Name), mb::GetterPtr<mb::Result>>, \
                  "get_" #Name " is declared with another type than its row");                  \
    static_assert(!HasPut_##Name<ICronal_1_0>, #Name " can be assigned but its row is read-only");
#define CRONAL_CHECK_GETPUT(Name, Result, Args)                                                 \
    static_assert(std::is_same_v<decltype(&ICronal_1_0::get_##Name), mb::GetterPtr<mb::Result>>, \
                  "get_" #Name " is declared with another type than its row");                  \
    static_assert(std::is_same_v<decltype(&ICronal_1_0::put_##Name), mb::SetterPtr<mb::Result>>, \
                  "put_" #Name " is declared with another type than its row");
#define CRONAL_CHECK_ROW(Kind, DispId, Name, Result, Object, Args, Names) CRONAL_CHECK_##Kind(Name, Result, Args)
CRONAL_MEMBERS(CRONAL_CHECK_ROW)

// ---- The rows as data ----

struct TRow {
    const char* Kind;
    int32_t DispId;
    const char* Name;
    int32_t ValueType;
    std::vector<int32_t> ArgTypes;
    std::vector<bool> ArgOut;
    std::vector<const char*> ArgNames;
};

template <class... Args>
std::vector<int32_t> VtOf(mb::List<Args...>) {
    return {Args::Vt...};
}
template <class... Args>
std::vector<bool> OutOf(mb::List<Args...>) {
    return {Args::Out...};
}

std::vector<TRow> Rows() {
    std::vector<TRow> rows;
#define CRONAL_ROW(Kind, DispId, Name, Result, Object, Args, Names)                                       \
    rows.push_back(TRow{#Kind, DispId, #Name, mb::Result::Vt, VtOf(CRONAL_MEMBER_TYPES(Args){}),          \
                        OutOf(CRONAL_MEMBER_TYPES(Args){}), std::vector<const char*>{CRONAL_MEMBER_LIST Names}});
    CRONAL_MEMBERS(CRONAL_ROW)
#undef CRONAL_ROW
    return rows;
}

// The vtable slot of a virtual member function, in the Itanium C++ ABI of the compilers this
// driver is built with: a pointer to a virtual member holds 1 + the slot's byte offset.
template <class F>
std::ptrdiff_t Slot(F member) {
    static_assert(sizeof(F) == 2 * sizeof(std::ptrdiff_t));
    std::ptrdiff_t raw[2];
    std::memcpy(raw, &member, sizeof raw);
    if ((raw[0] & 1) == 0) return -1;  // not virtual
    return (raw[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

// An object that implements every row and nothing else: it compiles only if the table covers
// every pure virtual function of the interface.
class TEveryRow final : public ICronal_1_0 {
public:
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    int32_t QueryInterface(const char*, void**) override { return CRONAL_E_NOINTERFACE; }
#define CRONAL_EVERY_METHOD(Name, Result, Args) \
    mb::Result::Value Name(CRONAL_MEMBER_UNNAMED_PARAMS(Args)) override { return mb::Result::Value(); }
#define CRONAL_EVERY_GET(Name, Result, Args) \
    mb::Result::Value get_##Name() override { return mb::Result::Value(); }
#define CRONAL_EVERY_GETPUT(Name, Result, Args) \
    CRONAL_EVERY_GET(Name, Result, Args)        \
    void put_##Name(mb::Result::Arg) override {}
#define CRONAL_EVERY_ROW(Kind, DispId, Name, Result, Object, Args, Names) CRONAL_EVERY_##Kind(Name, Result, Args)
    CRONAL_MEMBERS(CRONAL_EVERY_ROW)
};

TEST(MemberTable, CoversTheInterface) {
    TEveryRow object;
    EXPECT_EQ(object.ReadStatus1(), 0);
}

// The interface's slots follow the rows: each method one slot, each property its getter and,
// when it can be assigned, its setter; after the three of ICronalUnknown.
TEST(MemberTable, RowsFollowTheInterfaceOrder) {
    std::vector<std::pair<std::string, std::ptrdiff_t>> slots;
#define CRONAL_SLOT_METHOD(Name) slots.emplace_back(#Name, Slot(&ICronal_1_0::Name));
#define CRONAL_SLOT_GET(Name) slots.emplace_back("get_" #Name, Slot(&ICronal_1_0::get_##Name));
#define CRONAL_SLOT_GETPUT(Name) \
    CRONAL_SLOT_GET(Name)        \
    slots.emplace_back("put_" #Name, Slot(&ICronal_1_0::put_##Name));
#define CRONAL_SLOT_ROW(Kind, DispId, Name, Result, Object, Args, Names) CRONAL_SLOT_##Kind(Name)
    CRONAL_MEMBERS(CRONAL_SLOT_ROW)
    ASSERT_FALSE(slots.empty());
    for (size_t i = 0; i < slots.size(); ++i)
        EXPECT_EQ(slots[i].second, static_cast<std::ptrdiff_t>(3 + i)) << slots[i].first;
}

// Dispids grow along the table, AboutBox's -552 first, and no two rows share a dispid or name.
TEST(MemberTable, DispIdsAndNamesAreInOrderAndUnique) {
    const std::vector<TRow> rows = Rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().DispId, -552);
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_LT(rows[i - 1].DispId, rows[i].DispId) << rows[i].Name;
        for (size_t k = 0; k < i; ++k) EXPECT_STRCASENE(rows[k].Name, rows[i].Name);
    }
    for (const TRow& row : rows) {
        EXPECT_EQ(row.ArgTypes.size(), row.ArgNames.size()) << row.Name;
        if (std::string(row.Kind) != "METHOD") {
            EXPECT_TRUE(row.ArgTypes.empty()) << row.Name;
        }
    }
}

// The dispatch publishes the rows, in their order, with the declared types and names.
TEST(MemberTable, DispatchPublishesTheRows) {
    const CronalDispatchVtbl& dispatch = cronal::CronalDispatchTable;
    const std::vector<TRow> rows = Rows();
    ASSERT_EQ(dispatch.GetMemberCount(nullptr), static_cast<int32_t>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        const TRow& row = rows[i];
        SCOPED_TRACE(row.Name);
        CronalMemberInfo info{};
        ASSERT_EQ(dispatch.GetMemberInfo(nullptr, static_cast<int32_t>(i), &info), CRONAL_S_OK);
        EXPECT_EQ(info.dispid, row.DispId);
        EXPECT_STREQ(info.name, row.Name);
        const std::string kind = row.Kind;
        EXPECT_EQ(info.kind, kind == "METHOD" ? CRONAL_MEMBER_METHOD : CRONAL_MEMBER_PROPERTY);
        EXPECT_EQ(info.writable, kind == "GETPUT" ? 1 : 0);
        EXPECT_EQ(info.valueType, row.ValueType);
        ASSERT_EQ(info.paramCount, static_cast<int32_t>(row.ArgTypes.size()));
        for (size_t k = 0; k < row.ArgTypes.size(); ++k) {
            EXPECT_EQ(info.paramTypes[k], row.ArgTypes[k]) << k;
            EXPECT_EQ(info.paramFlags[k], row.ArgOut[k] ? CRONAL_PARAM_OUT : CRONAL_PARAM_IN) << k;
            EXPECT_STREQ(info.paramNames[k], row.ArgNames[k]) << k;
        }
        int32_t dispid = 0;
        ASSERT_EQ(dispatch.GetIDsOfNames(nullptr, row.Name, &dispid), CRONAL_S_OK);
        EXPECT_EQ(dispid, row.DispId);
    }
}

}  // namespace
