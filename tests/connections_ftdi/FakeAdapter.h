// Reaches the control calls of the fake adapter library: the driver loads it by name
// (CRONAL_FTDI_LIB), the test opens the same file and so gets the same adapter.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "emulator/EmuCore.h"
#include "tests/connections_ftdi/fake/FakeFtd2xx.h"

namespace cronal::test {

// Opens the library file the driver is told to load, so the test's control calls act on the same
// adapter state the driver uses.
class TFakeAdapter {
public:
    // CRONAL_FTDI_LIB is set before anything loads, so the driver binds this path; a missing
    // library or control call throws runtime_error.
    explicit TFakeAdapter(const char* path = FAKE_FTD2XX_PATH) {
        setenv("CRONAL_FTDI_LIB", path, 1);
        module_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!module_) throw std::runtime_error(dlerror());
        Symbol(reset_, "fakeft_reset");
        Symbol(control_, "fakeft_control");
        Symbol(bitmodes_, "fakeft_take_bitmodes");
        Symbol(lines_, "fakeft_take_lines");
        Symbol(latency_, "fakeft_set_latency_stuck");
        Symbol(opens_, "fakeft_open_count");
        Symbol(emulator_, "fakeft_emulator");
        reset_(1);
    }
    ~TFakeAdapter() {
        // Releases only this object's handle; the library stays loaded while the driver still
        // holds it.
        if (module_) dlclose(module_);
    }

    std::string Control(const std::string& line) {
        char reply[256];
        control_(line.c_str(), reply, sizeof reply);
        return reply;
    }
    std::vector<uint8_t> TakeBitModes() {
        std::vector<uint8_t> masks(100000);
        // The count returned trims the vector to the masks actually taken.
        masks.resize(bitmodes_(masks.data(), static_cast<int>(masks.size())));
        return masks;
    }
    std::string TakeLines() {
        char text[4096];
        lines_(text, sizeof text);
        return text;
    }
    void SetLatencyStuck(bool stuck) { latency_(stuck); }
    int OpenCount() { return opens_(); }
    emu::TEklzEmulator& Emulator() {
        // The fake hands out a pointer to its shared_ptr, so the test reaches the very emulator
        // behind the fake adapter.
        return **static_cast<std::shared_ptr<emu::TEklzEmulator>*>(emulator_());
    }

private:
    template <class T>
    void Symbol(T& entry, const char* name) {
        // A fake built without a control call fails here at construction, naming the call, rather
        // than at its first use.
        entry = reinterpret_cast<T>(dlsym(module_, name));
        if (!entry) throw std::runtime_error(std::string("no ") + name);
    }

    void* module_ = nullptr;
    void (*reset_)(int) = nullptr;
    void (*control_)(const char*, char*, int) = nullptr;
    int (*bitmodes_)(unsigned char*, int) = nullptr;
    int (*lines_)(char*, int) = nullptr;
    void (*latency_)(int) = nullptr;
    int (*opens_)() = nullptr;
    void* (*emulator_)() = nullptr;
};

}  // namespace cronal::test
