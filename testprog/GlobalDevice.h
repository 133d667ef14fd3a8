// The one device client of the program, shared by every page, worker and loader.
#pragma once

#include "testprog/CrDevice.h"

namespace cronal::tst {

// The process-wide client, created on the first call; the same reference on every later call.
ICrDevicePtr Device();
// Puts the given client in place of the process-wide one (a client over another driver object, or
// a scripted one in tests); nullptr is the same as ReleaseDevice.
void SetDevice(ICrDevicePtr device);
// Drops the process-wide reference; the client (and with it the driver object) goes when its
// last user lets it go. The next Device() creates a new one.
void ReleaseDevice();

}  // namespace cronal::tst
