// The C function table of the late-bound dispatch (CronalDispatchVtbl), the interface hosts
// built with any compiler call: name lookup, the published members, and Invoke, which turns the
// dispatch's own failures and the object's errors into a status and the exception's code and
// text. The members themselves are in DispatchMembers.cpp, the argument conversion in
// DispatchArgs.cpp.
#include <cstring>
#include <string>

#include "common/Errors.h"
#include "common/Format.h"
#include "driver/object/CronalDrv.h"
#include "driver/object/DispatchArgs.h"
#include "driver/object/DispatchMembers.h"
#include "driver/protocol/DriverError.h"
#include "driver/protocol/ResultCodes.h"

namespace cronal {

namespace {

// ---- The C function table ----

TCronalDrv& Owner(CronalDispatch* self) { return *reinterpret_cast<TDispatchFace*>(self)->Owner; }

// Detach passes ownership of the text to the C variant, which the host frees through
// DispVariantClear.
void SetText(CronalVariant& variant, const std::string& text) { variant = TVariant(text).Detach(); }

// A null info is allowed. Only the code and description are set, and DispInvoke has already zeroed
// the other fields.
void Fail(CronalExcepInfo* info, int32_t code, const std::string& message) {
    if (info == nullptr) return;
    info->code = code;
    SetText(info->description, message);
}

// Reference counting and interface lookup forward to the owning driver object, so the dispatch
// face shares its lifetime.
uint32_t DispAddRef(CronalDispatch* self) { return Owner(self).AddRef(); }
uint32_t DispRelease(CronalDispatch* self) { return Owner(self).Release(); }
int32_t DispQueryInterface(CronalDispatch* self, const char* iid, void** object) {
    return Owner(self).QueryInterface(iid, object);
}

int32_t DispGetIDsOfNames(CronalDispatch*, const char* name, int32_t* dispid) {
    if (name == nullptr || dispid == nullptr) return CRONAL_E_POINTER;
    try {
        const TMemberDef* member = DispatchMembers().Find(name);
        if (member == nullptr) return CRONAL_E_UNKNOWNNAME;
        *dispid = member->DispId;
        return CRONAL_S_OK;
    } catch (...) {
        // Any exception during lookup, such as a failed allocation, is reported as out of memory.
        return CRONAL_E_OUTOFMEMORY;
    }
}

int32_t DispGetMemberCount(CronalDispatch*) { return static_cast<int32_t>(DispatchMembers().Members.size()); }

int32_t DispGetMemberInfo(CronalDispatch*, int32_t index, CronalMemberInfo* info) {
    if (info == nullptr) return CRONAL_E_POINTER;
    const TMemberTable& table = DispatchMembers();
    if (index < 0 || static_cast<size_t>(index) >= table.Members.size()) return CRONAL_E_INVALIDARG;
    const TMemberDef& m = table.Members[static_cast<size_t>(index)];
    info->dispid = m.DispId;
    info->kind = m.Kind;
    // A property is writable exactly when it has a setter.
    info->writable = m.Put != nullptr ? 1 : 0;
    info->valueType = m.ValueType;
    info->paramCount = static_cast<int32_t>(m.ParamTypes.size());
    info->name = m.Name;
    // The returned name and arrays point into the member table itself, and an empty list is given
    // as null rather than as an empty array.
    info->paramNames = m.ParamNames.empty() ? nullptr : m.ParamNames.data();
    info->paramTypes = m.ParamTypes.empty() ? nullptr : m.ParamTypes.data();
    info->paramFlags = m.ParamFlags.empty() ? nullptr : m.ParamFlags.data();
    return CRONAL_S_OK;
}

int32_t DispInvoke(CronalDispatch* self, int32_t dispid, int32_t flags, CronalVariant* args, int32_t argCount,
                   CronalVariant* result, CronalExcepInfo* info) {
    // Result and info are zeroed first, so the host can clear them after any return, including the
    // failures.
    if (result != nullptr) std::memset(result, 0, sizeof *result);
    if (info != nullptr) std::memset(info, 0, sizeof *info);
    try {
        const TMemberDef* member = DispatchMembers().Find(dispid);
        if (member == nullptr) throw TDispatchError{CRONAL_E_MEMBERNOTFOUND, Format("No member with dispid %d", dispid)};
        // The call is rejected if the argument count is negative, or if it is positive while args
        // is null.
        if (argCount < 0 || (argCount > 0 && args == nullptr))
            throw TDispatchError{CRONAL_E_INVALIDARG, Format("Invalid arguments for %s", member->Name)};
        const TArgList list(args, argCount, member->Name);
        ICronal_1_0& object = Owner(self);

        // Put is checked before method or get, so a flag set that contains the put bit is handled
        // as an assignment. An assignment needs a property with a setter and exactly one argument.
        if ((flags & CRONAL_DISPATCH_PROPERTYPUT) != 0) {
            if (member->Kind != CRONAL_MEMBER_PROPERTY || member->Put == nullptr)
                throw TDispatchError{CRONAL_E_MEMBERNOTFOUND, Format("%s cannot be assigned", member->Name)};
            if (argCount != 1)
                throw TDispatchError{CRONAL_E_BADPARAMCOUNT, Format("%s takes one value", member->Name)};
            member->Put(object, list);
            return CRONAL_S_OK;
        }
        if ((flags & (CRONAL_DISPATCH_METHOD | CRONAL_DISPATCH_PROPERTYGET)) == 0)
            throw TDispatchError{CRONAL_E_INVALIDARG, Format("Invalid call kind %d for %s", flags, member->Name)};
        // The argument count must match exactly: a member with 2 parameters called with 3 fails
        // with "X takes 2 arguments, 3 given".
        if (argCount != static_cast<int32_t>(member->ParamTypes.size()))
            throw TDispatchError{CRONAL_E_BADPARAMCOUNT,
                                 Format("%s takes %d arguments, %d given", member->Name,
                                        static_cast<int>(member->ParamTypes.size()), argCount)};
        TVariant value = member->Invoke(object, list);
        // Detach passes the value's ownership to the caller's variant. When result is null, the
        // value is dropped.
        if (result != nullptr) *result = value.Detach();
        return CRONAL_S_OK;
    } catch (const TDispatchError& e) {
        Fail(info, ResultUnknownError, e.Message);
        return e.Status;
    } catch (const EAutomationError& e) {
        Fail(info, e.Code(), e.what());
        return CRONAL_E_EXCEPTION;
    } catch (...) {
        const TFailure failure = CurrentFailure();
        Fail(info, failure.Code, failure.Text);
        return CRONAL_E_EXCEPTION;
    }
}

void DispVariantClear(CronalVariant* variant) { CronalVariantClear(variant); }

int32_t DispAdvise(CronalDispatch* self, const CronalEventSink* sink) {
    try {
        // The sink is installed on the owning object with a null first argument, and any exception
        // is reported as out of memory.
        Owner(self).SetEventSink(nullptr, sink);
        return CRONAL_S_OK;
    } catch (...) {
        return CRONAL_E_OUTOFMEMORY;
    }
}

}  // namespace

// The entries are positional aggregate initializers, so they must stay in the field order of
// CronalDispatchVtbl.
extern const CronalDispatchVtbl CronalDispatchTable = {
    DispAddRef,  DispRelease,       DispQueryInterface, DispGetIDsOfNames, DispGetMemberCount,
    DispGetMemberInfo, DispInvoke, DispVariantClear,   DispAdvise,
};

}  // namespace cronal
