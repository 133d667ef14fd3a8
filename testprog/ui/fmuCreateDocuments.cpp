#include "testprog/ui/fmuCreateDocuments.h"

#include "testprog/ui/PageLayout.h"

namespace cronal::tst {

TfmCreateDocuments::TfmCreateDocuments(QWidget* parent) : TAppPage("Создание документов", parent) { FillPlaceholder(this, Caption()); }

}  // namespace cronal::tst
