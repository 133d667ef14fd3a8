/*
 * Renders a report document into a rich-text area. AppendReportParagraphs adds paragraphs at the
 * end of the area, starting from a given index, and ShowReportDocument clears the area and appends
 * from index 0. Each paragraph becomes one block whose margin, first-line indent and tab stops are
 * converted from points to logical pixels. Each run is inserted with its own character format, and
 * one call forms a single edit block.
 */
#include "testprog/ui/ReportView.h"

#include <QFont>
#include <QList>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>

namespace cronal::tst {

namespace {

// A font name containing "Courier" gets the typewriter style hint, and any other name gets sans
// serif. FontPropertiesAll makes every font property apply, not only those set.
QTextCharFormat CharFormat(const TReportFont& font) {
    QTextCharFormat format;
    QFont f(QString::fromStdString(font.Name), font.Size);
    f.setStyleHint(font.Name.find("Courier") != std::string::npos ? QFont::TypeWriter : QFont::SansSerif);
    f.setBold(font.Bold);
    format.setFont(f, QTextCharFormat::FontPropertiesAll);
    return format;
}

}  // namespace

void AppendReportParagraphs(QTextEdit& area, const TReportDocument& doc, size_t first) {
    // A point is 1/72 inch, so at 96 logical DPI an 18-point indent becomes 18 × 96 / 72 = 24
    // pixels.
    const double pixelsPerPoint = area.logicalDpiX() / 72.0;
    QTextCursor cursor(area.document());
    cursor.movePosition(QTextCursor::End);
    const auto& paragraphs = doc.Paragraphs();
    // An empty document already holds one block. The first paragraph reuses it instead of
    // inserting another, which would leave a blank line on top.
    bool emptyArea = area.document()->isEmpty();
    cursor.beginEditBlock();
    for (size_t i = first; i < paragraphs.size(); ++i) {
        const TReportParagraph& p = paragraphs[i];
        QTextBlockFormat block;
        block.setLeftMargin(p.Indent * pixelsPerPoint);
        block.setTextIndent(p.FirstIndent * pixelsPerPoint);
        QList<QTextOption::Tab> tabs;
        for (int stop : p.TabStops) tabs.append(QTextOption::Tab(stop * pixelsPerPoint, QTextOption::LeftTab));
        block.setTabPositions(tabs);
        // A paragraph without runs takes its block character format from a default-constructed
        // font.
        QTextCharFormat blockChars = CharFormat(p.Runs.empty() ? TReportFont() : p.Runs.front().Font);
        if (emptyArea) {
            cursor.setBlockFormat(block);
            cursor.setBlockCharFormat(blockChars);
            emptyArea = false;
        } else {
            cursor.insertBlock(block, blockChars);
        }
        for (const TReportRun& run : p.Runs) cursor.insertText(QString::fromStdString(run.Text), CharFormat(run.Font));
    }
    cursor.endEditBlock();
}

void ShowReportDocument(QTextEdit& area, const TReportDocument& doc) {
    area.clear();
    AppendReportParagraphs(area, doc, 0);
}

}  // namespace cronal::tst
