// "Чтение дампа": reading the device's memory dump into a signed dump file (placeholder).
#pragma once

#include "testprog/ui/AppPage.h"

namespace cronal::tst {

class TfmDump : public TAppPage {
    Q_OBJECT
public:
    explicit TfmDump(QWidget* parent = nullptr);
};

}  // namespace cronal::tst
