// The printed request as a PDF file, through the same painter as the desktop program's print.
// Qt's GUI module needs an application object for its fonts; the offscreen platform is used, so
// that a machine without a display can write the file.
#include <QGuiApplication>
#include <QString>

#include <memory>

#include "cli/CliCommands.h"
#include "testprog/print/RequestForm.h"

namespace cronal::cli {

bool RequestPdfAvailable() { return true; }

void WriteRequestPdfFile(const std::string& fileName, const tst::TReplaceRequest& request,
                         const std::string& signature) {
    std::unique_ptr<QGuiApplication> app;
    if (!QGuiApplication::instance()) {
        static int argc = 3;
        static char arg0[] = "cronal", arg1[] = "-platform", arg2[] = "offscreen";
        static char* argv[] = {arg0, arg1, arg2, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    tst::WriteRequestPdf(QString::fromStdString(fileName), tst::RequestFormItems(request, signature));
}

}  // namespace cronal::cli
