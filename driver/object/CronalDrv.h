// The driver's automation object: ICronal_1_0 over the worker TCronalDriver. Every method and
// property accessor except CancelIO runs under the object's lock (re-entrant) and writes two
// trace lines, "TCronalDrv." and the call text before the call and the text with its result
// after it. An exception that leaves an accessor reaches the host as EAutomationError carrying
// the message; the second line is then not written. The dialogs take the lock for their traces
// and their reads and writes of the settings, not while they are shown (see Unlocked). The object
// also offers the late-bound dispatch and the event sink connection.
#pragma once

#include <atomic>
#include <exception>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cronal/Cronal.h"
#include "cronal/CronalMembers.h"
#include "driver/object/CronalDriver.h"
#include "driver/protocol/CrConnection.h"

namespace cronal {

class TCronalDrv;

// The object's dispatch face: the C structure hosts call, tied to its object.
struct TDispatchFace {
    CronalDispatch Base;
    TCronalDrv* Owner;
};

// The event sink connection of the object.
class TConnectionPoint final : public ICronalConnectionPoint {
public:
    explicit TConnectionPoint(TCronalDrv& owner) : owner_(owner) {}
    uint32_t AddRef() override;
    uint32_t Release() override;
    int32_t QueryInterface(const char* iid, void** object) override;
    void Advise(ICronalEvents* sink) override;
    void Unadvise() override;

private:
    TCronalDrv& owner_;
};

class TCronalDrv final : public ICronal_1_0 {
public:
    // Creates the worker over the given connections (none: the five of this build) and loads
    // the settings; the caller owns one reference.
    static TCronalDrv* Create(std::vector<ICrConnectionPtr> connections = {});

    uint32_t AddRef() override;
    uint32_t Release() override;
    int32_t QueryInterface(const char* iid, void** object) override;

    // Every member of the table (cronal/CronalMembers.h). The FORWARD rows are written out from
    // the table (CronalDrv.cpp); the OWN rows by hand.
#define CRONAL_DRV_METHOD(Name, Type, Args) \
    ::cronal::members::Type::Value Name(CRONAL_MEMBER_PARAMS(Args)) override;
#define CRONAL_DRV_GET(Name, Type, Args) ::cronal::members::Type::Value get_##Name() override;
#define CRONAL_DRV_GETPUT(Name, Type, Args) \
    CRONAL_DRV_GET(Name, Type, Args)        \
    void put_##Name(::cronal::members::Type::Arg value) override;
#define CRONAL_DRV_ROW(Kind, DispId, Name, Type, Object, Args, Names) CRONAL_DRV_##Kind(Name, Type, Args)
    CRONAL_MEMBERS(CRONAL_DRV_ROW)
#undef CRONAL_DRV_ROW
#undef CRONAL_DRV_GETPUT
#undef CRONAL_DRV_GET
#undef CRONAL_DRV_METHOD

    // The event sink: a C++ sink (not owned) or a C sink (released when let go); both empty
    // disconnects. Writes "TCronalDrv.EventSinkChanged".
    void SetEventSink(ICronalEvents* sink, const CronalEventSink* cSink);
    CronalDispatch* Dispatch() { return &dispatch_.Base; }

private:
    explicit TCronalDrv(std::vector<ICrConnectionPtr> connections);
    ~TCronalDrv();

    // A method that returns a result code: traces "Name(args)" and "Name(args)=code".
    int32_t Method(const std::string& text, const std::function<int32_t()>& call);
    // A FORWARD row: Method with the call text of its arguments, calling the worker's function.
    template <class... Types, class... Args>
    int32_t Forward(const char* name, ::cronal::members::List<Types...>, int32_t (TCronalDriver::*call)(Args...),
                    Args... args);
    // A call with its own texts for the two trace lines.
    template <class T>
    T Traced(const std::string& first, const std::function<T()>& call,
             const std::function<std::string(const T&)>& second);
    void TracedVoid(const std::string& first, const std::function<void()>& call, const std::string& second);
    // Runs one of the driver's dialogs without the object's lock and returns what it raised. The dialogs enter the lock like every call to trace
    // and to read or set the driver, but do not hold it while the user looks at them: the
    // property page calls the object from its own worker thread, and the host's other threads go
    // on with their calls.
    std::exception_ptr Unlocked(const std::function<void()>& dialog);
    // Property accessors: "Get_Name" / "Get_Name=value", "Set_Name" / "Set_Name(value)".
    template <class T>
    T Get(const std::string& name, const std::function<T()>& get, const std::function<std::string(const T&)>& text);
    void Set(const std::string& name, const std::string& valueText, const std::function<void()>& set);

    std::atomic<uint32_t> refCount_{1};
    std::recursive_mutex lock_;
    std::unique_ptr<TCronalDriver> worker_;
    TDispatchFace dispatch_;
    TConnectionPoint connectionPoint_;
    ICronalEvents* sink_ = nullptr;
    CronalEventSink cSink_{};
};

}  // namespace cronal
