/*
 * Prints and previews the replacement request. FillReport keeps a copy of the request and drops
 * any old signature. Print, PrintTo and CreatePreview each sign that copy through Sign before
 * building the form items with RequestFormItems. The printer is made on first use and reused, so
 * settings chosen for one print carry over to the next print or preview. SelectPrinter and Sign
 * are replaceable static hooks, and the preview adds text, CSV and HTML export actions built from
 * the same entries.
 */
#include "testprog/ui/fmuRequestView.h"

#include <QAction>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QToolBar>

#include "testprog/FileUtils.h"
#include "testprog/ui/UserDialogs.h"

namespace cronal::tst {

namespace {

bool StandardSelectPrinter(QPrinter& printer, QWidget* parent) {
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle("Печать заявки");
    // True only when the user accepts the dialog; a cancel prints nothing.
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace

// Both hooks are plain static std::function values, so they can be replaced, for example to print
// without showing the dialog.
std::function<bool(QPrinter&, QWidget*)> TfmRequestView::SelectPrinter = StandardSelectPrinter;
std::function<std::string(const TReplaceRequest&)> TfmRequestView::Sign = [](const TReplaceRequest& r) {
    return r.Signature();
};

TfmRequestView::TfmRequestView(QObject* parent) : QObject(parent) {}

TfmRequestView::~TfmRequestView() = default;

void TfmRequestView::FillReport(const TReplaceRequest& request) {
    request_ = request;
    // Cleared so the next print, preview or export signs the new request instead of showing the
    // old signature.
    signature_.clear();
}

QPrinter& TfmRequestView::Printer() {
    // Created once, at high resolution, and kept for the lifetime of the view.
    if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer_;
}

void TfmRequestView::SignValues() {
    signature_.clear();
    signature_ = Sign(request_);
}

bool TfmRequestView::Print(QWidget* parent) {
    SignValues();
    // Signing comes before the dialog, so even after a cancel signature_ matches the current
    // request.
    if (!SelectPrinter(Printer(), parent)) return false;
    PrintRequestForm(Printer(), RequestFormItems(request_, signature_));
    return true;
}

void TfmRequestView::PrintTo(QPrinter& printer, std::vector<TPaintedItem>* painted) {
    SignValues();
    PrintRequestForm(printer, RequestFormItems(request_, signature_), painted);
}

QPrintPreviewDialog* TfmRequestView::CreatePreview(QWidget* parent) {
    SignValues();
    auto* dialog = new QPrintPreviewDialog(&Printer(), parent);
    dialog->setWindowTitle("Отчет о тестировании ЭКЛЗ");
    dialog->resize(900, 1000);
    std::vector<TFormItem> items = RequestFormItems(request_, signature_);
    // items is captured by value because the preview repaints whenever it needs to, long after
    // CreatePreview has returned.
    connect(dialog, &QPrintPreviewDialog::paintRequested, dialog, [items](QPrinter* printer) {
        try {
            PrintRequestForm(*printer, items);
        } catch (...) {
            // The preview's own painter: nothing more to show than an empty page.
        }
    });
    // The exports go on the first toolbar findChild returns; if there is none, the preview gets no
    // export actions.
    if (auto* toolbar = dialog->findChild<QToolBar*>()) {
        toolbar->addSeparator();
        struct Item {
            const char* text;
            const char* name;
            TExport kind;
        } exports[] = {{"Текст...", "actSaveText", ExportText},
                       {"CSV...", "actSaveCsv", ExportCsv},
                       {"HTML...", "actSaveHtml", ExportHtml}};
        for (const Item& e : exports) {
            QAction* action = toolbar->addAction(e.text);
            action->setObjectName(e.name);
            action->setToolTip(QString("Сохранить заявку: ") + e.text);
            TExport kind = e.kind;
            // dialog is the context object, so these connections go away together with the dialog.
            connect(action, &QAction::triggered, dialog, [this, kind, dialog] { SaveExport(kind, dialog); });
        }
    }
    return dialog;
}

void TfmRequestView::Preview(QWidget* parent) {
    // The unique_ptr deletes the dialog once exec returns.
    std::unique_ptr<QPrintPreviewDialog> dialog(CreatePreview(parent));
    dialog->exec();
}

std::string TfmRequestView::ExportContent(TExport kind) const {
    std::vector<TRequestEntry> entries = RequestEntries(request_, signature_);
    switch (kind) {
    case ExportCsv: return RequestCsv(entries);
    case ExportHtml: return RequestHtml(entries);
    case ExportText: break;
    }
    // Text is the result both for ExportText and for any other value.
    return RequestText(entries);
}

void TfmRequestView::SaveExport(TExport kind, QWidget* parent) {
    static const struct {
        const char* filter;
        const char* suffix;
    } formats[] = {{"Текстовый файл (*.txt)", "txt"}, {"Файл CSV (*.csv)", "csv"}, {"Страница HTML (*.html)", "html"}};
    // The row is chosen by kind's value, so this array's order (text, CSV, HTML) must match
    // TExport's values.
    const auto& f = formats[kind];
    QString fileName = TUserDialogs::SaveFileName(parent, f.filter, f.suffix);
    // An empty name means the save dialog was cancelled, and nothing is written.
    if (fileName.isEmpty()) return;
    try {
        WriteFileAtomic(fileName.toStdString(), ExportContent(kind));
    } catch (...) {
        ShowException(parent, std::current_exception());
    }
}

}  // namespace cronal::tst
