// "Состояние": the device's status requests, its identity and the activation summary as text.
#pragma once

#include <string>
#include <vector>

#include "testprog/ui/AppPage.h"

class QPlainTextEdit;

namespace cronal::tst {

class TfmStatus : public TAppPage {
    Q_OBJECT
public:
    explicit TfmStatus(QWidget* parent = nullptr);

private:
    using TLines = std::vector<std::string>;
    // Clears the text area, runs `read` on a worker and shows the lines it gave.
    void Show(std::function<TLines()> read);

    QPlainTextEdit* memInfo_;
};

}  // namespace cronal::tst
