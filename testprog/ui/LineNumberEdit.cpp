/*
 * Paints line numbers in a child widget laid over the left viewport margin of a read-only,
 * non-wrapping plain-text editor. The editor reserves the margin with setViewportMargins and keeps
 * the child's geometry in step on resize. It also passes its updateRequest scrolls and repaints on
 * to the child. The child asks the editor for its width and hands its painting to PaintMargin.
 */
#include "testprog/ui/LineNumberEdit.h"

#include <QPainter>
#include <QTextBlock>

namespace cronal::tst {

namespace {

class TMargin : public QWidget {
public:
    explicit TMargin(TLineNumberEdit* editor) : QWidget(editor), editor_(editor) {}
    // Only the width counts here; resizeEvent gives the margin the editor's full content height.
    QSize sizeHint() const override { return {editor_->MarginWidth(), 0}; }

protected:
    void paintEvent(QPaintEvent* event) override { editor_->PaintMargin(event); }

private:
    TLineNumberEdit* editor_;
};

}  // namespace

TLineNumberEdit::TLineNumberEdit(QWidget* parent) : QPlainTextEdit(parent), margin_(new TMargin(this)) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // A change in the block count can change the number of digits, so the margin width is worked
    // out again.
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { UpdateMarginWidth(); });
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& r, int dy) { UpdateMargin(r, dy); });
    UpdateMarginWidth();
}

// An empty document still has one block, so blockCount alone would report 1.
int TLineNumberEdit::LineCount() const { return document()->isEmpty() ? 0 : blockCount(); }

int TLineNumberEdit::MarginWidth() const {
    // The width is 10 pixels plus one '9' per digit of the block count, with at least three
    // digits: 42 lines take three digits and 12345 lines take five.
    int digits = QString::number(std::max(1, blockCount())).size();
    return 10 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(digits, 3);
}

void TLineNumberEdit::UpdateMarginWidth() { setViewportMargins(MarginWidth(), 0, 0, 0); }

void TLineNumberEdit::UpdateMargin(const QRect& rect, int dy) {
    // A non-zero dy means the text scrolled, so the margin scrolls by the same amount; otherwise
    // only the strip that was repainted is redrawn.
    if (dy != 0) margin_->scroll(0, dy);
    else margin_->update(0, rect.y(), margin_->width(), rect.height());
    // A request that covers the whole viewport also works out the width again.
    if (rect.contains(viewport()->rect())) UpdateMarginWidth();
}

void TLineNumberEdit::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    QRect r = contentsRect();
    margin_->setGeometry(QRect(r.left(), r.top(), MarginWidth(), r.height()));
}

void TLineNumberEdit::PaintMargin(QPaintEvent* event) {
    QPainter painter(margin_);
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::PlaceholderText));
    QTextBlock block = firstVisibleBlock();
    int number = block.blockNumber();
    // The block's geometry is in document coordinates; adding contentOffset moves it to viewport
    // coordinates, and the margin shares the viewport's top.
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + qRound(blockBoundingRect(block).height());
    // The loop stops at the first block that starts below the repaint area; blocks that end above
    // it fail the bottom test and are not drawn.
    while (block.isValid() && top <= event->rect().bottom()) {
        // The single block of an empty document gets no number, which matches LineCount's 0.
        if (block.isVisible() && bottom >= event->rect().top() && !(number == 0 && document()->isEmpty())) {
            painter.drawText(0, top, margin_->width() - 5, fontMetrics().height(), Qt::AlignRight,
                             QString::number(number + 1));
        }
        block = block.next();
        top = bottom;
        bottom = top + qRound(blockBoundingRect(block).height());
        ++number;
    }
}

}  // namespace cronal::tst
