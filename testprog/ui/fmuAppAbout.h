// "О программе": the program's title and version.
#pragma once

#include <QDialog>

namespace cronal::tst {

class TfmAppAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfmAppAbout(QWidget* parent = nullptr);
};

}  // namespace cronal::tst
