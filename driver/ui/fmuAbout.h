// The about box "О программе": the title label in bold navy Arial, the list of version lines and
// an OK button; modal, centred on its owner.
#pragma once

#include <QDialog>
#include <QString>

namespace cronal {

class TfmAbout : public QDialog {
    Q_OBJECT

public:
    TfmAbout(const QString& title, const QString& versionLine, QWidget* owner = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace cronal
