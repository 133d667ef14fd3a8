/*
 * Builds the dump reading page: dump kind buttons, two page fields used only for a fragment, a
 * status group, and Read, Stop and Save buttons. Read checks the parameters and asks before
 * dropping an unsaved dump. It then starts a TLoadDumpOperation through the shared TDumpReading
 * instance, which calls Finish when the reading ends. Between the two, a 500 ms timer refreshes
 * the status group. reading_ marks this page's own run, operation_ holds the last started
 * operation with its dump, and saved_ tells whether that dump was written afterwards.
 */
#include "testprog/ui/fmuDump.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>

#include "common/Errors.h"
#include "common/Format.h"

#include "testprog/dump/DumpManager.h"
#include "testprog/ui/DumpDialogs.h"
#include "testprog/ui/DumpReading.h"
#include "testprog/ui/PageLayout.h"
#include "testprog/ui/PageValues.h"
#include "testprog/ui/UserDialogs.h"

namespace cronal::tst {

namespace {

// One text is used for both questions: before a new reading and before closing.
const char* const UnsavedDumpText = "Прочитанный дамп не сохранен.";

}  // namespace

TfmDump::TfmDump(QWidget* parent) : TAppPage("Чтение дампа", parent) {
    auto* gbParams = new QGroupBox("Параметры", this);
    gbParams->setObjectName("gbParams");
    rbKorDump_ = new QRadioButton("Только данные", gbParams);
    rbKorDump_->setObjectName("rbKorDump");
    rbFragment_ = new QRadioButton("Неполный", gbParams);
    rbFragment_->setObjectName("rbFragment");
    rbFull_ = new QRadioButton("Полный", gbParams);
    rbFull_->setObjectName("rbFull");
    rbKorDump_->setChecked(true);
    auto* kinds = new QButtonGroup(gbParams);
    for (QRadioButton* b : {rbKorDump_, rbFragment_, rbFull_}) kinds->addButton(b);
    edtPage1_ = MakeEdit("0", "edtPage1", gbParams);
    edtPage2_ = MakeEdit("0", "edtPage2", gbParams);
    for (QLineEdit* e : {edtPage1_, edtPage2_}) e->setMaximumWidth(100);
    auto* params = new QGridLayout(gbParams);
    params->addWidget(new QLabel("Тип дампа:", gbParams), 0, 0);
    params->addWidget(rbKorDump_, 0, 1);
    params->addWidget(rbFragment_, 1, 1);
    params->addWidget(rbFull_, 2, 1);
    params->addWidget(new QLabel("Страница 1:", gbParams), 0, 2);
    params->addWidget(edtPage1_, 0, 3);
    params->addWidget(new QLabel("Страница 2:", gbParams), 1, 2);
    params->addWidget(edtPage2_, 1, 3);
    params->setColumnStretch(4, 1);
    params->setColumnMinimumWidth(2, 100);

    status_ = new TStatusGroup(true, this);

    btnRead_ = MakeButton("Прочитать", "btnRead", this);
    btnRead_->setToolTip("Прочитать дамп");
    btnStop_ = MakeButton("Прервать", "btnStop", this);
    btnSave_ = MakeButton("Сохранить", "btnSave", this);
    btnStop_->setEnabled(false);
    btnSave_->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {btnRead_, btnStop_, btnSave_}) buttons->addWidget(b);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(gbParams);
    layout->addWidget(status_);
    layout->addStretch();
    layout->addLayout(buttons);

    timer_ = new QTimer(this);
    timer_->setInterval(500);
    connect(timer_, &QTimer::timeout, this, [this] { RefreshStatus(); });

    // The page numbers count only for a fragment.
    auto kindChanged = [this] {
        edtPage1_->setEnabled(rbFragment_->isChecked());
        edtPage2_->setEnabled(rbFragment_->isChecked());
    };
    for (QRadioButton* b : {rbKorDump_, rbFragment_, rbFull_}) connect(b, &QRadioButton::toggled, this, kindChanged);
    // Run once here so the page fields start in the state of the checked button: with "Только
    // данные", both are disabled.
    kindChanged();

    connect(btnRead_, &QPushButton::clicked, this, [this] { Read(); });
    connect(btnStop_, &QPushButton::clicked, this, [this] {
        // Disabled at once, so a second click does not send another stop; Finish keeps it
        // disabled.
        btnStop_->setEnabled(false);
        TDumpReading::Instance().Stop();
    });
    connect(btnSave_, &QPushButton::clicked, this, [this] { Save(); });
    // Another page's reading: no second one from here meanwhile.
    connect(&TDumpReading::Instance(), &TDumpReading::BusyChanged, this, [this] { UpdateButtons(); });
}

TStoredControls TfmDump::StoredControls() {
    return {{"KorDump", rbKorDump_}, {"Fragment", rbFragment_}, {"Full", rbFull_},
            {"Page1", edtPage1_},    {"Page2", edtPage2_}};
}

