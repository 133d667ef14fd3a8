#include "testprog/ui/fmuMemReport.h"

#include "testprog/ui/PageLayout.h"

namespace cronal::tst {

TfmMemReport::TfmMemReport(QWidget* parent) : TAppPage("Отчет по ЭКЛЗ", parent) { FillPlaceholder(this, Caption()); }

}  // namespace cronal::tst
