// A report document of the core shown in a rich-text area: one block per paragraph with its
// indents and tab stops (points turned into the area's pixels), every run in its own font.
#pragma once

#include "testprog/ReportDocument.h"

class QTextEdit;

namespace cronal::tst {

// Replaces the area's content with the document.
void ShowReportDocument(QTextEdit& area, const TReportDocument& doc);
// Appends the paragraphs of the document from `first` on.
void AppendReportParagraphs(QTextEdit& area, const TReportDocument& doc, size_t first);

}  // namespace cronal::tst