// For example, after a stopped reading that has no dump, this is false and nothing is asked.
bool TfmDump::HasUnsavedDump() const { return operation_ && !saved_ && operation_->HasDump(); }

void TfmDump::UpdateButtons() {
    if (reading_) return;  // the reading's own buttons
    // Read is allowed only while TDumpReading has no reading, whichever page started it.
    btnRead_->setEnabled(!TDumpReading::Instance().Busy());
}

void TfmDump::Read() {
    TDumpReadParams params;
    // "Только данные" keeps the kind that TDumpReadParams starts with; a fragment is 2, a full
    // dump is 1.
    if (rbFragment_->isChecked()) params.DumpKind = 2;
    else if (rbFull_->isChecked()) params.DumpKind = 1;
    try {
        if (params.DumpKind == 2) {
            // The page numbers are parsed only for a fragment; for other kinds the fields are
            // ignored even if their text is wrong.
            params.Page1 = static_cast<int32_t>(ParseInteger("Страница 1", edtPage1_->text(), 0, INT32_MAX));
            params.Page2 = static_cast<int32_t>(ParseInteger("Страница 2", edtPage2_->text(), 0, INT32_MAX));
            // A reversed range would read nothing and offer an empty dump as if it had been read.
            if (params.Page2 < params.Page1)
                throw Exception(Format("Неверный диапазон страниц: %d-%d (страница 1 больше страницы 2)",
                                       params.Page1, params.Page2));
        }
        // Checked here as well as by the disabled button, since the other page's reading may have
        // begun before the button state was updated.
        if (TDumpReading::Instance().Busy()) throw Exception("Чтение дампа уже выполняется");
    } catch (...) {
        ShowError(std::current_exception());
        return;
    }
    // Asked only after the parameters pass, so a wrong field never costs the user the question.
    if (HasUnsavedDump() &&
        !TUserDialogs::Confirm(this, QString(UnsavedDumpText) + "\nПрочитать новый дамп? Прочитанный дамп будет потерян."))
        return;
    try {
        auto operation = std::make_shared<TLoadDumpOperation>(params);
        // If Start throws, operation_ and saved_ are left unchanged, so the previous dump stays
        // available and keeps its saved state.
        TDumpReading::Instance().Start(*this, operation, [this] { Finish(); });
        operation_ = operation;  // the previous dump goes with the previous operation
        saved_ = false;
    } catch (...) {
        ShowError(std::current_exception());
        return;
    }
    // Set before the buttons change, so that UpdateButtons ignores the Busy signal from this
    // reading and does not re-enable Read.
    reading_ = true;
    btnSave_->setEnabled(false);
    RefreshStatus();
    timer_->start();
    btnRead_->setEnabled(false);
    btnStop_->setEnabled(true);
    btnStop_->setFocus();
    // Tells listeners that this page's JobRunning has changed to true; Finish emits again for
    // false.
    emit JobChanged(this);
}

void TfmDump::Finish() {
    reading_ = false;
    RefreshStatus();
    timer_->stop();
    btnStop_->setEnabled(false);
    btnRead_->setEnabled(true);
    // Focus moves only when the page is shown, since the reading may end while another page is in
    // front.
    if (isVisible()) btnRead_->setFocus();
    // Save is enabled only when there is a dump; a reading stopped before any data leaves it
    // disabled.
    btnSave_->setEnabled(operation_ && operation_->HasDump());
    emit JobChanged(this);
}

void TfmDump::RefreshStatus() {
    try {
        status_->Refresh();
    } catch (...) {
        // The timer is stopped first, so a refresh that keeps failing shows one error instead of
        // one every 500 ms.
        timer_->stop();
        ShowError(std::current_exception());
    }
}

void TfmDump::Save() {
    // The button is disabled without a dump; this check also covers a call made without the
    // button.
    if (!operation_ || !operation_->HasDump()) return;
    QString fileName = TDumpDialogs::SaveFile(this, "Файлы дампов (*.dmp)", "dmp",
                                              QString::fromStdString(operation_->GetFileName()));
    // An empty name means the dialog was cancelled; saved_ stays as it was.
    if (fileName.isEmpty()) return;
    try {
        DumpManager().SaveDumpToFile(operation_->GetDump(), fileName.toStdString());
        // Set only after a successful write, so a failed save still leaves the dump counted as
        // unsaved for Read and CanClose.
        saved_ = true;
    } catch (...) {
        ShowError(std::current_exception());
    }
}

void TfmDump::StopJobs() {
    // Waits for the reading to end, so the operation does not outlive the page's stop request;
    // without a reading of this page, nothing is stopped.
    if (reading_) TDumpReading::Instance().StopAndWait();
}

bool TfmDump::CanClose() {
    if (!HasUnsavedDump()) return true;
    // Closing goes ahead only if the user agrees; without an unsaved dump, no question is asked.
    return TUserDialogs::Confirm(this, QString(UnsavedDumpText) + "\nЗакрыть программу? Прочитанный дамп будет потерян.");
}

}  // namespace cronal::tst
