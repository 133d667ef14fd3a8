// The delays dialog "Параметры": the device's power-off and power-on times in milliseconds
// (0 to 10000), with "По умолчанию" (1500 on, 500 off), OK and Отмена. The dialog holds the two
// values; OK takes the edited ones into them, Отмена leaves them as they were given.
#pragma once

#include <QDialog>
#include <cstdint>

class QSpinBox;

namespace cronal {

class TfmDelays : public QDialog {
    Q_OBJECT

public:
    explicit TfmDelays(QWidget* owner = nullptr);

    // The two values and the edits showing them.
    void SetTimes(int32_t deviceOnTime, int32_t deviceOffTime);
    int32_t DeviceOnTime() const { return deviceOnTime_; }
    int32_t DeviceOffTime() const { return deviceOffTime_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void btnSetDefaultsClick();
    void btnOKClick();

    QSpinBox* edtDeviceOffTime = nullptr;
    QSpinBox* edtDeviceOnTime = nullptr;
    int32_t deviceOnTime_ = 0;
    int32_t deviceOffTime_ = 0;
};

}  // namespace cronal
