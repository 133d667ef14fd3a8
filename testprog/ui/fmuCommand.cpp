#include "testprog/ui/fmuCommand.h"

#include "testprog/ui/PageLayout.h"

namespace cronal::tst {

TfmCommand::TfmCommand(TCrCommand& command, QWidget* parent)
    : TAppPage(QString::fromStdString(command.GetCaption()), parent), command_(command) {
    FillPlaceholder(this, Caption());
}

}  // namespace cronal::tst
