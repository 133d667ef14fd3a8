/*
 * Keeps the process-wide device client behind one mutex. Device creates it lazily, SetDevice swaps
 * it and ReleaseDevice drops it.
 */
#include "testprog/GlobalDevice.h"

#include <mutex>
#include <utility>

namespace cronal::tst {

namespace {
std::mutex g_deviceLock;
ICrDevicePtr g_device;
}  // namespace

ICrDevicePtr Device() {
    std::lock_guard<std::mutex> guard(g_deviceLock);
    if (!g_device) g_device = std::make_shared<TCrDevice>();
    return g_device;
}

void SetDevice(ICrDevicePtr device) {
    // The old client is moved out under the lock but released after the lock is left, so its
    // destruction never runs while the mutex is held.
    ICrDevicePtr previous;
    {
        std::lock_guard<std::mutex> guard(g_deviceLock);
        previous = std::exchange(g_device, std::move(device));
    }
}

void ReleaseDevice() {
    ICrDevicePtr device;
    {
        std::lock_guard<std::mutex> guard(g_deviceLock);
        device = std::move(g_device);
    }
}

}  // namespace cronal::tst
