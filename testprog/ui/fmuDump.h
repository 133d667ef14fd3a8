// "Чтение дампа": reads a dump of the chosen kind from the device on the operation thread, shows
// its progress on a 500 ms timer, and saves it into a signed dump file. A dump read but not saved
// is not thrown away without asking: neither by a new reading nor by closing the program.
#pragma once

#include <memory>

#include "testprog/ui/AppPage.h"

class QLineEdit;
class QRadioButton;
class QTimer;

namespace cronal::tst {

class TLoadDumpOperation;
class TStatusGroup;

class TfmDump : public TAppPage {
    Q_OBJECT
public:
    explicit TfmDump(QWidget* parent = nullptr);

    TStoredControls StoredControls() override;
    bool JobRunning() const override { return reading_; }
    bool LocksTree() const override { return false; }
    void StopJobs() override;
    bool CanClose() override;

    // A dump was read and has not been saved since.
    bool HasUnsavedDump() const;

private:
    void Read();
    void Finish();
    void Save();
    void RefreshStatus();
    void UpdateButtons();

    QRadioButton* rbKorDump_;
    QRadioButton* rbFragment_;
    QRadioButton* rbFull_;
    QLineEdit* edtPage1_;
    QLineEdit* edtPage2_;
    TStatusGroup* status_;
    QPushButton* btnRead_;
    QPushButton* btnStop_;
    QPushButton* btnSave_;
    QTimer* timer_;
    std::shared_ptr<TLoadDumpOperation> operation_;
    bool reading_ = false;
    bool saved_ = false;
};

}  // namespace cronal::tst
