/*
 * Shows one catalogue command as a grid of editable input rows and read-only output rows, runs it
 * on the page's own runner, and paints the outcome and the rich-text report once the run ends. The
 * flow is Execute, then runner_, then OnDone, then RunDone. Typed values go into the model only in
 * Execute. RunDone writes results back into the rows found by key. running_ is the shared state:
 * it keeps FillGrid from rebuilding the rows during a run. A 100 ms timer refreshes the repeat
 * count and elapsed time while running_ is set.
 */
#include "testprog/ui/fmuCommand.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTime>
#include <QVBoxLayout>

#include <memory>

#include "testprog/GlobalDevice.h"
#include "testprog/ui/PageLayout.h"
#include "testprog/ui/UserDialogs.h"

namespace cronal::tst {

namespace {

// Used both as the grid's default section size and for each row that AddRow inserts.
constexpr int RowHeight = 25;
// The name-column item carries the row's key. Parameter rows use the parameter name, the result
// row uses ResultKey, and separator rows use SeparatorMarker followed by the caption.
constexpr int KeyRole = Qt::UserRole;
constexpr int OutputRole = Qt::UserRole + 1;  // the row belongs to the outputs (or is "Результат")
// Serves both as the key and as the visible name of the result row.
const QString ResultKey = "Результат";

// Any key that begins with the marker is painted as a separator, whatever else follows it.
bool IsSeparatorKey(const QString& key) { return key.startsWith(QString::fromUtf8(SeparatorMarker)); }

// Draws the separator rows: filled with the grid's line colour, the caption in bold 10 pixels from
// the left, vertically centred.
class TGridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Reads the key from column 0 of the same row, so both cells of a spanned separator row are
    // painted the same way.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QString key = index.sibling(index.row(), 0).data(KeyRole).toString();
        if (!IsSeparatorKey(key)) return QStyledItemDelegate::paint(painter, option, index);
        // Saving and restoring the painter keeps the bold font and pen from leaking into the cells
        // painted next.
        painter->save();
        painter->fillRect(option.rect, option.palette.color(QPalette::Button));
        QFont font = option.font;
        font.setBold(true);
        painter->setFont(font);
        painter->setPen(option.palette.color(QPalette::ButtonText));
        QRect text = option.rect.adjusted(10, 0, 0, 0);
        // The caption is the key with the marker's characters cut off. The marker is 13 ASCII
        // characters, so its byte length equals its QString length.
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          key.mid(static_cast<int>(std::char_traits<char>::length(SeparatorMarker))));
        painter->restore();
    }
};

// A prefix test (rfind at position 0) sends any name that starts with "Courier" to CourierFont.
// The size and the bold flag are applied afterwards in either branch.
QFont ReportFont(const TReportFont& f) {
    QFont font = f.Name.rfind("Courier", 0) == 0 ? CourierFont(f.Size) : QFont(QString::fromStdString(f.Name), f.Size);
    font.setPointSize(f.Size);
    font.setBold(f.Bold);
    return font;
}

// Points of the report to the document's pixels.
qreal Px(int points) { return points * 96.0 / 72.0; }

}  // namespace

// Builds one text block per paragraph. The first paragraph reuses the single empty block that
// clear() leaves, so the document does not begin with a blank line.
void RenderReport(const TReportDocument& report, QTextDocument& document) {
    document.clear();
    QTextCursor cursor(&document);
    bool first = true;
    for (const TReportParagraph& p : report.Paragraphs()) {
        QTextBlockFormat block;
        // Indents and tab stops are given in points and become pixels at 96/72; an indent of 36
        // points becomes 48 px.
        block.setLeftMargin(Px(p.Indent));
        block.setTextIndent(Px(p.FirstIndent));
        QList<QTextOption::Tab> tabs;
        for (int stop : p.TabStops) tabs.append(QTextOption::Tab(Px(stop), QTextOption::LeftTab));
        block.setTabPositions(tabs);
        if (first) {
            cursor.setBlockFormat(block);
            first = false;
        } else {
            cursor.insertBlock(block);
        }
        QTextCharFormat format;
        // The block's character format takes the first run's font, or Arial 10 when there are no
        // runs. An empty paragraph therefore still gets a line height.
        format.setFont(ReportFont(p.Runs.empty() ? fonts::Arial(10) : p.Runs.front().Font));
        cursor.setBlockCharFormat(format);
        for (const TReportRun& run : p.Runs) {
            QTextCharFormat runFormat;
            runFormat.setFont(ReportFont(run.Font));
            // Each run is inserted with its own format, so fonts can change within one paragraph.
            cursor.insertText(QString::fromStdString(run.Text), runFormat);
        }
    }
}

