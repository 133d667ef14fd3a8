#include "testprog/ui/fmuDump.h"

#include "testprog/ui/PageLayout.h"

namespace cronal::tst {

TfmDump::TfmDump(QWidget* parent) : TAppPage("Чтение дампа", parent) { FillPlaceholder(this, Caption()); }

}  // namespace cronal::tst
