// The command-line parser's complaints in the user's language: CLI11 words its errors in English
// ("--timeout: Value abc not in range 0 to 32767"); cronal says the same in Russian, naming the
// option and the value given.
#pragma once

#include <string>

namespace CLI {
class ParseError;
}

namespace cronal::cli {

// The Russian text of a parse error (without the "Неверные параметры командной строки" heading).
std::string ParseErrorText(const CLI::ParseError& error);

}  // namespace cronal::cli