// By default this opens a modal print dialog on the given printer and returns true only when it is
// accepted.
std::function<bool(QWidget* parent, QPrinter& printer)> TfmCommand::ChoosePrinter = [](QWidget* parent,
                                                                                      QPrinter& printer) {
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
};

TfmCommand::TfmCommand(TCrCommand& command, QWidget* parent)
    : TAppPage(QString::fromStdString(command.GetCaption()), parent), command_(command) {
    grid_ = new QTableWidget(0, 2, this);
    grid_->setObjectName("grdParams");
    grid_->setHorizontalHeaderLabels({"Параметр", "Значение"});
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setDefaultSectionSize(RowHeight);
    grid_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setColumnWidth(0, 260);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Every edit trigger is on, but only cells that AddRow marks editable (the visible inputs'
    // values) can actually be edited.
    grid_->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // The delegate is parented to the grid, which owns it.
    grid_->setItemDelegate(new TGridDelegate(grid_));

    memReport_ = new QTextEdit(this);
    memReport_->setObjectName("memReport");
    memReport_->setReadOnly(true);
    memReport_->setLineWrapMode(QTextEdit::NoWrap);
    btnPrint_ = MakeButton("Распечатать", "btnPrint", this);
    auto* resultTab = new QWidget(this);
    auto* resultLayout = new QVBoxLayout(resultTab);
    resultLayout->addWidget(memReport_, 1);
    auto* printRow = new QHBoxLayout;
    printRow->addWidget(btnPrint_);
    printRow->addStretch();
    resultLayout->addLayout(printRow);
    tabs_ = new QTabWidget(this);
    tabs_->addTab(resultTab, "Результат");

    chbRepeat_ = new QCheckBox("Выполнять команду в цикле", this);
    chbRepeat_->setObjectName("chbRepeat");
    chbBreakOnError_ = new QCheckBox("Остановка по ошибке", this);
    chbBreakOnError_->setObjectName("chbBreakOnError");
    btnExecute_ = MakeButton("Выполнить", "btnExecute", this);
    btnStop_ = MakeButton("Прервать", "btnStop", this);
    // Stop stays disabled until Execute has started a run.
    btnStop_->setEnabled(false);
    lblCount_ = new QLabel("Выполнено повторов: 0", this);
    lblCount_->setObjectName("lblCount");
    lblTime_ = new QLabel("Прошло: ", this);
    lblTime_->setObjectName("lblTime");

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(grid_);
    splitter->addWidget(tabs_);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    splitter->setChildrenCollapsible(false);

    auto* checks = new QVBoxLayout;
    checks->addWidget(chbRepeat_);
    checks->addWidget(chbBreakOnError_);
    auto* labels = new QVBoxLayout;
    labels->addWidget(lblCount_);
    labels->addWidget(lblTime_);
    auto* bottom = new QHBoxLayout;
    bottom->addLayout(checks);
    bottom->addSpacing(16);
    bottom->addLayout(labels);
    bottom->addStretch();
    bottom->addWidget(btnExecute_);
    bottom->addWidget(btnStop_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addLayout(bottom);

    // The timer is started by a successful Execute and stopped in RunDone.
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, [this] { ShowProgress(); });
    connect(btnExecute_, &QPushButton::clicked, this, [this] { Execute(); });
    connect(btnStop_, &QPushButton::clicked, this, [this] { Stop(); });
    connect(btnPrint_, &QPushButton::clicked, this, [this] { Print(); });

    runner_.OnDone = [this](TCommandRunner&, TCrCommand&) { RunDone(); };
    // Must be set before FillGrid, which colours the result value with resultColor_.
    resultColor_ = QColor(Qt::darkGreen);
    FillGrid();
}

TfmCommand::~TfmCommand() {
    // Normally the main window has stopped the run already. One still running is cancelled and
    // waited for; its completion then only touches the page's own controls, which still exist.
    blockSignals(true);
    // Because signals are blocked, the OnDone and JobChanged that a completion emits during the
    // wait reach no receiver. Stopping the timer ends the ShowProgress calls.
    timer_.stop();
    if (runner_.Running()) runner_.Cancel();
    runner_.WaitFor();
}

// The storage group is keyed by the caption, so commands that share a caption also share stored
// check boxes.
QString TfmCommand::FormName() const { return "TfmCommand." + Caption(); }

TStoredControls TfmCommand::StoredControls() {
    return {{"Repeat", chbRepeat_}, {"BreakOnError", chbBreakOnError_}};
}

// Skipped while running so that RunDone still finds its rows. FillGrid also stamps the current
// time into both parameter sets and empties the result value.
void TfmCommand::Activate() {
    // A value typed but not run is not kept: the grid shows the model's values again.
    if (!running_) FillGrid();
}

void TfmCommand::StopJobs() {
    // Cancels only a live run but always waits, so the call returns after any pending completion.
    if (runner_.Running()) runner_.Cancel();
    runner_.WaitFor();  // its completion runs meanwhile
}

// Appends a row whose name cell carries the key and can never be edited. The value cell is
// editable only when asked for. Returns the new row's index.
int TfmCommand::AddRow(const QString& key, const QString& name, const QString& value, bool editable) {
    int row = grid_->rowCount();
    grid_->insertRow(row);
    auto* nameItem = new QTableWidgetItem(name);
    nameItem->setData(KeyRole, key);
    nameItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    auto* valueItem = new QTableWidgetItem(value);
    valueItem->setFlags(editable ? (Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable)
                                 : (Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    grid_->setItem(row, 0, nameItem);
    grid_->setItem(row, 1, valueItem);
    grid_->setRowHeight(row, RowHeight);
    return row;
}

// Linear search over column 0 for the first matching key, or -1. Input rows come before output
// rows, so for an output named like an input this returns the input row.
int TfmCommand::FindRow(const QString& key) const {
    for (int row = 0; row < grid_->rowCount(); ++row)
        if (grid_->item(row, 0) && grid_->item(row, 0)->data(KeyRole).toString() == key) return row;
    return -1;
}

// Spans are cleared together with the rows. A group command gets an empty grid.
void TfmCommand::FillGrid() {
    grid_->clearSpans();
    grid_->setRowCount(0);
    if (command_.IsGroup()) return;
    TDateTime now = TDateTime::Now();
    command_.InputParams.SetDateTime(now);
    command_.OutputParams.SetDateTime(now);
    // Separator rows are neither selectable nor editable and span both columns.
    auto separator = [this](const QString& caption) {
        int row = AddRow(QString::fromUtf8(SeparatorMarker) + caption, caption, QString(), false);
        grid_->item(row, 0)->setFlags(Qt::ItemIsEnabled);
        grid_->item(row, 1)->setFlags(Qt::ItemIsEnabled);
        grid_->setSpan(row, 0, 1, 2);
    };
    // The input section appears only when at least one input is visible, and only visible inputs
    // get rows.
    if (command_.InputParams.VisibleCount() > 0) {
        separator("Входные параметры");
        for (const auto& p : command_.InputParams) {
            if (!p->Data.Visible) continue;
            QString name = QString::fromStdString(p->Data.Name);
            AddRow(name, name, QString::fromStdString(p->Data.Value), true);
        }
    }
    // The output section and the result row always appear. The result value is bold and starts
    // empty, in the colour of the last outcome.
    separator("Выходные параметры");
    int result = AddRow(ResultKey, ResultKey, QString(), false);
    grid_->item(result, 0)->setData(OutputRole, true);
    QTableWidgetItem* value = grid_->item(result, 1);
    QFont bold = grid_->font();
    bold.setBold(true);
    value->setFont(bold);
    value->setBackground(grid_->palette().color(QPalette::Base));
    value->setForeground(resultColor_);
    // Every output gets a row, visible or not, marked with OutputRole so that Execute never reads
    // it back and RunDone can find it.
    for (const auto& p : command_.OutputParams) {
        QString name = QString::fromStdString(p->Data.Name);
        int row = AddRow(name, name, QString::fromStdString(p->Data.Value), false);
        grid_->item(row, 0)->setData(OutputRole, true);
    }
}

void TfmCommand::Execute() {
    if (running_) return;
    emit OnStart(this);
    start_ = std::chrono::steady_clock::now();
    lblCount_->setText("Выполнено повторов: 0");
    // The values typed into the grid go into the model now, and only now.
    if (QWidget* editor = QApplication::focusWidget(); editor && grid_->isAncestorOf(editor))
        grid_->setFocus();  // an open editor commits its text
    for (const auto& p : command_.InputParams) {
        if (!p->Data.Visible) continue;
        int row = FindRow(QString::fromStdString(p->Data.Name));
        // A row flagged OutputRole is skipped, so a matching output row never feeds an input.
        if (row < 0 || grid_->item(row, 0)->data(OutputRole).toBool()) continue;
        p->SetValue(grid_->item(row, 1)->text().toStdString());
    }
    // When Start throws, the page stays idle and the error goes into the result row in red. OnDone
    // is emitted so that the OnStart above is still paired.
    try {
        runner_.Command = &command_;
        runner_.Device = Device();
        runner_.Repeat = chbRepeat_->isChecked();
        runner_.StopOnError = chbBreakOnError_->isChecked();
        runner_.Start();
    } catch (...) {
        // No run: the reason shows where a run's outcome shows.
        resultColor_ = QColor(Qt::red);
        int row = FindRow(ResultKey);
        if (row >= 0) {
            grid_->item(row, 1)->setText(ErrorText(std::current_exception()));
            grid_->item(row, 1)->setForeground(resultColor_);
        }
        emit OnDone(this);
        return;
    }
    // running_ is set only once Start has succeeded, and stays set until RunDone.
    running_ = true;
    emit JobChanged(this);
    btnExecute_->setEnabled(false);
    btnStop_->setEnabled(true);
    btnStop_->setFocus();
    timer_.start();
}

// Disabling Stop prevents a second cancel. running_ and the buttons are reset when the runner's
// completion reaches RunDone.
void TfmCommand::Stop() {
    if (!running_) return;
    btnStop_->setEnabled(false);
    runner_.Cancel();
}

// A run counts as failed when the runner reports an error text. Otherwise the device judges
// ResultCode, and an exception from that check also counts as failure. A failure while building
// the report is shown, but the grid is still updated.
void TfmCommand::RunDone() {
    emit OnDone(this);
    running_ = false;
    timer_.stop();
    std::string error = runner_.ErrorText();
    bool failed = !error.empty();
    if (!failed) {
        try {
            failed = Device()->Failed(command_.ResultCode);
        } catch (...) {
            failed = true;
        }
    }
    try {
        TReportDocument report;
        BuildReport(command_, !failed, report);
        RenderReport(report, *memReport_->document());
    } catch (...) {
        ShowError(std::current_exception());
    }
    btnStop_->setEnabled(false);
    btnExecute_->setEnabled(true);
    // Focus moves only while the page is visible, so a run that ends on a hidden page does not
    // pull focus to it.
    if (isVisible()) btnExecute_->setFocus();
    // Kept in the member so that the next FillGrid paints the result row in this outcome's colour.
    resultColor_ = failed ? QColor(Qt::red) : QColor(Qt::darkGreen);
    int row = FindRow(ResultKey);
    if (row >= 0) {
        // The runner's error text takes precedence over the command's own result text.
        QString text = QString::fromStdString(error.empty() ? command_.ResultText : error);
        grid_->item(row, 1)->setText(text);
        grid_->item(row, 1)->setForeground(resultColor_);
    }
    // Searches only rows flagged OutputRole rather than calling FindRow, because an input row may
    // share an output's name.
    for (const auto& p : command_.OutputParams) {
        QString name = QString::fromStdString(p->Data.Name);
        for (int r = 0; r < grid_->rowCount(); ++r) {
            QTableWidgetItem* item = grid_->item(r, 0);
            if (item && item->data(OutputRole).toBool() && item->data(KeyRole).toString() == name) {
                grid_->item(r, 1)->setText(QString::fromStdString(p->Data.Value));
                break;
            }
        }
    }
    // Called after the timer stops, so the labels show the final count and time.
    ShowProgress();
    emit JobChanged(this);
}

// Elapsed time wraps at 24 hours; 90061001 ms becomes 3661001 ms and shows as 01:01:01.001.
void TfmCommand::ShowProgress() {
    lblCount_->setText(QString("Выполнено повторов: %1").arg(runner_.Count()));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
    lblTime_->setText("Прошло: " + QTime(0, 0).addMSecs(static_cast<int>(ms.count() % 86400000)).toString("HH:mm:ss.zzz"));
}

// A cancelled printer choice prints nothing. A clone is printed so the title metadata does not
// touch the shown document; unique_ptr owns the clone.
void TfmCommand::Print() {
    QPrinter printer;
    printer.setDocName("Результат");
    if (!ChoosePrinter(this, printer)) return;
    std::unique_ptr<QTextDocument> copy(memReport_->document()->clone());
    copy->setMetaInformation(QTextDocument::DocumentTitle, "Результат");
    copy->print(&printer);
}

}  // namespace cronal::tst
