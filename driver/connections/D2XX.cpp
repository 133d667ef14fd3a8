#include "driver/connections/D2XX.h"

#include <cstdlib>
#include <mutex>

#include "common/DynamicLibrary.h"
#include "common/Errors.h"
#include "driver/connections/D2XXLibFtdi.h"

namespace cronal::d2xx {

namespace {

struct TBinding {
    std::mutex Mutex;
    TDynamicLibrary Vendor;  // the D2XX library, when it is the one bound
    int Uses = 0;
    TD2XXApi Table;
    std::string File;          // the file bound
    bool OverLibFtdi = false;  // libftdi1 is bound instead, and Table is the back end over it
    std::string VendorFile = DefaultLibraryName;
    std::string LibFtdiFile = libftdi::DefaultLibraryName;
};

// The one binding of the process; never destroyed, so that devices closed at the program's exit
// still find the library loaded.
TBinding& Binding() {
    static TBinding* binding = new TBinding;
    return *binding;
}

bool Bound(const TBinding& b) { return b.OverLibFtdi || b.Vendor.IsOpen(); }

// Frees the library and clears the table; called with the mutex held.
void Release(TBinding& b) {
    if (b.OverLibFtdi)
        libftdi::Unload();
    else
        b.Vendor.Close();
    b.OverLibFtdi = false;
    b.File.clear();
    b.Uses = 0;
    b.Table = TD2XXApi();
}

// The file CRONAL_FTDI_LIB names, "" when it is not set.
std::string ChosenLibrary() {
    const char* name = std::getenv("CRONAL_FTDI_LIB");
    return name && *name ? name : "";
}

// Binds the D2XX library in file, all of its entry points or none; false when the file cannot
// be loaded. Called with the mutex held.
bool BindD2XX(TBinding& b, const std::string& file) {
    if (!b.Vendor.Open({file})) return false;
    b.File = file;
    TD2XXApi table;
#define CRONAL_D2XX_SYMBOL(name, params) {#name, table.name},
    const std::string missing = b.Vendor.Resolve({CRONAL_D2XX_ENTRY_POINTS(CRONAL_D2XX_SYMBOL)});
#undef CRONAL_D2XX_SYMBOL
    if (!missing.empty()) {
        Release(b);
        throw Exception("Symbol not found: " + missing);
    }
    b.Table = table;
    return true;
}

// Binds libftdi1 through the back end; false when its file cannot be loaded.
bool BindLibFtdi(TBinding& b) {
    if (!libftdi::Load(b.LibFtdiFile, b.Table)) return false;  // a missing entry point raises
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
    if (!Bound(b)) {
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
    return Bound(b);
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
