// What the libftdi1 back end's D2XX calls and its loader share: the bound library, its entry
// points and the adapters open through it.
#pragma once

#include <mutex>
#include <set>

#include "common/DynamicLibrary.h"
#include "driver/connections/D2XX.h"
#include "driver/connections/D2XXLibFtdiApi.h"

namespace cronal::d2xx::libftdi {

struct TAdapter;

struct TBackEnd {
    std::mutex Mutex;  // guards Library, Lib and Adapters; calls on one adapter come from its owner
    TDynamicLibrary Library;
    TLibFtdi Lib;
    std::set<TAdapter*> Adapters;
};


// The one back end of the process; never destroyed, so that adapters closed at the program's
// exit still find libftdi1 loaded.
TBackEnd& BackEnd();

// Closes an adapter taken out of the set and frees it; libftdi1's result of the close.
int CloseAdapter(TAdapter* adapter);

// Fills table with the back end's 47 D2XX calls.
void FillCalls(TD2XXApi& table);

}  // namespace cronal::d2xx::libftdi
