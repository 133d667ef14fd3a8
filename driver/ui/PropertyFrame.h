// The property frame over the driver object: a modal dialog holding the driver's one property
// page, "Драйвер ЭКЛЗ", with the buttons OK, Отмена and Применить. OK and Применить store the
// page (a failure is shown and keeps the frame open); Отмена stores nothing. Closing the frame
// while the page's action runs cancels the exchange and closes once the action has ended.
#pragma once

#include <QDialog>

#include "cronal/Cronal.h"

class QDialogButtonBox;

namespace cronal {

class TfmPropertyPage;

class TPropertyFrame : public QDialog {
    Q_OBJECT

public:
    // Loads the page from the driver (raises what the driver raises). The frame is placed at
    // 16, 16 from the owner's corner, or from the screen's without an owner.
    TPropertyFrame(ICronal_1_0& driver, QWidget* owner = nullptr);

    TfmPropertyPage& Page() { return *page_; }

    void reject() override;

private:
    bool Apply();

    TfmPropertyPage* page_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    bool closeWhenIdle_ = false;
};

}  // namespace cronal
