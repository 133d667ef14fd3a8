/*
 * Wraps dlopen and dlsym: Open keeps the first name that loads, Resolve fills a symbol table from
 * it, and Close releases the handle.
 */
#include "common/DynamicLibrary.h"

#include <dlfcn.h>

namespace cronal {

bool TDynamicLibrary::Open(const std::vector<std::string>& names) {
    Close();
    for (const std::string& name : names) {
        // RTLD_NOW binds every undefined symbol at load time, so a library with a missing
        // dependency fails here and the next name is tried.
        handle_ = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_) {
            fileName_ = name;
            return true;
        }
    }
    return false;
}

std::string TDynamicLibrary::Resolve(std::initializer_list<TSymbol> table) const {
    std::vector<void*> addresses;
    addresses.reserve(table.size());
    for (const TSymbol& symbol : table) {
        void* address = Symbol(symbol.name_);
        if (!address) return symbol.name_;
        addresses.push_back(address);
    }
    // Addresses are gathered first and written only after every lookup succeeds, so one missing
    // name leaves all entries unchanged.
    auto address = addresses.begin();
    for (const TSymbol& symbol : table) symbol.assign_(symbol.entry_, *address++);
    return {};
}

void* TDynamicLibrary::Symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

void TDynamicLibrary::Close() {
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
    fileName_.clear();
}

}  // namespace cronal
