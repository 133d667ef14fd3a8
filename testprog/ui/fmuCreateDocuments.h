// "Создание документов": the document generator (placeholder).
#pragma once

#include "testprog/ui/AppPage.h"

namespace cronal::tst {

class TfmCreateDocuments : public TAppPage {
    Q_OBJECT
public:
    explicit TfmCreateDocuments(QWidget* parent = nullptr);
};

}  // namespace cronal::tst
