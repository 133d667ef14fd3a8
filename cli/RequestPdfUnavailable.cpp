// A build without Qt cannot paint the printed request.
#include <stdexcept>

#include "cli/CliCommands.h"

namespace cronal::cli {

bool RequestPdfAvailable() { return false; }

void WriteRequestPdfFile(const std::string&, const tst::TReplaceRequest&, const std::string&) {
    throw EUsageError("Запись заявки в PDF недоступна: программа собрана без Qt (CRONAL_GUI=OFF)");
}

}  // namespace cronal::cli
