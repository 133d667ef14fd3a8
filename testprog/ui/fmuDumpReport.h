// "Отчет по дампу": report listings from a dump file (placeholder).
#pragma once

#include "testprog/ui/AppPage.h"

namespace cronal::tst {

class TfmDumpReport : public TAppPage {
    Q_OBJECT
public:
    explicit TfmDumpReport(QWidget* parent = nullptr);
};

}  // namespace cronal::tst
