/*
 * Builds the delays dialog as a grid of two sections, each a heading, an explanation and a
 * labelled spin box, above a row of three buttons. SetTimes fills both the stored values and the
 * spin boxes. Editing changes only the spin boxes until OK copies them into the stored values and
 * accepts, so after Отмена or a window close DeviceOnTime and DeviceOffTime still return what
 * SetTimes gave. When shown, the dialog centres itself on its owner's screen.
 */
#include "driver/ui/fmuDelays.h"

#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

namespace cronal {

namespace {

// These are the values "По умолчанию" puts into the edits; MaxTime caps both spin boxes.
constexpr int32_t DefaultOnTime = 1500;
constexpr int32_t DefaultOffTime = 500;
constexpr int32_t MaxTime = 10000;

// A section heading followed by a sunken line to the right edge.
QWidget* Heading(const char* name, const QString& caption) {
    auto* heading = new QWidget;
    auto* label = new QLabel(caption);
    label->setObjectName(name);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto* layout = new QHBoxLayout(heading);
    // Zero margins keep the heading flush with the grid cells it spans, and the line's stretch
    // fills the rest of the row.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    layout->addWidget(line, 1);
    return heading;
}

QLabel* Text(const char* name, const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(name);
    return label;
}

}  // namespace

TfmDelays::TfmDelays(QWidget* owner) : QDialog(owner) {
    setObjectName("fmDelays");
    setWindowTitle("Параметры");
    setModal(true);

    edtDeviceOffTime = new QSpinBox;
    edtDeviceOffTime->setObjectName("edtDeviceOffTime");
    edtDeviceOffTime->setRange(0, MaxTime);
    edtDeviceOnTime = new QSpinBox;
    edtDeviceOnTime->setObjectName("edtDeviceOnTime");
    edtDeviceOnTime->setRange(0, MaxTime);

    auto* lblDeviceOffTime = Text("lblDeviceOffTime", "Время выключения устройства, мс.:");
    lblDeviceOffTime->setBuddy(edtDeviceOffTime);
    auto* lblDeviceOnTime = Text("lblDeviceOnTime", "Время включения устройства, мс.:");
    lblDeviceOnTime->setBuddy(edtDeviceOnTime);

    auto* body = new QGridLayout;
    // Column 0 only indents the texts under the headings, which span all four columns; the stretch
    // on the otherwise empty column 2 pushes the spin boxes in column 3 to the right edge.
    body->setColumnMinimumWidth(0, 12);
    body->setColumnStretch(2, 1);
    body->addWidget(Heading("Label2", "Выключение"), 0, 0, 1, 4);
    body->addWidget(Text("stDeviceOffTime",
                         "Время выключения устройства - это время, за которое устройство\n"
                         "отключится после снятия с него питания. Это время определяется\n"
                         "емкостью конденсаторов устройства."),
                    1, 1, 1, 3);
    body->addWidget(lblDeviceOffTime, 2, 1);
    body->addWidget(edtDeviceOffTime, 2, 3);
    // An empty row at least 8 pixels high separates the two sections.
    body->setRowMinimumHeight(3, 8);
    body->addWidget(Heading("Label3", "Включение"), 4, 0, 1, 4);
    body->addWidget(Text("stDeviceOnTime",
                         "Время включения устройства - это время, за которое устройство\n"
                         "перейдет в рабочий режим или в режим загрузчика."),
                    5, 1, 1, 3);
    body->addWidget(lblDeviceOnTime, 6, 1);
    body->addWidget(edtDeviceOnTime, 6, 3);

    auto* btnSetDefaults = new QPushButton("По умолчанию");
    btnSetDefaults->setObjectName("btnSetDefaults");
    // Only OK is a default button, so Enter accepts the dialog even when another button has focus.
    btnSetDefaults->setAutoDefault(false);
    auto* btnOK = new QPushButton("OK");
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    auto* btnCancel = new QPushButton("Отмена");
    btnCancel->setObjectName("btnCancel");
    btnCancel->setAutoDefault(false);
    connect(btnSetDefaults, &QPushButton::clicked, this, [this] { btnSetDefaultsClick(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnSetDefaults);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// A value outside 0 to 10000 is clamped by its spin box but kept as given here. SetTimes(20000,
// -5) shows 10000 and 0; Отмена still returns 20000 and -5, while OK returns 10000 and 0.
void TfmDelays::SetTimes(int32_t deviceOnTime, int32_t deviceOffTime) {
    deviceOnTime_ = deviceOnTime;
    deviceOffTime_ = deviceOffTime;
    edtDeviceOnTime->setValue(deviceOnTime);
    edtDeviceOffTime->setValue(deviceOffTime);
}

// Only the edits change; the stored values follow when OK is pressed.
void TfmDelays::btnSetDefaultsClick() {
    edtDeviceOnTime->setValue(DefaultOnTime);
    edtDeviceOffTime->setValue(DefaultOffTime);
}

void TfmDelays::btnOKClick() {
    deviceOnTime_ = edtDeviceOnTime->value();
    deviceOffTime_ = edtDeviceOffTime->value();
    accept();
}

// Centred on the screen, whoever owns it.
void TfmDelays::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the owner's screen is used, not the owner's position; with no screen, the dialog stays
    // where the base show put it.
    QScreen* screen = parentWidget() != nullptr ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

}  // namespace cronal
