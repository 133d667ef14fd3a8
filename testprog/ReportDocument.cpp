/*
 * Collects paragraphs of font runs, each with the indent and tab stops current when it was added.
 * PlainText renders them by turning points into counts of blanks. It counts one column per UTF-8
 * character, so tab padding lines up after non-ASCII text.
 */
#include "testprog/ReportDocument.h"

namespace cronal::tst {

namespace {

// Display width of UTF-8 text: one column per character.
size_t Columns(const std::string& text) {
    size_t n = 0;
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so a two-byte Cyrillic
    // letter counts once.
    for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

}  // namespace

std::string TReportParagraph::Text() const {
    std::string text;
    for (const auto& run : Runs) text += run.Text;
    return text;
}

void TReportDocument::AddLine() {
    TReportParagraph p;
    // Copies the current settings, so later SetIndent or SetTabStops calls do not change this
    // paragraph.
    p.FirstIndent = firstIndent_;
    p.Indent = indent_;
    p.TabStops = tabStops_;
    paragraphs_.push_back(std::move(p));
}

void TReportDocument::AddLine(const std::string& text, const TReportFont& font) {
    AddLine();
    paragraphs_.back().Runs.push_back({text, font});
}

void TReportDocument::AddLine(const std::string& text1, const TReportFont& font1, const std::string& text2,
                              const TReportFont& font2) {
    AddLine();
    paragraphs_.back().Runs.push_back({text1, font1});
    paragraphs_.back().Runs.push_back({text2, font2});
}

std::string TReportDocument::PlainText() const {
    std::string out;
    for (const auto& p : paragraphs_) {
        std::string text = p.Text();
        if (text.empty()) {
            out += "\n";
            continue;
        }
        // Each paragraph is one line, so the first-line indent always applies: Indent 10 plus
        // FirstIndent 5 gives 15/5 = 3 blanks, and a sum of zero or less gives none.
        int indent = p.Indent + p.FirstIndent;
        std::string line(static_cast<size_t>(indent > 0 ? indent / PointsPerIndent : 0), ' ');
        size_t column = Columns(line);
        for (size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c != '\t') {
                line += c;
                if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++column;
                continue;
            }
            size_t target = 0;
            for (int stop : p.TabStops) {
                // Example: stops {60, 120} give stop columns 10 and 20, so a tab at column 4 pads
                // six blanks to column 10.
                size_t stopColumn = static_cast<size_t>(stop / PointsPerColumn);
                if (stopColumn > column) {
                    target = stopColumn;
                    break;
                }
            }
            if (target == 0) target = column + 1;
            line.append(target - column, ' ');
            column = target;
        }
        out += line;
        out += "\n";
    }
    return out;
}

}  // namespace cronal::tst
