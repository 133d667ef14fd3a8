#include "testprog/ui/fmuDumpReport.h"

#include "testprog/ui/PageLayout.h"

namespace cronal::tst {

TfmDumpReport::TfmDumpReport(QWidget* parent) : TAppPage("Отчет по дампу", parent) { FillPlaceholder(this, Caption()); }

}  // namespace cronal::tst
