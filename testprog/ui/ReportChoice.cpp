/*
 * Builds the report choice: a group of four report kinds and, beside it, either a day-number group
 * or a document-number group. Only one of the two number groups is shown, depending on whether the
 * document kind is checked. Params reads the checked kind and the visible group's numbers into
 * TDumpReportParams. StoredControls lists the controls for form storage. ReadNumbers gives two
 * callbacks: one asks the device for the first and last numbers, and the other puts them into the
 * fields.
 */
#include "testprog/ui/ReportChoice.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

#include <climits>
#include <memory>

#include "testprog/GlobalDevice.h"
#include "testprog/ui/PageLayout.h"
#include "testprog/ui/PageValues.h"

namespace cronal::tst {

namespace {

QRadioButton* MakeRadio(const QString& text, const char* name, QWidget* parent) {
    auto* button = new QRadioButton(text, parent);
    button->setObjectName(name);
    return button;
}

// One number group: "all" or "selected", the two numbers and the button that reads them.
QGroupBox* NumberGroup(const QString& title, const char* name, QRadioButton* all, QRadioButton* selected,
                       const QString& firstLabel, QLineEdit* first, const QString& lastLabel, QLineEdit* last,
                       QPushButton* read, QWidget* parent) {
    auto* group = new QGroupBox(title, parent);
    group->setObjectName(name);
    // The button group makes all and selected exclusive of each other.
    auto* choice = new QButtonGroup(group);
    choice->addButton(all);
    choice->addButton(selected);
    all->setChecked(true);
    auto* fields = new QFormLayout;
    for (QLineEdit* e : {first, last}) e->setMaximumWidth(100);
    fields->addRow(firstLabel, first);
    fields->addRow(lastLabel, last);
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(all);
    layout->addWidget(selected);
    layout->addLayout(fields);
    // Adding the widgets to the group's layout reparents the ones made with parent this into the
    // group.
    layout->addWidget(read, 0, Qt::AlignLeft);
    layout->addStretch();
    return group;
}

}  // namespace

TReportChoice::TReportChoice(const QString& firstMacLabel, const QString& lastMacLabel, QWidget* parent)
    : QWidget(parent), firstMacLabel_(firstMacLabel), lastMacLabel_(lastMacLabel) {
    auto* gbKind = new QGroupBox("Тип отчета", this);
    gbKind->setObjectName("gbReportKind");
    rbControlTape_ = MakeRadio("Контрольная лента", "rbControlTape", gbKind);
    rbDayClosings_ = MakeRadio("Итоги смен", "rbDayClosings", gbKind);
    rbTotals_ = MakeRadio("Общий итог", "rbTotals", gbKind);
    rbDocuments_ = MakeRadio("Документы по номеру КПК", "rbDocuments", gbKind);
    // The control tape is checked at first, and Params also falls back to it.
    rbControlTape_->setChecked(true);
    auto* kindLayout = new QVBoxLayout(gbKind);
    for (QRadioButton* b : {rbControlTape_, rbDayClosings_, rbTotals_, rbDocuments_}) {
        kindLayout->addWidget(b);
        // toggled fires for both the button losing the check and the one gaining it, so
        // KindChanged runs twice per change; since it only sets visibility, the second run changes
        // nothing.
        connect(b, &QRadioButton::toggled, this, [this] { KindChanged(); });
    }
    kindLayout->addStretch();

    rbAllDays_ = MakeRadio("Все смены", "rbAllDays", this);
    rbSelectedDays_ = MakeRadio("Выбранные смены", "rbSelectedDays", this);
    edtFirstDay_ = MakeEdit("0", "edtFirstDay", this);
    edtLastDay_ = MakeEdit("9999", "edtLastDay", this);
    btnReadDays = MakeButton("Прочитать номера смен", "btnReadDays", this);
    gbDays_ = NumberGroup("Номера смен", "gbDays", rbAllDays_, rbSelectedDays_, "Начальная смена:", edtFirstDay_,
                          "Конечная смена:", edtLastDay_, btnReadDays, this);

    rbAllDocs_ = MakeRadio("Все документы", "rbAllDocs", this);
    rbSelectedDocs_ = MakeRadio("Выбранные документы", "rbSelectedDocs", this);
    edtFirstMac_ = MakeEdit("0", "edtFirstMac", this);
    edtLastMac_ = MakeEdit("9999", "edtLastMac", this);
    btnReadMacs = MakeButton("Прочитать номера КПК", "btnReadMacs", this);
    gbDocs_ = NumberGroup("Номера документов", "gbDocs", rbAllDocs_, rbSelectedDocs_, firstMacLabel, edtFirstMac_,
                          lastMacLabel, edtLastMac_, btnReadMacs, this);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(gbKind, 1);
    layout->addWidget(gbDays_, 1);
    layout->addWidget(gbDocs_, 1);
    // The first check was made before the connections, so the groups' visibility is set here.
    KindChanged();
}

void TReportChoice::KindChanged() {
    bool documents = rbDocuments_->isChecked();
    gbDocs_->setVisible(documents);
    gbDays_->setVisible(!documents);
}

TDumpReportParams TReportChoice::Params() const {
    TDumpReportParams p;
    // The other three kinds are tested in turn, so the control tape is the result when none of
    // them is checked.
    if (rbDayClosings_->isChecked()) p.ReportKind = rkDayClosings;
    else if (rbTotals_->isChecked()) p.ReportKind = rkTotals;
    else if (rbDocuments_->isChecked()) p.ReportKind = rkDocuments;
    else p.ReportKind = rkControlTape;
    // Only the visible group's fields are parsed, so a bad text in the hidden group raises
    // nothing; the fields are parsed even when "all" is chosen.
    if (p.ReportKind == rkDocuments) {
        p.UseRange = rbSelectedDocs_->isChecked();
        // The range 0..INT32_MAX makes the cast to int32_t lossless. The message names the field
        // by its label, without the trailing colon.
        p.First = static_cast<int32_t>(ParseInteger(firstMacLabel_, edtFirstMac_->text(), 0, INT32_MAX));
        p.Last = static_cast<int32_t>(ParseInteger(lastMacLabel_, edtLastMac_->text(), 0, INT32_MAX));
    } else {
        p.UseRange = rbSelectedDays_->isChecked();
        p.First = static_cast<int32_t>(ParseInteger("Начальная смена", edtFirstDay_->text(), 0, INT32_MAX));
        p.Last = static_cast<int32_t>(ParseInteger("Конечная смена", edtLastDay_->text(), 0, INT32_MAX));
    }
    return p;
}

TStoredControls TReportChoice::StoredControls() {
    // These keys are the names under which RestoreControls finds each control, so renaming one
    // loses its stored value.
    return {{"ControlTape", rbControlTape_}, {"DayClosings", rbDayClosings_}, {"Totals", rbTotals_},
            {"Documents", rbDocuments_},     {"AllDays", rbAllDays_},         {"SelectedDays", rbSelectedDays_},
            {"FirstDay", edtFirstDay_},      {"LastDay", edtLastDay_},        {"AllDocs", rbAllDocs_},
            {"SelectedDocs", rbSelectedDocs_}, {"FirstMac", edtFirstMac_},    {"LastMac", edtLastMac_}};
}

void TReportChoice::SetDays(int32_t first, int32_t last) {
    edtFirstDay_->setText(QString::number(first));
    edtLastDay_->setText(QString::number(last));
}

void TReportChoice::SetMacNumbers(int32_t first, int32_t last) {
    edtFirstMac_->setText(QString::number(first));
    edtLastMac_->setText(QString::number(last));
}

TReportChoice::TNumbersRead TReportChoice::ReadNumbers(bool days) {
    // The pair is shared by both callbacks: the first fills it from the device, and the second
    // copies it into the fields. Holding it through a shared_ptr keeps it alive for as long as
    // either callback exists.
    auto numbers = std::make_shared<std::pair<int32_t, int32_t>>();
    return {[days, numbers] {
                ICrDevicePtr device = Device();
                if (days) *numbers = {device->FirstDayNumber(), device->LastDayNumber()};
                else *numbers = {device->FirstMacNumber(), device->LastMacNumber()};
            },
            [this, days, numbers] {
                if (days) SetDays(numbers->first, numbers->second);
                else SetMacNumbers(numbers->first, numbers->second);
            }};
}

}  // namespace cronal::tst
