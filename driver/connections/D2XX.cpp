#include "driver/connections/D2XX.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

#include "common/Errors.h"

namespace cronal::d2xx {

namespace {

struct TBinding {
    std::mutex Mutex;
    void* Module = nullptr;
    int Uses = 0;
    TD2XXApi Table;
};

TBinding& Binding() {
    static TBinding binding;
    return binding;
}

// Frees the library and clears the table; called with the mutex held.
void Release(TBinding& b) {
    if (b.Module) dlclose(b.Module);
    b.Module = nullptr;
    b.Uses = 0;
    b.Table = TD2XXApi();
}

template <class T>
bool Resolve(void* module, const char* name, T& entry) {
    entry = reinterpret_cast<T>(dlsym(module, name));
    return entry != nullptr;
}

}  // namespace

std::string LibraryName() {
    const char* name = std::getenv("CRONAL_FTDI_LIB");
    return name && *name ? name : DefaultLibraryName;
}

void Load() {
    TBinding& b = Binding();
    std::lock_guard<std::mutex> lock(b.Mutex);
    if (!b.Module) {
        const std::string file = LibraryName();
        b.Module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!b.Module) {
            Release(b);
            throw Exception("Error loading library " + file);
        }
        TD2XXApi table;
#define CRONAL_D2XX_RESOLVE(name, params)              \
    if (!Resolve(b.Module, #name, table.name)) {       \
        Release(b);                                    \
        throw Exception("Symbol not found: " #name);   \
    }
        CRONAL_D2XX_ENTRY_POINTS(CRONAL_D2XX_RESOLVE)
#undef CRONAL_D2XX_RESOLVE
        b.Table = table;
    }
    ++b.Uses;
}

void Unload() {
    TBinding& b = Binding();
    std::lock_guard<std::mutex> lock(b.Mutex);
    if (--b.Uses <= 0) Release(b);
}

bool Loaded() {
    TBinding& b = Binding();
    std::lock_guard<std::mutex> lock(b.Mutex);
    return b.Module != nullptr;
}

int UseCount() {
    TBinding& b = Binding();
    std::lock_guard<std::mutex> lock(b.Mutex);
    return b.Uses;
}

const TD2XXApi& Api() { return Binding().Table; }

}  // namespace cronal::d2xx
