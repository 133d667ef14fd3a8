/*
 * Builds, once per process, the table of late-bound dispatch members from the CRONAL_MEMBERS row
 * list. Each row becomes a method or property entry whose function pointer is a template instance
 * bound to one ICronal_1_0 member. A call through an entry reads the arguments from the TArgList
 * by their table type (TArg), calls the interface member, writes out parameters back and wraps the
 * result in a TVariant (Result). The finished table indexes entries by dispid and by lower-cased
 * name, so a lookup by name ignores ASCII case.
 */
#include "driver/object/DispatchMembers.h"

#include <tuple>
#include <type_traits>
#include <utility>

#include "cronal/CronalMembers.h"

namespace cronal {

namespace {

namespace mb = members;

// ---- Arguments and results by the table's types ----

// An argument: the value converted from its variant (In), and what an out parameter hands back.
template <class Type>
struct TArg;
template <>
struct TArg<mb::I4> {
    static int32_t In(const TArgList& a, int i) { return a.I4(i); }
};
template <>
struct TArg<mb::U8> {
    static uint64_t In(const TArgList& a, int i) { return a.U8(i); }
};
template <>
struct TArg<mb::Qty> {
    static double In(const TArgList& a, int i) { return a.R8(i); }
};
template <>
struct TArg<mb::Money> {
    static double In(const TArgList& a, int i) { return a.R8(i); }
};
template <>
struct TArg<mb::Bool> {
    static bool In(const TArgList& a, int i) { return a.Bool(i); }
};
template <>
struct TArg<mb::Text> {
    static std::string In(const TArgList& a, int i) { return a.String(i); }
};
template <>
struct TArg<mb::Bytes> {
    static std::string In(const TArgList& a, int i) { return a.String(i); }
};
template <>
struct TArg<mb::Date> {
    static OleDate In(const TArgList& a, int i) { return a.Date(i); }
};
// Out parameters read nothing from the caller: In supplies an empty default for the interface
// method to fill, and Out writes the filled value back into slot i after the call.
template <>
struct TArg<mb::OutBytes> {
    static std::string In(const TArgList&, int) { return {}; }
    static void Out(const TArgList& a, int i, const std::string& value) { a.SetOut(i, BytesVariant(value)); }
};
template <>
struct TArg<mb::OutBool> {
    static bool In(const TArgList&, int) { return false; }
    static void Out(const TArgList& a, int i, bool value) { a.SetOut(i, TVariant(value)); }
};

// This does nothing for types whose Out flag is false, so the folds in Call can visit every
// argument without filtering.
template <class Type, class Value>
void Out(const TArgList& a, int i, const Value& value) {
    if constexpr (Type::Out) TArg<Type>::Out(a, i, value);
}

// A result or property value as a variant.
template <class Type>
TVariant Result(typename Type::Value value) {
    // Text, Bytes, Date and Unknown need their own variant makers; every other type goes through
    // the TVariant constructor for its value type.
    if constexpr (std::is_same_v<Type, mb::Text>)
        return TextVariant(value);
    else if constexpr (std::is_same_v<Type, mb::Bytes>)
        return BytesVariant(value);
    else if constexpr (std::is_same_v<Type, mb::Date>)
        return TVariant::Date(value);
    else if constexpr (std::is_same_v<Type, mb::Unknown>) {
        // The variant is filled field by field with the interface pointer and the
        // CRONAL_VT_UNKNOWN tag.
        TVariant v;
        v.Raw().type = CRONAL_VT_UNKNOWN;
        v.Raw().value.unknown = static_cast<ICronalUnknown*>(value);
        return v;
    } else
        return TVariant(value);
}

// Converts the arguments in order, calls the method, hands back the out parameters and converts
// the result.
template <auto Method, class Type, class... Args, size_t... I>
TVariant Call(ICronal_1_0& o, [[maybe_unused]] const TArgList& a, mb::List<Args...>, std::index_sequence<I...>) {
    // A braced initializer evaluates its elements left to right, so arguments are converted in
    // index order. Each tuple element takes the return type of its TArg::In; for a Text argument
    // that is std::string.
    std::tuple<decltype(TArg<Args>::In(a, 0))...> values{TArg<Args>::In(a, static_cast<int>(I))...};
    if constexpr (std::is_void_v<typename Type::Value>) {
        (o.*Method)(std::get<I>(values)...);
        (Out<Args>(a, static_cast<int>(I), std::get<I>(values)), ...);
        return TVariant();
    } else {
        auto result = (o.*Method)(std::get<I>(values)...);
        (Out<Args>(a, static_cast<int>(I), std::get<I>(values)), ...);
        return Result<Type>(result);
    }
}

template <auto Method, class Type, class ArgList>
TVariant Invoke(ICronal_1_0& o, const TArgList& a) {
    return [&]<class... Args>(mb::List<Args...> list) {
        return Call<Method, Type>(o, a, list, std::index_sequence_for<Args...>{});
    }(ArgList{});
}

template <auto Getter, class Type>
TVariant Get(ICronal_1_0& o, const TArgList&) {
    return Result<Type>((o.*Getter)());
}

// The new property value is always read from argument 0.
template <auto Setter, class Type>
void Put(ICronal_1_0& o, const TArgList& a) {
    (o.*Setter)(TArg<Type>::In(a, 0));
}

template <class... Args>
TMemberDef Method(int32_t dispid, const char* name, int32_t resultType, mb::List<Args...>,
                  std::vector<const char*> names, TVariant (*invoke)(ICronal_1_0&, const TArgList&)) {
    // Parameter types and flags come from the Args pack, one per argument, while ParamNames comes
    // from the row's name list.
    return TMemberDef{dispid,
                      name,
                      CRONAL_MEMBER_METHOD,
                      resultType,
                      invoke,
                      nullptr,
                      std::move(names),
                      {Args::Vt...},
                      {(Args::Out ? CRONAL_PARAM_OUT : CRONAL_PARAM_IN)...}};
}

TMemberDef Property(int32_t dispid, const char* name, int32_t type, TVariant (*get)(ICronal_1_0&, const TArgList&),
                    void (*put)(ICronal_1_0&, const TArgList&)) {
    // Properties carry no parameter information; a null put makes the property read-only.
    return TMemberDef{dispid, name, CRONAL_MEMBER_PROPERTY, type, get, put, {}, {}, {}};
}

std::vector<TMemberDef> BuildMembers() {
    std::vector<TMemberDef> m;
// Each expansion pushes one entry in row order; #Name gives the entry its name and
// &ICronal_1_0::Name its call.
#define CRONAL_BIND_METHOD(DispId, Name, Type, Args, Names)                                                      \
    m.push_back(Method(DispId, #Name, mb::Type::Vt, CRONAL_MEMBER_TYPES(Args){},                                  \
                       std::vector<const char*>{CRONAL_MEMBER_LIST Names},                                        \
                       &Invoke<&ICronal_1_0::Name, mb::Type, CRONAL_MEMBER_TYPES(Args)>));
#define CRONAL_BIND_GET(DispId, Name, Type, Args, Names) \
    m.push_back(Property(DispId, #Name, mb::Type::Vt, &Get<&ICronal_1_0::get_##Name, mb::Type>, nullptr));
#define CRONAL_BIND_GETPUT(DispId, Name, Type, Args, Names)                                            \
    m.push_back(Property(DispId, #Name, mb::Type::Vt, &Get<&ICronal_1_0::get_##Name, mb::Type>, \
                         &Put<&ICronal_1_0::put_##Name, mb::Type>));
// Pasting the row's Kind onto CRONAL_BIND_ selects METHOD, GET or GETPUT; the Object column is not
// used here.
#define CRONAL_BIND(Kind, DispId, Name, Type, Object, Args, Names) CRONAL_BIND_##Kind(DispId, Name, Type, Args, Names)
    CRONAL_MEMBERS(CRONAL_BIND)
#undef CRONAL_BIND
#undef CRONAL_BIND_METHOD
#undef CRONAL_BIND_GET
#undef CRONAL_BIND_GETPUT
    return m;
}

// Only ASCII A-Z is folded, so other bytes, UTF-8 included, pass through unchanged; "ReadStatus"
// becomes "readstatus".
std::string Lower(const char* text) {
    std::string s(text);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

// emplace keeps the first index for a repeated name or dispid, so a later entry with the same key
// stays in Members but is not found by that key.
TMemberTable::TMemberTable() : Members(BuildMembers()) {
    for (size_t i = 0; i < Members.size(); ++i) {
        ByName.emplace(Lower(Members[i].Name), i);
        ByDispId.emplace(Members[i].DispId, i);
    }
}

const TMemberDef* TMemberTable::Find(int32_t dispid) const {
    auto it = ByDispId.find(dispid);
    // The pointer refers into Members and stays valid as long as the table does.
    return it == ByDispId.end() ? nullptr : &Members[it->second];
}

const TMemberDef* TMemberTable::Find(const char* name) const {
    auto it = ByName.find(Lower(name));
    return it == ByName.end() ? nullptr : &Members[it->second];
}

const TMemberTable& DispatchMembers() {
    // A function-local static: it is built on the first call, and the language makes that
    // initialization run once even when several threads call at the same time.
    static const TMemberTable table;
    return table;
}

}  // namespace cronal
