// The page-lock flag: set while the document generator runs; the page tree refuses to change pages.
#pragma once

#include <atomic>

namespace cronal::tst {

inline std::atomic<bool> GeneratorRunning{false};

}  // namespace cronal::tst
