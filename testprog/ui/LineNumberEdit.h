// A read-only plain-text editor with a margin of line numbers, for the control tape.
#pragma once

#include <QPlainTextEdit>

namespace cronal::tst {

class TLineNumberEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TLineNumberEdit(QWidget* parent = nullptr);

    // The number of lines the editor holds (0 when it is empty).
    int LineCount() const;
    int MarginWidth() const;
    void PaintMargin(QPaintEvent* event);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateMarginWidth();
    void UpdateMargin(const QRect& rect, int dy);

    QWidget* margin_;
};

}  // namespace cronal::tst
