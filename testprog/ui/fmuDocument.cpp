/*
 * Builds the page that reads one document by its KPK number: a number field, four buttons and a
 * read-only monospace view. Reading runs as a job: the worker calls ReadDocument and passes each
 * line through thread.Synchronize, which appends it to the view. The job's Cancel action shares a
 * stop flag with the worker and also cuts the device exchange. "Прервать" calls CancelJob; it is
 * enabled after the job starts and disabled on click and in Finally. "Последний КПК" reads status
 * 1 and puts its KPK number into the field.
 */
#include "testprog/ui/fmuDocument.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <atomic>
#include <climits>

#include "testprog/GlobalDevice.h"
#include "testprog/console/ControlTapeReader.h"
#include "testprog/ui/PageLayout.h"
#include "testprog/ui/PageValues.h"
#include "testprog/ui/fmuControlTape.h"

namespace cronal::tst {

TfmDocument::TfmDocument(QWidget* parent) : TAppPage("Документ по номеру КПК", parent) {
    memDocument_ = new QPlainTextEdit(this);
    memDocument_->setObjectName("memDocument");
    memDocument_->setReadOnly(true);
    memDocument_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memDocument_->setFont(CourierFont(13));
    edtMacNumber_ = MakeEdit("1", "edtMacNumber", this);
    edtMacNumber_->setMaximumWidth(120);
    QPushButton* btnRead = MakeButton("Прочитать документ", "btnReadDocument", this);
    QPushButton* btnLastMac = MakeButton("Последний КПК", "btnLastMac", this);
    btnStop_ = MakeButton("Прервать", "btnStop", this);
    btnStop_->setEnabled(false);
    QPushButton* btnSave = MakeButton("Сохранить...", "btnSave", this);

    auto* fields = new QFormLayout;
    fields->addRow("Номер КПК:", edtMacNumber_);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btnRead, btnLastMac, btnStop_, btnSave}) buttons->addWidget(b);
    buttons->addStretch();
    auto* top = new QHBoxLayout;
    top->addLayout(fields);
    top->addSpacing(12);
    top->addLayout(buttons, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(memDocument_, 1);

    connect(btnRead, &QPushButton::clicked, this, [this] { ReadDocumentLines(); });
    connect(btnLastMac, &QPushButton::clicked, this, [this] { LastMac(); });
    connect(btnStop_, &QPushButton::clicked, this, [this] {
        btnStop_->setEnabled(false);
        CancelJob();
    });
    connect(btnSave, &QPushButton::clicked, this, [this] { SaveLinesToFile(this, memDocument_->toPlainText(), "txt"); });
}

TStoredControls TfmDocument::StoredControls() { return {{"MacNumber", edtMacNumber_}}; }

void TfmDocument::ReadDocumentLines() {
    int32_t mac = 0;
    try {
        // The range 0..INT32_MAX makes the cast exact; text such as "abc" or "-1" shows an error,
        // and then the view is not cleared and no job starts.
        mac = static_cast<int32_t>(ParseInteger("Номер КПК", edtMacNumber_->text(), 0, INT32_MAX));
    } catch (...) {
        ShowError(std::current_exception());
        return;
    }
    // Shared by Work and Cancel, so one flag is set by the cancel and seen by the reading; the
    // pointer keeps it alive after this method returns.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    TJob job;
    job.Work = [this, mac, stop](TNotifyThread& thread) {
        ReadDocument(*Device(), mac,
                     [this, &thread](const std::string& line) {
                         // line is copied into the inner lambda, so the text appended does not
                         // depend on the lifetime of the callback's argument.
                         thread.Synchronize([this, line] { memDocument_->appendPlainText(CrLfText(line)); });
                     },
                     *stop);
    };
    job.Cancel = [stop] {
        *stop = true;
        // The flag alone would be seen only between lines; CancelIO also ends an exchange that is
        // waiting on the device.
        Device()->CancelIO();
    };
    job.Finally = [this] { btnStop_->setEnabled(false); };
    // Cleared before the start, so the view holds only the lines of this document.
    memDocument_->clear();
    StartJob(std::move(job));  // the button frame disables the buttons, then "Прервать" is enabled
    btnStop_->setEnabled(true);
    btnStop_->setFocus();
}

void TfmDocument::LastMac() {
    auto status = std::make_shared<TCrStatus1>();
    auto code = std::make_shared<int32_t>(0);
    RunAction([status, code] { *code = Device()->ReadStatus1(*status); },
              [this, status, code] {
                  // A nonzero code means status 1 was not read, and then the field keeps its
                  // number.
                  if (*code == 0) edtMacNumber_->setText(QString::number(status->MacNumber));
              });
}

}  // namespace cronal::tst
