// The members the late-bound dispatch publishes, bound to ICronal_1_0: one entry for each row of
// the member table (cronal/CronalMembers.h), with its dispid, name, kind, types and argument
// names, and the call that converts the arguments, calls the interface and converts the result.
// Names are found in any case.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "cronal/Cronal.h"
#include "driver/object/DispatchArgs.h"

namespace cronal {

struct TMemberDef {
    int32_t DispId;
    const char* Name;
    int32_t Kind;       // CRONAL_MEMBER_METHOD or CRONAL_MEMBER_PROPERTY
    int32_t ValueType;  // the result or the property's type (CRONAL_VT_*)
    // The method, or the property getter.
    TVariant (*Invoke)(ICronal_1_0&, const TArgList&);
    // The property setter; nullptr when read-only.
    void (*Put)(ICronal_1_0&, const TArgList&);
    // The arguments, as CronalMemberInfo points at them.
    std::vector<const char*> ParamNames;
    std::vector<int32_t> ParamTypes;
    std::vector<int32_t> ParamFlags;
};

struct TMemberTable {
    std::vector<TMemberDef> Members;
    std::unordered_map<std::string, size_t> ByName;  // lower case
    std::map<int32_t, size_t> ByDispId;

    TMemberTable();
    const TMemberDef* Find(int32_t dispid) const;
    const TMemberDef* Find(const char* name) const;
};

// The one table, made on first use.
const TMemberTable& DispatchMembers();

}  // namespace cronal
