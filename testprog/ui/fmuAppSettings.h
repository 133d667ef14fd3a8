// "Параметры": the program's own settings, the organisation (its name and head, for the reports)
// and the interface (simple, or full with the archive page and every console command).
#pragma once

#include <QDialog>

#include "testprog/AppSettings.h"

class QLineEdit;
class QRadioButton;

namespace cronal::tst {

class TfmAppSettings : public QDialog {
    Q_OBJECT
public:
    TfmAppSettings(TAppSettings& settings, QWidget* parent = nullptr);

private:
    void Accept();
    void SetDefaults();

    TAppSettings& settings_;
    QLineEdit* edtCompanyName_;
    QLineEdit* edtDirectorName_;
    QRadioButton* rbSimple_;
    QRadioButton* rbFull_;
};

// Shows the dialog over the parent; true when it was confirmed (the settings are then saved).
bool EditSettings(TAppSettings& settings, QWidget* parent);

}  // namespace cronal::tst
