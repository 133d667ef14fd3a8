// "Проверка ЭКЛЗ": the one-button check of the device with its report, and the replacement request
// made from the last report ("Заявка...").
#pragma once

#include "testprog/HealthReport.h"
#include "testprog/ui/AppPage.h"

class QCheckBox;
class QTextEdit;

namespace cronal::tst {

class TfmRequestData;
class TfmRequestView;

class TfmDeviceTest : public TAppPage {
    Q_OBJECT
public:
    explicit TfmDeviceTest(QWidget* parent = nullptr);
    ~TfmDeviceTest() override;

    TStoredControls StoredControls() override;

    // "Выполнить": runs the check (asking first when the active test is on) and shows its report.
    void btnCheckClick();
    // "Заявка...": the request from the last report, completed in the request dialog.
    void btnReportClick();

    const TKorHealthReport& Report() const { return report_; }
    TfmRequestData* RequestDialog() const { return fmRequestData_; }
    TfmRequestView* RequestView() const { return fmRequestView_; }

private:
    QTextEdit* reInfo_;
    QCheckBox* chbActiveTest_;
    TKorHealthReport report_;
    TfmRequestView* fmRequestView_;
    TfmRequestData* fmRequestData_;
};

}  // namespace cronal::tst
