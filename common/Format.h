// printf-style formatting into a std::string, for log lines, trace texts and messages.
// Numbers are written as in the C locale (a decimal point, no grouping) whatever locale the
// process runs in: a Qt program takes the user's locale when it starts, and the texts built here
// (status lines, listings, traces) must not change with it.
#pragma once

#include <locale.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace cronal {

namespace detail {

// The C locale, made once; switched to for the calling thread only.
inline locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

class TCLocaleScope {
public:
    TCLocaleScope() : previous_(CLocale() ? uselocale(CLocale()) : static_cast<locale_t>(nullptr)) {}
    ~TCLocaleScope() {
        if (previous_) uselocale(previous_);
    }
    TCLocaleScope(const TCLocaleScope&) = delete;
    TCLocaleScope& operator=(const TCLocaleScope&) = delete;

private:
    locale_t previous_;
};

}  // namespace detail

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

inline std::string Format(const char* format, ...) {
    detail::TCLocaleScope cLocale;
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length < 0) return {};
    if (static_cast<size_t>(length) < sizeof buffer) return std::string(buffer, static_cast<size_t>(length));
    std::string text(static_cast<size_t>(length), '\0');
    va_start(args, format);
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

}  // namespace cronal
