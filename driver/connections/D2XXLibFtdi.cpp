// The libftdi1 back end's loader: libftdi1 bound once for the process, its calls handed to the
// D2XX binding, everything let go at the last Unload.
#include "driver/connections/D2XXLibFtdi.h"

#include "common/Errors.h"
#include "driver/connections/D2XXLibFtdiBackEnd.h"

namespace cronal::d2xx::libftdi {

void* Load(const std::string& file, TD2XXApi& table) {
    TBackEnd& b = BackEnd();
    {
        std::lock_guard<std::mutex> lock(b.Mutex);
        if (!b.Library.IsOpen()) {
            TDynamicLibrary& library = b.Library;
            if (!library.Open({file})) return nullptr;
            TLibFtdi lib;
#define CRONAL_LIBFTDI_SYMBOL(name, result, params) {#name, lib.name},
            const std::string missing = library.Resolve({CRONAL_LIBFTDI_ENTRY_POINTS(CRONAL_LIBFTDI_SYMBOL)});
#undef CRONAL_LIBFTDI_SYMBOL
            if (!missing.empty()) {
                library.Close();
                throw Exception("Symbol not found: " + missing);
            }
            b.Lib = lib;
        }
    }
    FillCalls(table);
    return b.Library.Handle();
}

void Unload() {
    TBackEnd& b = BackEnd();
    std::lock_guard<std::mutex> lock(b.Mutex);
    if (b.Library.IsOpen()) {
        for (TAdapter* adapter : b.Adapters) CloseAdapter(adapter);
        b.Library.Close();
    }
    b.Adapters.clear();
    b.Lib = TLibFtdi();
}

}  // namespace cronal::d2xx::libftdi
