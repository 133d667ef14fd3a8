/*
 * Builds the replacement request form as a list of items placed in millimetres from the sheet's
 * corner, then paints that list. Painting scales millimetres to device pixels, shrinks memo text
 * until it fits its field, and can record where each item really landed. Printing and PDF output
 * share one page layout and one painting path, so both produce the same sheet from the same item
 * list. RequestFormItems must run first; its result can be painted any number of times.
 */
#include "testprog/print/RequestForm.h"

#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QPrinter>

#include "common/Errors.h"

namespace cronal::tst {

namespace {

// The rows of labelled values are spaced by about this much (25.4, 29.6, 33.9, ...).
constexpr double kLineHeight = 4.2;                          // one text line of Arial 10, mm
// 210 - 10 = 200 mm, the right end of most labels and values.
constexpr double kRight = FormPageWidth - FormMarginRight;   // right edge of the printable area, mm
constexpr double kValueLeft = 65.6;
// Lower bound of the memo shrink loop, which starts at 10 points.
constexpr double kMinMemoPoints = 6.0;

// An item of the form at its place, mm: a frame or a rule as it is, a text once given its text.
TFormItem Box(TFormItem::TKind kind, const std::string& name, double left, double top, double width, double height) {
    TFormItem item;
    item.Kind = kind;
    item.Name = name;
    item.Left = left;
    item.Top = top;
    item.Width = width;
    item.Height = height;
    return item;
}

// A text item is one line high; Memo raises the height afterwards.
TFormItem Text(TFormItem::TKind kind, const std::string& name, double left, double top, double width,
               const std::string& text) {
    TFormItem item = Box(kind, name, left, top, width, kLineHeight);
    item.Text = text;
    return item;
}

// A label uses its own text as its name, so it appears in the painted list under that text.
TFormItem LabelAt(double left, double top, double width, const std::string& text) {
    return Text(TFormItem::Label, text, left, top, width, text);
}

TFormItem ValueAt(const std::string& name, double left, double top, double width, const std::string& text) {
    return Text(TFormItem::Value, name, left, top, width, text);
}

TFormItem Memo(const std::string& name, double left, double top, double width, double height, const std::string& text) {
    TFormItem item = ValueAt(name, left, top, width, text);
    item.Height = height;
    item.Wrap = true;
    return item;
}

// The font a text item starts in: Arial 10, bold for a value, underlined where the item says.
QFont ItemFont(const TFormItem& item) {
    // The style hint lets Qt fall back to a sans-serif face when Arial is not installed.
    QFont font("Arial");
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(10);
    if (item.Kind == TFormItem::Value) font.setBold(true);
    font.setUnderline(item.Underline);
    return font;
}

// Line ends of the memos as the painter breaks them.
QString PaintedText(const std::string& text) {
    // CRLF pairs become single line feeds, so each stored line break gives exactly one painted
    // break.
    QString s = QString::fromStdString(text);
    s.replace("\r\n", "\n");
    return s;
}

}  // namespace

std::vector<TFormItem> RequestFormItems(const TReplaceRequest& r, const std::string& signature) {
    std::vector<TFormItem> items;
    // The 47 spaces after the title are underlined too, which leaves an underlined blank for the
    // number to be written in.
    TFormItem number = LabelAt(80.4, 12.7, kRight - 80.4, "Заявка №" + std::string(47, ' '));
    number.Underline = true;
    items.push_back(number);

    // Value refers to a field of r, which outlives this array, because the array lives only inside
    // this call.
    struct Row {
        double Top;
        const char* Label;
        const char* Name;
        const std::string& Value;
    } rows[] = {
        {25.4, "Заводской номер ЭКЛЗ:", "EklzSerial", r.EklzSerial},
        {29.6, "Дата активизации ЭКЛЗ:", "ActivationDate", r.ActivationDate},
        {33.9, "Модель ККТ:", "EcrName", r.EcrName},
        {38.1, "Заводской номер ККТ:", "EcrSerial", r.EcrSerial},
        {42.3, "Наименование ЦТО:", "CompanyName", r.CompanyName},
        {46.6, "Дата отказа ЭКЛЗ:", "FailureDate", r.FailureDate},
        {50.8, "Версия тестирующего ПО:", "TestVersion", r.TestVersion},
    };
    // Each row yields two items at the same Top: the label and a bold value running to the right
    // edge.
    for (const Row& row : rows) {
        items.push_back(LabelAt(21.2, row.Top, kValueLeft - 21.2, row.Label));
        items.push_back(ValueAt(row.Name, kValueLeft, row.Top, kRight - kValueLeft, row.Value));
    }

    items.push_back(LabelAt(21.2, 57.2, kRight - 21.2, "Внешнее проявление отказа:"));
    // Each memo sits about 0.4 mm inside its frame, so the frame line stays visible around the
    // text; for example, the frame spans 20.4 to 199.3 mm and the memo 20.8 to 198.6 mm.
    items.push_back(Box(TFormItem::Frame, "FailureTextFrame", 20.4, 61.6, 178.9, 55.0));
    items.push_back(Memo("FailureText", 20.8, 62.0, 177.8, 54.2, r.FailureText));
    items.push_back(LabelAt(21.2, 119.1, kRight - 21.2, "Результаты проверки ЭКЛЗ и выявленные неисправности:"));
    items.push_back(Box(TFormItem::Frame, "TestResultFrame", 20.4, 124.1, 178.9, 22.5));
    items.push_back(Memo("TestResult", 20.7, 124.35, 178.3, 22.0, r.TestResult));
    items.push_back(LabelAt(21.2, 151.3, 139.7 - 21.2, "Данные архива из ЭКЛЗ на технический носитель информации"));
    items.push_back(ValueAt("DumpSavedText", 139.7, 151.3, 59.5, r.DumpSavedText));
    items.push_back(Memo("DumpNotSavedText", 20.6, 155.8, 178.3, 21.4, r.DumpNotSavedText));
    items.push_back(LabelAt(21.2, 179.9, 46.6 - 21.2, "Директор ЦТО:"));
    items.push_back(ValueAt("DirectorName", 46.6, 179.9, kRight - 46.6, r.DirectorName));
    items.push_back(LabelAt(21.2, 186.3, 31.8 - 21.2, "Дата:"));
    items.push_back(ValueAt("TestDate", 31.8, 186.3, kRight - 31.8, r.TestDate));
    items.push_back(LabelAt(69.1, 196.9, kRight - 69.1, "Сертификат подлинности:"));
    items.push_back(LabelAt(21.2, 199.0, 68.8 - 21.2, "М.П."));
    items.push_back(Memo("Signature", 68.8, 203.2, 129.4, 19.3, signature));
    // A zero-height item that is painted as a line along its top edge, from 21.2 to 199.3 mm.
    items.push_back(Box(TFormItem::Rule, "Rule", 21.2, 224.4, 178.1, 0));

    // The supplier's part, filled in by hand.
    items.push_back(LabelAt(21.2, 235.0, 125.7 - 21.2, "Проявление неисправности при работе ЭКЛЗ заводской номер"));
    items.push_back(ValueAt("ConfirmEklzSerial", 125.7, 235.0, 29.1, r.EklzSerial));
    items.push_back(LabelAt(159.3, 235.0, kRight - 159.3, "подтверждаем"));
    items.push_back(LabelAt(21.2, 243.4, kRight - 21.2, "Представитель Генерального"));
    // The runs of underscores are printed as blanks for the supplier to fill in by hand.
    items.push_back(LabelAt(21.2, 247.7, kRight - 21.2, "Поставщика ККТ  " + std::string(53, '_') + "  [ Ф.И.О.]"));
    items.push_back(LabelAt(21.2, 256.1, kRight - 21.2,
                            "Дата: \"" + std::string(8, '_') + "\" " + std::string(40, '_') + "20 " + std::string(4, '_') +
                                " г."));
    items.push_back(LabelAt(21.2, 264.6, kRight - 21.2, "М.П."));
    return items;
}

void PaintRequestForm(QPainter& painter, double dotsPerMm, const std::vector<TFormItem>& items,
                      std::vector<TPaintedItem>* painted) {
    // Millimetres times dots per millimetre; at 300 dpi (11.81 dots/mm), kValueLeft of 65.6 mm
    // lands at about 774.8 pixels.
    auto toDevice = [dotsPerMm](double left, double top, double width, double height) {
        return QRectF(left * dotsPerMm, top * dotsPerMm, width * dotsPerMm, height * dotsPerMm);
    };
    QPen pen(Qt::black);
    // The line width is 0.2 mm whatever the device resolution.
    pen.setWidthF(0.2 * dotsPerMm);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    auto toMm = [dotsPerMm](const QRectF& r) {
        return QRectF(r.left() / dotsPerMm, r.top() / dotsPerMm, r.width() / dotsPerMm, r.height() / dotsPerMm);
    };
    for (const TFormItem& item : items) {
        QRectF rect = toDevice(item.Left, item.Top, item.Width, item.Height);
        // Frames and rules report their own rectangle; drawText overwrites this for text.
        QRectF drawn = rect;
        switch (item.Kind) {
        case TFormItem::Frame:
            painter.drawRect(rect);
            break;
        case TFormItem::Rule:
            painter.drawLine(rect.topLeft(), rect.topRight());
            break;
        case TFormItem::Label:
        case TFormItem::Value: {
            QFont font = ItemFont(item);
            painter.setFont(font);
            int flags = Qt::AlignLeft | Qt::AlignTop;
            if (item.Wrap) {
                flags |= Qt::TextWrapAnywhere;
                // A memo's whole text stays on the paper: a text too long for its field is set
                // smaller (down to 6 points) rather than cut off at the field's edge.
                QString text = PaintedText(item.Text);
                // The size drops by 0.5 points at most eight times (10, 9.5, ... 6) until the
                // wrapped text's height fits the field.
                while (font.pointSizeF() > kMinMemoPoints &&
                       painter.boundingRect(rect, flags, text).height() > rect.height()) {
                    font.setPointSizeF(font.pointSizeF() - 0.5);
                    painter.setFont(font);
                }
                // The clip is saved and restored, so it holds only for this memo, and text still
                // too tall at 6 points is cut at the field's edge.
                painter.save();
                painter.setClipRect(rect);
                painter.drawText(rect, flags, text, &drawn);
                painter.restore();
            } else {
                // A one-line item is never clipped and may run past its width; drawn receives its
                // actual extent.
                painter.drawText(rect, flags | Qt::TextSingleLine | Qt::TextDontClip, QString::fromStdString(item.Text),
                                 &drawn);
            }
            break;
        }
        }
        // Where the text really went (its bounding rectangle), or the frame and the rule as drawn.
        if (painted) painted->push_back({item.Name, toMm(drawn)});
    }
}

namespace {

// A4 portrait with the form's margins.
QPageLayout FormLayout() {
    QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                       QMarginsF(FormMarginLeft, FormMarginTop, FormMarginRight, FormMarginBottom),
                       QPageLayout::Millimeter);
    // The painter's origin is the sheet's corner; the items keep inside the margins themselves.
    layout.setMode(QPageLayout::FullPageMode);
    return layout;
}

// failure is the message thrown when the painter cannot begin or end on the device. Dots per
// millimetre are the device's logical horizontal dpi divided by 25.4.
void PaintOn(QPagedPaintDevice& device, const std::vector<TFormItem>& items, std::vector<TPaintedItem>* painted,
             const std::string& failure) {
    QPainter painter;
    if (!painter.begin(&device)) throw Exception(failure);
    painter.setRenderHint(QPainter::Antialiasing);
    PaintRequestForm(painter, device.logicalDpiX() / 25.4, items, painted);
    if (!painter.end()) throw Exception(failure);
}

}  // namespace

// Full-page mode is set both before and after the layout is applied, so the painter's origin is
// the sheet's corner that the item positions assume.
void PrintRequestForm(QPrinter& printer, const std::vector<TFormItem>& items, std::vector<TPaintedItem>* painted) {
    printer.setFullPage(true);
    printer.setPageLayout(FormLayout());
    printer.setFullPage(true);
    PaintOn(printer, items, painted, "Не удалось начать печать заявки");
}

// The title and creator become the PDF's metadata; the painted rectangles are not collected.
void WriteRequestPdf(const QString& fileName, const std::vector<TFormItem>& items) {
    QPdfWriter writer(fileName);
    writer.setTitle("Отчет о тестировании ЭКЛЗ");
    writer.setCreator("Тест ЭКЛЗ");
    writer.setPageLayout(FormLayout());
    PaintOn(writer, items, nullptr, "Не удалось записать файл " + fileName.toStdString());
}

}  // namespace cronal::tst
