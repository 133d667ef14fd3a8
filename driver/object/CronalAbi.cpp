// The library's one export: the factory of the driver object "Addin.CronalDrv".
#include <strings.h>

#include <exception>

#include "common/LogFile.h"
#include "cronal/CronalAbi.h"
#include "driver/object/CronalDrv.h"

// Creates the driver object for the class name or class id, matched in any letter case, and
// returns the requested interface in *object. Only status codes cross this C boundary, never
// exceptions.
extern "C" __attribute__((visibility("default"))) int32_t CronalCreateObject(const char* progId, const char* iid,
                                                                             void** object) {
    // *object is cleared before any other check, so the caller sees null on every failure.
    if (object == nullptr) return CRONAL_E_POINTER;
    *object = nullptr;
    if (progId == nullptr || iid == nullptr) return CRONAL_E_POINTER;
    if (strcasecmp(progId, CRONAL_PROGID) != 0 && strcasecmp(progId, CRONAL_CLSID) != 0)
        return CRONAL_E_CLASSNOTAVAILABLE;
    static const char* const known[] = {CRONAL_IID_ICRONAL_1_0, CRONAL_IID_DISPATCH, CRONAL_IID_CONNECTIONPOINT,
                                        "{00000000-0000-0000-C000-000000000046}"};
    bool isKnown = false;
    // The iid must be one of the listed interfaces, matched in any letter case.
    for (const char* id : known) isKnown = isKnown || strcasecmp(iid, id) == 0;
    if (!isKnown) return CRONAL_E_NOINTERFACE;
    try {
        cronal::TCronalDrv* drv = cronal::TCronalDrv::Create();
        const int32_t status = drv->QueryInterface(iid, object);
        // This Release balances the reference that Create's result carries, so the interface
        // handed to the caller is what keeps the object alive.
        drv->Release();
        return status;
    } catch (const std::exception& e) {
        // The exception text goes to the log, since the status code cannot carry it.
        cronal::Logger().Error(e.what());
        return CRONAL_E_EXCEPTION;
    } catch (...) {
        return CRONAL_E_EXCEPTION;
    }
}
