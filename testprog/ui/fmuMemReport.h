// "Отчет по ЭКЛЗ": report listings from a freshly read data dump (placeholder).
#pragma once

#include "testprog/ui/AppPage.h"

namespace cronal::tst {

class TfmMemReport : public TAppPage {
    Q_OBJECT
public:
    explicit TfmMemReport(QWidget* parent = nullptr);
};

}  // namespace cronal::tst
