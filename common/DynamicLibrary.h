// A shared library opened at run time: the first of a list of names that loads, its entry
// points resolved from a table, closed when the object goes.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace cronal {

class TDynamicLibrary {
public:
    // One entry of a symbol table: the name to look up and the pointer it fills.
    class TSymbol {
    public:
        template <class T>
        TSymbol(const char* name, T& entry) : name_(name), entry_(&entry), assign_(&Assign<T>) {}

    private:
        friend class TDynamicLibrary;
        template <class T>
        static void Assign(void* entry, void* address) {
            *static_cast<T*>(entry) = reinterpret_cast<T>(address);
        }
        const char* name_;
        void* entry_;
        void (*assign_)(void*, void*);
    };

    TDynamicLibrary() = default;
    ~TDynamicLibrary() { Close(); }
    TDynamicLibrary(const TDynamicLibrary&) = delete;
    TDynamicLibrary& operator=(const TDynamicLibrary&) = delete;

    // Opens the first of names that the loader can load (a path, or a name it searches for),
    // closing what was open before; false when none loads.
    bool Open(const std::vector<std::string>& names);
    // Resolves every symbol of the table. Returns the name of the first one the library does not
    // have, "" when all are found; the entries are filled only when all are found.
    std::string Resolve(std::initializer_list<TSymbol> table) const;
    // The address of one symbol, nullptr when the library does not have it (or is not open).
    void* Symbol(const char* name) const;
    void Close();

    bool IsOpen() const { return handle_ != nullptr; }
    void* Handle() const { return handle_; }
    const std::string& FileName() const { return fileName_; }  // the name that loaded

private:
    void* handle_ = nullptr;
    std::string fileName_;
};

}  // namespace cronal
