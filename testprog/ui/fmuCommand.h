// The console page of one catalogue command (placeholder): its caption is the command's caption.
#pragma once

#include "testprog/console/CrCommand.h"
#include "testprog/ui/AppPage.h"

namespace cronal::tst {

class TfmCommand : public TAppPage {
    Q_OBJECT
public:
    TfmCommand(TCrCommand& command, QWidget* parent = nullptr);

    TCrCommand& Command() const { return command_; }

private:
    TCrCommand& command_;
};

}  // namespace cronal::tst
