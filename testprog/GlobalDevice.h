// The one device client of the program, shared by every page, worker and loader.
#pragma once

#include "testprog/CrDevice.h"

namespace cronal::tst {

// The process-wide client, created on the first call; the same reference on every later call.
ICrDevicePtr Device();
// Drops the process-wide reference; the client (and with it the driver object) goes when its
// last user lets it go. The next Device() creates a new one.
void ReleaseDevice();

}  // namespace cronal::tst
