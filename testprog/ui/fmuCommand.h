// The console page of one catalogue command: its parameters in an editable grid, the command run on
// the page's own runner once or in a loop, the outcome in the "Результат" row (green after a
// success, red after a failure or an error, never a message box), the decoded outputs, and the
// report of the run as rich text that can be printed.
#pragma once

#include <QColor>
#include <QTimer>

#include <chrono>
#include <functional>

#include "testprog/console/CommandRunner.h"
#include "testprog/console/CrCommand.h"
#include "testprog/ReportDocument.h"
#include "testprog/ui/AppPage.h"

class QCheckBox;
class QLabel;
class QPrinter;
class QTableWidget;
class QTabWidget;
class QTextDocument;
class QTextEdit;

namespace cronal::tst {

// The key of a separator row of the grid: the marker followed by the caption.
inline const char SeparatorMarker[] = "|;separator;|";

// Renders a report as rich text: per-paragraph fonts, first-line indent, indent and tab stops.
void RenderReport(const TReportDocument& report, QTextDocument& document);

class TfmCommand : public TAppPage {
    Q_OBJECT
public:
    TfmCommand(TCrCommand& command, QWidget* parent = nullptr);
    ~TfmCommand() override;

    TCrCommand& Command() const { return command_; }

    // One storage group per page: the check boxes persist per command.
    QString FormName() const override;
    TStoredControls StoredControls() override;
    void Activate() override;
    bool JobRunning() const override { return running_; }
    bool LocksTree() const override { return false; }
    void StopJobs() override;

    // Asks for the printer of "Распечатать" (the print dialog); false when the user cancelled.
    // Replaceable, so that tests print to a file.
    static std::function<bool(QWidget* parent, QPrinter& printer)> ChoosePrinter;

private:
    void FillGrid();
    int AddRow(const QString& key, const QString& name, const QString& value, bool editable);
    int FindRow(const QString& key) const;
    void Execute();
    void Stop();
    void RunDone();
    void ShowProgress();
    void Print();

    TCrCommand& command_;
    TCommandRunner runner_;
    QTableWidget* grid_;
    QTabWidget* tabs_;
    QTextEdit* memReport_;
    QCheckBox* chbRepeat_;
    QCheckBox* chbBreakOnError_;
    QPushButton* btnExecute_;
    QPushButton* btnStop_;
    QPushButton* btnPrint_;
    QLabel* lblCount_;
    QLabel* lblTime_;
    QTimer timer_;
    QColor resultColor_;
    bool running_ = false;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace cronal::tst
