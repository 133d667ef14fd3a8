// "Контрольная лента": the control tape of all days, of one day or of a range of days, line by line
// into an editor with line numbers; "Прервать" ends the reading between lines and cuts the exchange
// in progress. The reading runs on a worker; meanwhile the tree stays on this page.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "testprog/ui/AppPage.h"

class QLabel;
class QLineEdit;
class QRadioButton;

namespace cronal::tst {

class TLineNumberEdit;

class TfmControlTape : public TAppPage {
    Q_OBJECT
public:
    explicit TfmControlTape(QWidget* parent = nullptr);

    TStoredControls StoredControls() override;

private:
    void Execute();
    void LastDay();
    void Save();
    void AddLine(const std::string& line);
    void ShowProgress();

    TLineNumberEdit* memTape_;
    QRadioButton* rbAllDays_;
    QRadioButton* rbOneDay_;
    QRadioButton* rbDayRange_;
    QLineEdit* edtDayNumber_;
    QLineEdit* edtFirstDay_;
    QLineEdit* edtLastDay_;
    QPushButton* btnExecute_;
    QPushButton* btnStop_;
    QPushButton* btnLastDay_;
    QLabel* lblLines_;
    QLabel* lblTime_;
    std::chrono::steady_clock::time_point start_;
};

// Writes the lines of a text area to a file (UTF-8, one line each), asking for the name with the
// given default extension; shared by the control-tape and the document pages.
void SaveLinesToFile(TAppPage* page, const QString& text, const QString& defaultSuffix);

}  // namespace cronal::tst
