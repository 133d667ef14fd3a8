#include "testprog/ui/fmuDeviceTest.h"

#include "testprog/ui/PageLayout.h"

namespace cronal::tst {

TfmDeviceTest::TfmDeviceTest(QWidget* parent) : TAppPage("Проверка ЭКЛЗ", parent) { FillPlaceholder(this, Caption()); }

}  // namespace cronal::tst
