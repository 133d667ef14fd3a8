/*
 * Builds the device check page: a read-only report view, the active-test switch, two buttons, and
 * a request view with its dialog kept for the page's lifetime. "Выполнить" runs the check through
 * RunAction. The first lambda reads the health report, builds its document and appends the
 * connection lines. The second lambda stores the report, shows the document, and only then raises
 * any connection error. "Заявка..." builds a replacement request from the stored report and lends
 * it to the dialog only while the dialog is open.
 */
#include "testprog/ui/fmuDeviceTest.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QTextEdit>
#include <QVBoxLayout>

#include <memory>

#include "common/DateUtils.h"
#include "testprog/AppInfo.h"
#include "testprog/AppSettings.h"
#include "testprog/GlobalDevice.h"
#include "testprog/ReplaceRequest.h"
#include "testprog/ui/PageLayout.h"
#include "testprog/ui/ReportView.h"
#include "testprog/ui/UserDialogs.h"
#include "testprog/ui/fmuRequestData.h"
#include "testprog/ui/fmuRequestView.h"

namespace cronal::tst {

namespace {

const char kActiveTestQuestion[] =
    "Активный тест оформит в ЭКЛЗ документ продажи на нулевую сумму; документ останется в архиве ЭКЛЗ.\n"
    "Выполнить активный тест?";

// What a check leaves for the page: the report, its document, and an error of the closing lines.
struct TCheckResult {
    TKorHealthReport Report;
    TReportDocument Document;
    // Kept here rather than thrown from the first lambda, so that the report and its document
    // still reach the page when only the connection lines fail.
    std::exception_ptr ConnectionError;
};

}  // namespace

TfmDeviceTest::TfmDeviceTest(QWidget* parent) : TAppPage("Проверка ЭКЛЗ", parent) {
    reInfo_ = new QTextEdit(this);
    reInfo_->setObjectName("reInfo");
    reInfo_->setReadOnly(true);
    reInfo_->setLineWrapMode(QTextEdit::NoWrap);
    reInfo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    chbActiveTest_ = new QCheckBox("Активный тест", this);
    chbActiveTest_->setObjectName("chbActiveTest");
    QPushButton* btnCheck = MakeButton("Выполнить", "btnCheck", this);
    QPushButton* btnReport = MakeButton("Заявка...", "btnReport", this);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(btnCheck);
    buttons->addWidget(btnReport);
    buttons->addWidget(chbActiveTest_);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(reInfo_, 1);
    layout->addLayout(buttons);

    fmRequestView_ = new TfmRequestView(this);
    fmRequestData_ = new TfmRequestData(fmRequestView_, this);

    connect(btnCheck, &QPushButton::clicked, this, [this] { btnCheckClick(); });
    connect(btnReport, &QPushButton::clicked, this, [this] { btnReportClick(); });
}

TfmDeviceTest::~TfmDeviceTest() = default;

TStoredControls TfmDeviceTest::StoredControls() { return {{"ActiveTest", chbActiveTest_}}; }

void TfmDeviceTest::btnCheckClick() {
    bool activeTest = chbActiveTest_->isChecked();
    // The active test registers a real document in the device: only when the user agrees.
    if (activeTest && !TUserDialogs::Confirm(this, kActiveTestQuestion)) return;
    // One result is shared by both lambdas through their copies of this pointer: the first fills
    // it, the second reads it.
    auto result = std::make_shared<TCheckResult>();
    // The caption is taken here, before the work, so the first lambda needs nothing from the page.
    std::string caption = MainCaption();
    RunAction(
        [result, activeTest, caption] {
            ICrDevicePtr device = Device();
            // An exception from reading or building the report is not caught here, unlike the
            // connection lines below, so nothing of this check is shown.
            ReadHealthReport(*device, activeTest, result->Report);
            BuildHealthReport(result->Report, result->Document);
            try {
                AddConnectionReport(*device, caption, result->Document);
            } catch (...) {
                result->ConnectionError = std::current_exception();
            }
        },
        [this, result] {
            report_ = result->Report;
            // Painting is off while the document is written in, so the view repaints once at the
            // end instead of once per addition.
            reInfo_->setUpdatesEnabled(false);
            ShowReportDocument(*reInfo_, result->Document);
            reInfo_->setUpdatesEnabled(true);
            reInfo_->moveCursor(QTextCursor::Start);
            // The error is rethrown only after the report is on screen, so the user sees both the
            // report and the error.
            if (result->ConnectionError) std::rethrow_exception(result->ConnectionError);
        });
}

void TfmDeviceTest::btnReportClick() {
    // Built from the report of the last check; before any check this is the report as
    // default-constructed.
    TReplaceRequest request = TReplaceRequest::FromReport(report_, Settings(), TDateTime::Now());
    fmRequestData_->SetRequest(&request);
    fmRequestData_->exec();
    // The dialog was given the address of a local; it is cleared after exec returns so that the
    // dialog keeps no pointer to it once this method ends.
    fmRequestData_->SetRequest(nullptr);
}

}  // namespace cronal::tst
