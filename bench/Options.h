// The command line of a benchmark: flags and options with a value, each with what it sets. An
// option without its value ends the program with status 2; an unknown argument prints the usage.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace cronal::bench {

struct TOption {
    std::string Name;
    bool TakesValue = false;
    std::function<void(const char* value)> Set;
};

inline TOption Flag(const std::string& name, bool& target) {
    return {name, false, [&target](const char*) { target = true; }};
}

inline TOption Value(const std::string& name, std::function<void(const char* value)> set) {
    return {name, true, std::move(set)};
}

// Reads argv into the options; false (after printing the usage) on an argument none of them takes.
inline bool ParseOptions(int argc, char** argv, const std::vector<TOption>& options, const char* usage) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const TOption* option = nullptr;
        for (const TOption& o : options)
            if (o.Name == a) option = &o;
        if (option == nullptr) {
            std::fprintf(stderr, "%s", usage);
            return false;
        }
        if (!option->TakesValue) {
            option->Set(nullptr);
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s needs a value\n", a.c_str());
            std::exit(2);
        }
        option->Set(argv[++i]);
    }
    return true;
}

}  // namespace cronal::bench
