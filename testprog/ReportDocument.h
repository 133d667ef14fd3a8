// A report as a structured document: paragraphs of text runs, each run with its font, each
// paragraph with its first-line indent, indent and tab stops. The console's command report and the
// device check's report are both built as one; the desktop program renders it as rich text, and
// `cronal` prints its text.
#pragma once

#include <string>
#include <vector>

namespace cronal::tst {

struct TReportFont {
    std::string Name = "Arial";
    int Size = 10;
    bool Bold = false;
    bool operator==(const TReportFont&) const = default;
};

struct TReportRun {
    std::string Text;  // may hold tab characters
    TReportFont Font;
};

struct TReportParagraph {
    std::vector<TReportRun> Runs;  // no runs: an empty line
    int FirstIndent = 0;           // points, added to Indent on the first line
    int Indent = 0;                // points
    std::vector<int> TabStops;     // points, ascending

    std::string Text() const;  // the runs joined
};

class TReportDocument {
public:
    // Paragraph settings for the paragraphs added after the call.
    void SetIndent(int firstIndent, int indent) {
        firstIndent_ = firstIndent;
        indent_ = indent;
    }
    void SetTabStops(std::vector<int> tabStops) { tabStops_ = std::move(tabStops); }

    void AddLine();  // an empty line
    void AddLine(const std::string& text, const TReportFont& font);
    // A line of two runs in different fonts ("Результат:\t" and the bold result).
    void AddLine(const std::string& text1, const TReportFont& font1, const std::string& text2,
                 const TReportFont& font2);

    const std::vector<TReportParagraph>& Paragraphs() const { return paragraphs_; }
    void Clear() { paragraphs_.clear(); }

    // Plain text, one line per paragraph ending in "\n": the indent as blanks (one per
    // PointsPerIndent points) and each tab filled with blanks up to the next tab stop (one column
    // per PointsPerColumn points), or a single blank past the last stop.
    std::string PlainText() const;
    static constexpr int PointsPerIndent = 5;
    static constexpr int PointsPerColumn = 6;

private:
    std::vector<TReportParagraph> paragraphs_;
    int firstIndent_ = 0;
    int indent_ = 0;
    std::vector<int> tabStops_;
};

// The fonts of the reports.
namespace fonts {
inline TReportFont Arial(int size, bool bold = false) { return {"Arial", size, bold}; }
inline TReportFont Courier(int size) { return {"Courier New", size, false}; }
}  // namespace fonts

}  // namespace cronal::tst
