// Basic types: raw bytes are kept in a std::string that holds bytes, never text.
#pragma once

#include <cstdint>
#include <string>

namespace cronal {

// Frames, answers, dump pages, keys, signatures: one char per byte (0..255).
using ByteString = std::string;

}  // namespace cronal
