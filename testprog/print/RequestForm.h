// The printed replacement request ("Отчет о тестировании ЭКЛЗ"): one A4 portrait page, its items at
// fixed millimetre positions from the top-left corner of the sheet, and the painter that puts them
// on a printer or into a PDF file. The desktop program's print and preview and `cronal request --pdf`
// all paint through here, so the paper looks the same whichever way it was made.
#pragma once

#include <QRectF>
#include <QString>

#include <string>
#include <vector>

#include "testprog/ReplaceRequest.h"

class QPainter;
class QPrinter;

namespace cronal::tst {

// One item of the form.
struct TFormItem {
    enum TKind { Label, Value, Frame, Rule };
    TKind Kind = Label;
    std::string Name;       // what the item shows ("EklzSerial", a label's own text, "frame")
    double Left = 0;        // mm from the sheet's left edge
    double Top = 0;         // mm from the sheet's top edge
    double Width = 0;       // mm
    double Height = 0;      // mm; one text line for labels and one-line values
    std::string Text;
    bool Wrap = false;       // a memo: the text wraps inside the rectangle
    bool Underline = false;
};

// The sheet and the margins of the form, mm.
inline constexpr double FormPageWidth = 210.0, FormPageHeight = 297.0;
inline constexpr double FormMarginLeft = 20.0, FormMarginTop = 10.0, FormMarginRight = 10.0,
                        FormMarginBottom = 10.0;

// The items of the form with the request's values and the given signature text. Labels are
// Arial 10 regular, values Arial 10 bold; a memo whose text does not fit its field is set smaller.
std::vector<TFormItem> RequestFormItems(const TReplaceRequest& request, const std::string& signature);

// Where an item was painted, mm from the sheet's top-left corner: the bounding rectangle of its
// text as the painter laid it out, the rectangle of a frame, the line of a rule.
struct TPaintedItem {
    std::string Name;
    QRectF Rect;
};

// Paints the items on a painter whose origin is the sheet's top-left corner, `dotsPerMm` device
// pixels to the millimetre; the painted rectangles go to `painted` when given.
void PaintRequestForm(QPainter& painter, double dotsPerMm, const std::vector<TFormItem>& items,
                      std::vector<TPaintedItem>* painted = nullptr);
// Sets the printer to one A4 portrait page with the form's margins and prints the items on it.
// Raises Exception when the printer cannot be opened.
void PrintRequestForm(QPrinter& printer, const std::vector<TFormItem>& items,
                      std::vector<TPaintedItem>* painted = nullptr);
// Writes the form as a one-page PDF file. Needs a Qt GUI application object (no window, no
// display). Raises Exception when the file cannot be written.
void WriteRequestPdf(const QString& fileName, const std::vector<TFormItem>& items);

}  // namespace cronal::tst
