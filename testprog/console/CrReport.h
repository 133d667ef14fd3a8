// A report as a structured document: paragraphs of text runs, each run with its font, each
// paragraph with its first-line indent, indent and tab stops. The desktop program renders it as
// rich text; `cronal` prints its plain text, with the indents and tab stops turned into blanks.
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
    int FirstIndent = 0;           // pixels, added to Indent on the first line
    int Indent = 0;                // pixels
    std::vector<int> TabStops;     // pixels, ascending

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
    // PixelsPerIndent pixels) and each tab filled with blanks up to the next tab stop (one column
    // per PixelsPerColumn pixels), or a single blank past the last stop.
    std::string PlainText() const;
    static constexpr int PixelsPerIndent = 5;
    static constexpr int PixelsPerColumn = 6;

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
