// The choices of a report listing that both report pages offer: the group "Тип отчета" and, beside
// it, the group "Номера смен" or, for documents by KPK number, "Номера документов" in its place.
#pragma once

#include <QWidget>

#include <functional>

#include "testprog/dump/DumpReportInterface.h"
#include "testprog/ui/FormStorage.h"

class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace cronal::tst {

class TReportChoice : public QWidget {
    Q_OBJECT
public:
    // The labels of the two KPK number fields differ between the pages.
    TReportChoice(const QString& firstMacLabel, const QString& lastMacLabel, QWidget* parent);

    // The chosen report; EConvertError (naming the field) for a number field that is not a number.
    // UseRange from "Выбранные смены" / "Выбранные документы" of the group shown.
    TDumpReportParams Params() const;
    // The fields' values kept between runs.
    TStoredControls StoredControls();

    void SetDays(int32_t first, int32_t last);
    void SetMacNumbers(int32_t first, int32_t last);

    // "Прочитать номера смен" (days) or "Прочитать номера КПК": the device work that reads the
    // first and last numbers, for the page's worker, and what puts them in the fields afterwards,
    // on the GUI thread.
    struct TNumbersRead {
        std::function<void()> Work;
        std::function<void()> Done;
    };
    TNumbersRead ReadNumbers(bool days);

    QPushButton* btnReadDays;  // "Прочитать номера смен"
    QPushButton* btnReadMacs;  // "Прочитать номера КПК"

private:
    void KindChanged();

    QRadioButton* rbControlTape_;
    QRadioButton* rbDayClosings_;
    QRadioButton* rbTotals_;
    QRadioButton* rbDocuments_;
    QGroupBox* gbDays_;
    QRadioButton* rbAllDays_;
    QRadioButton* rbSelectedDays_;
    QLineEdit* edtFirstDay_;
    QLineEdit* edtLastDay_;
    QGroupBox* gbDocs_;
    QRadioButton* rbAllDocs_;
    QRadioButton* rbSelectedDocs_;
    QLineEdit* edtFirstMac_;
    QLineEdit* edtLastMac_;
    QString firstMacLabel_, lastMacLabel_;
};

}  // namespace cronal::tst
