/*
 * The "Состояние" page shows a read-only, unwrapped monospaced text area next to a column of
 * buttons. Each button is bound to a reader that queries the global device and returns text lines.
 * A click goes to Show, which clears the area, runs the reader through RunAction and puts the
 * lines into the area when it finishes. Most readers return an empty list when the device call
 * returns nonzero, so a failed request leaves the area blank.
 */
#include "testprog/ui/fmuStatus.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "common/Format.h"
#include "common/StrUtils.h"
#include "testprog/GlobalDevice.h"
#include "testprog/StatusReport.h"
#include "testprog/ui/PageLayout.h"

namespace cronal::tst {

TfmStatus::TfmStatus(QWidget* parent) : TAppPage("Состояние", parent) {
    memInfo_ = new QPlainTextEdit(this);
    memInfo_->setObjectName("memInfo");
    memInfo_->setReadOnly(true);
    memInfo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memInfo_->setFont(CourierFont(13));

    auto* buttons = new QVBoxLayout;
    auto add = [&](const QString& text, const char* name, std::function<TLines()> read) {
        QPushButton* button = MakeButton(text, name, this);
        // The reader is captured by value, so each button keeps its own copy after the constructor
        // returns. `add` itself captures by reference and is only used while the constructor runs.
        connect(button, &QPushButton::clicked, this, [this, read] { Show(read); });
        buttons->addWidget(button);
    };
    add("Состояние по коду 1", "btnStatus1", [] {
        TCrStatus1 status;
        return Device()->ReadStatus1(status) == 0 ? Status1Lines(status, false) : TLines{};
    });
    add("Состояние по коду 2", "btnStatus2", [] {
        TCrStatus2 status;
        return Device()->ReadStatus2(status) == 0 ? Status2Lines(status) : TLines{};
    });
    add("Итог активизации", "btnActivation", [] {
        ICrDevicePtr device = Device();
        std::string text1, text2;
        // The second text is read only when the activation text was read with result 0. Both parts
        // are trimmed, joined with CRLF and split back into lines, so an empty second part can
        // leave an empty last line.
        if (device->ReadActivationTxt(text1) == 0) device->ReadLinesTxt(text2);
        return SplitCrLf(Trim(text1) + "\r\n" + Trim(text2));
    });
    add("Серийный номер", "btnSerial", [] {
        std::string text;
        return Device()->ReadSerialTxt(text) == 0 ? TLines{"Серийный номер: " + text} : TLines{};
    });
    add("Запрос версии", "btnVersion", [] {
        std::string text;
        return Device()->ReadVersion(text) == 0 ? TLines{Format("Версия ЭКЛЗ: %s", text.c_str())} : TLines{};
    });
    add("Полное состояние", "btnFullStatus", [] { return ReadFullStatus(*Device()).Lines; });
    buttons->addStretch();

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(memInfo_, 1);
    layout->addLayout(buttons);
}

void TfmStatus::Show(std::function<TLines()> read) {
    memInfo_->clear();
    // The worker lambda and the completion lambda share one block of lines. What the first writes
    // is what the second shows.
    auto lines = std::make_shared<TLines>();
    RunAction([read, lines] { *lines = read(); }, [this, lines] { memInfo_->setPlainText(LinesText(*lines)); });
}

}  // namespace cronal::tst
