// The cronal subcommands of the device pages and of the program's own settings:
//
//   archive activate [--date --time --inn --ecr-serial --reg-number --name --day --width] [--yes]
//   archive summary | archive init [--yes] | archive close [--yes]
//   register sale|buy|return-sale|return-buy --department N --quantity Q --amount A
//   register storno-sale|storno-buy|storno-return-sale|storno-return-buy (the same options)
//   register discount|charge --amount A
//   register text --operation OP --department N TEXT
//   register close-document|close-day [--date --time] --operator N
//   register cancel
//   interface --baud N --timeout N [--save]
//   app-settings [--company TEXT] [--director TEXT] [--simple|--full]
//
// Amounts are roubles and quantities units, as the pages take them ("1.15", "2.5"); dates
// DD.MM.YYYY and times hh:mm. A value the device cannot keep exactly is refused, never rounded.
// The archive operations cannot be undone: on a terminal they ask first; without one they need
// --yes and otherwise change nothing and exit with 2.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "testprog/CrDevice.h"

namespace cronal::cli {

// Asks `question` on the terminal and takes "да" (or "д", "yes", "y") for yes. With `yes` set it
// does not ask. Without a terminal (and without `yes`) it raises EUsageError naming the operation
// and --yes. Returns false when the answer is no.
bool Confirm(const std::string& operation, const std::string& question, bool yes, bool terminal,
             std::istream& in, std::ostream& err);

}  // namespace cronal::cli
