#include "driver/connections/D2XX.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

#include "common/Errors.h"
#include "driver/connections/D2XXLibFtdi.h"

namespace cronal::d2xx {

namespace {

struct TBinding {
    std::mutex Mutex;
    void* Module = nullptr;
    int Uses = 0;
    TD2XXApi Table;
    std::string File;          // the file Module came from
    bool OverLibFtdi = false;  // Module is libftdi1, and Table the back end over it
    std::string VendorFile = DefaultLibraryName;
    std::string LibFtdiFile = libftdi::DefaultLibraryName;
};

TBinding& Binding() {
    static TBinding binding;
    return binding;
}

// Frees the library and clears the table; called with the mutex held.
void Release(TBinding& b) {
    if (b.OverLibFtdi)
        libftdi::Unload();
    else if (b.Module)
        dlclose(b.Module);
    b.Module = nullptr;
    b.OverLibFtdi = false;
    b.File.clear();
    b.Uses = 0;
    b.Table = TD2XXApi();
}

template <class T>
bool Resolve(void* module, const char* name, T& entry) {
    entry = reinterpret_cast<T>(dlsym(module, name));
    return entry != nullptr;
}

// The file CRONAL_FTDI_LIB names, "" when it is not set.
std::string ChosenLibrary() {
    const char* name = std::getenv("CRONAL_FTDI_LIB");
    return name && *name ? name : "";
}

// Binds the D2XX library in file, all of its entry points or none; false when the file cannot
// be loaded. Called with the mutex held.
bool BindD2XX(TBinding& b, const std::string& file) {
    b.Module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!b.Module) return false;
    b.File = file;
    TD2XXApi table;
#define CRONAL_D2XX_RESOLVE(name, params)              \
    if (!Resolve(b.Module, #name, table.name)) {       \
        Release(b);                                    \
        throw Exception("Symbol not found: " #name);   \
    }
    CRONAL_D2XX_ENTRY_POINTS(CRONAL_D2XX_RESOLVE)
#undef CRONAL_D2XX_RESOLVE
    b.Table = table;
    return true;
}

// Binds libftdi1 through the back end; false when its file cannot be loaded.
bool BindLibFtdi(TBinding& b) {
    b.Module = libftdi::Load(b.LibFtdiFile, b.Table);  // a missing entry point raises
    if (!b.Module) return false;
    b.OverLibFtdi = true;
    b.File = b.LibFtdiFile;
    return true;
}

}  // namespace

std::string LibraryName() {
    const std::string chosen = ChosenLibrary();
    if (!chosen.empty()) return chosen;
    TBinding& b = Binding();
    std::lock_guard<std::mutex> lock(b.Mutex);
    return b.VendorFile;
}

void Load() {
    const std::string chosen = ChosenLibrary();
    TBinding& b = Binding();
    std::lock_guard<std::mutex> lock(b.Mutex);
    if (!b.Module) {
        const std::string file = chosen.empty() ? b.VendorFile : chosen;
        if (!BindD2XX(b, file) && !(chosen.empty() && BindLibFtdi(b))) {
            Release(b);
            throw Exception("Error loading library " + file);
        }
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

std::string BoundLibrary() {
    TBinding& b = Binding();
    std::lock_guard<std::mutex> lock(b.Mutex);
    return b.File;
}

void SetDefaultLibraries(const std::string& vendorLibrary, const std::string& libFtdiLibrary) {
    TBinding& b = Binding();
    std::lock_guard<std::mutex> lock(b.Mutex);
    b.VendorFile = vendorLibrary.empty() ? DefaultLibraryName : vendorLibrary;
    b.LibFtdiFile = libFtdiLibrary.empty() ? libftdi::DefaultLibraryName : libFtdiLibrary;
}

const TD2XXApi& Api() { return Binding().Table; }

}  // namespace cronal::d2xx
