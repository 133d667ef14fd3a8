// "Проверка ЭКЛЗ": the device check and its report, with the replacement request (placeholder).
#pragma once

#include "testprog/ui/AppPage.h"

namespace cronal::tst {

class TfmDeviceTest : public TAppPage {
    Q_OBJECT
public:
    explicit TfmDeviceTest(QWidget* parent = nullptr);
};

}  // namespace cronal::tst
