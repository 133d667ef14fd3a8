// The printed replacement request ("Отчет о тестировании ЭКЛЗ"): the request's values put into the
// form, printed on the current printer or shown in a print preview that can also save the request
// as plain text, CSV or HTML. The signature is computed when the form is printed or previewed, over
// the values as they stand then; a signing failure stops the printing and is shown.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testprog/ReplaceRequest.h"
#include "testprog/print/RequestForm.h"

class QPrinter;
class QPrintPreviewDialog;
class QWidget;

namespace cronal::tst {

class TfmRequestView : public QObject {
    Q_OBJECT
public:
    explicit TfmRequestView(QObject* parent = nullptr);
    ~TfmRequestView() override;

    // Puts the request's values into the form.
    void FillReport(const TReplaceRequest& request);
    const TReplaceRequest& Request() const { return request_; }

    // Signs the values and prints the form on the printer the user chose (SelectPrinter); false when
    // the user cancelled. A signing or printer failure raises, with nothing printed.
    bool Print(QWidget* parent);
    // Signs the values and paints the form on the given printer.
    void PrintTo(QPrinter& printer, std::vector<TPaintedItem>* painted = nullptr);
    // Signs the values and opens the print preview (modal). A signing failure raises.
    void Preview(QWidget* parent);
    // The preview window, signed and ready but not shown (the caller owns it).
    QPrintPreviewDialog* CreatePreview(QWidget* parent);

    // The exports of the preview.
    enum TExport { ExportText, ExportCsv, ExportHtml };
    // The content of an export with the signature of the last print or preview.
    std::string ExportContent(TExport kind) const;
    // Asks for a file name and writes the export there; errors go to the error display.
    void SaveExport(TExport kind, QWidget* parent);

    // The printer the form goes to: the default asks the user in the standard print dialog; true to
    // print. Tests print into a PDF file instead.
    static std::function<bool(QPrinter& printer, QWidget* parent)> SelectPrinter;
    // Signs the request's values (the request's own Signature by default).
    static std::function<std::string(const TReplaceRequest& request)> Sign;

private:
    void SignValues();
    // The printer, made when the form is first printed or previewed: making one loads the
    // system's print support, which the program's start does not need.
    QPrinter& Printer();

    TReplaceRequest request_;
    std::string signature_;
    std::unique_ptr<QPrinter> printer_;
};

}  // namespace cronal::tst
