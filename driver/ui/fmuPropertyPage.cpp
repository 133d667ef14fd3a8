#include "driver/ui/fmuPropertyPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/Errors.h"
#include "common/StrUtils.h"
#include "driver/ui/UiUtils.h"

// The refresh button's picture lives in the library's resources.
static void InitDriverUiResources() { Q_INIT_RESOURCE(DriverUi); }

namespace cronal {

namespace {

constexpr int32_t DefaultBaudRate = 9600;
constexpr int32_t DefaultSignalDelay = 20;
constexpr int32_t DefaultByteTimeout = 1000;
constexpr int32_t DefaultRetryCount = 3;
constexpr int32_t WriteBaudRateTimeout = 10;  // the device's byte time-out sent with a new speed, x 10 ms

// The lines of a driver list (CR LF or LF between them, empty lines dropped).
QStringList Lines(const std::string& text) {
    return Qs(text).split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts);
}

QSpinBox* NewSpin(const char* name, int minimum, int maximum) {
    auto* spin = new QSpinBox;
    spin->setObjectName(name);
    spin->setRange(minimum, maximum);
    return spin;
}

QPushButton* NewButton(const char* name, const QString& caption) {
    auto* button = new QPushButton(caption);
    button->setObjectName(name);
    button->setAutoDefault(false);
    button->setMinimumWidth(button->sizeHint().width() + 16);  // room around the caption
    return button;
}

QLabel* NewLabel(const char* name, const QString& caption, QWidget* buddy) {
    auto* label = new QLabel(caption);
    label->setObjectName(name);
    label->setBuddy(buddy);
    return label;
}

}  // namespace

// ---- The action frame's view of the page, from the worker thread ----

class TfmPropertyPage::TActionContext {
public:
    explicit TActionContext(TfmPropertyPage& page) : Driver(page.driver_), page_(page) {}

    ICronal_1_0& Driver;

    // Runs a step on the GUI thread, after the steps posted before it.
    void Post(std::function<void()> step) { QMetaObject::invokeMethod(&page_, std::move(step), Qt::QueuedConnection); }
    // Adds a line to the Memo.
    void Add(const QString& line) {
        Post([memo = page_.Memo, line] { memo->appendPlainText(line); });
    }
    // A driver result other than 0 ends the action with "code, description".
    void Check(int32_t code) {
        if (code != 0)
            throw Exception(QString("%1, %2").arg(code).arg(Qs(Driver.get_ResultDescription())).toStdString());
    }

private:
    TfmPropertyPage& page_;
};

// ---- Life ----

TfmPropertyPage::TfmPropertyPage(ICronal_1_0& driver, QWidget* parent) : QWidget(parent), driver_(driver) {
    InitDriverUiResources();
    setObjectName("fmPropertyPage");
    setWindowTitle(DriverCaption);
    CreateControls();
}

TfmPropertyPage::~TfmPropertyPage() {
    if (!worker_.joinable()) return;
    while (!workerDone_) {
        driver_.CancelIO();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    worker_.join();
}

void TfmPropertyPage::CreateControls() {
    // The form is laid out for 504 x 376; the port names of this system (device paths, tcp://
    // addresses) need some more width.
    setMinimumSize(560, 376);

    pnlControls = new QWidget(this);
    pnlControls->setObjectName("pnlControls");

    cbConnection = new QComboBox;
    cbConnection->setObjectName("cbConnection");
    lblConnection = NewLabel("lblConnection", "Интерфейс:", cbConnection);

    // Port names are free text on a serial line (a device path, tcp://host:port), so the list
    // can be typed into as well.
    cbPort = new QComboBox;
    cbPort->setObjectName("cbPort");
    cbPort->setEditable(true);
    cbPort->setInsertPolicy(QComboBox::NoInsert);
    lblPort = NewLabel("lblPort", "Порт:", cbPort);
    btnRefresh = new QToolButton;
    btnRefresh->setObjectName("btnRefresh");
    btnRefresh->setIcon(QIcon(":/cronal/driver/refresh.png"));
    btnRefresh->setAutoRaise(false);

    cbBaudRate = new QComboBox;
    cbBaudRate->setObjectName("cbBaudRate");
    lblBaudRate = NewLabel("lblBaudRate", "Скорость:", cbBaudRate);

    edtSignalDelay = NewSpin("edtSignalDelay", 0, 32767);
    lblSignalDelay = NewLabel("lblSignalDelay", "Задержка, мксек.:", edtSignalDelay);
    edtByteTimeout = NewSpin("edtByteTimeout", 0, 32767);
    edtByteTimeout->setToolTip("Таймаут приема байта");
    lblByteTimeout = NewLabel("lblByteTimeout", "Таймаут приема байта, мс.:", edtByteTimeout);
    lblByteTimeout->setToolTip("Таймаут приема байта");
    edtRetryCount = NewSpin("edtRetryCount", 1, 100);
    edtRetryCount->setValue(1);
    lblRetryCount = NewLabel("lblRetryCount", "Количество попыток:", edtRetryCount);

    chbLogEnabled = new QCheckBox("Лог включен");
    chbLogEnabled->setObjectName("chbLogEnabled");

    btnConnect = NewButton("btnConnect", "Проверка связи");
    btnSetBaudRate = NewButton("btnSetBaudRate", "Записать скорость");
    btnSetBaudRate->setToolTip("Записывает скорость ЭКЛЗ по интерфейсу RS232");
    btnSearch = NewButton("btnSearch", "Поиск устройства");
    btnDelays = NewButton("btnDelays", "Параметры ЭКЛЗ...");
    btnAbout = NewButton("btnAbout", "О драйвере...");
    btnSetDefaults = NewButton("btnSetDefaults", "По умолчанию");

    Memo = new QPlainTextEdit;
    Memo->setObjectName("Memo");
    Memo->setReadOnly(true);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont courier("Courier New");
    courier.setStyleHint(QFont::TypeWriter);
    courier.setPointSize(9);
    Memo->setFont(courier);

    // The settings on the left, one action button beside each row on the right.
    auto* grid = new QGridLayout(pnlControls);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    auto* portRow = new QHBoxLayout;
    portRow->setSpacing(2);
    portRow->addWidget(cbPort, 1);
    portRow->addWidget(btnRefresh);
    const std::pair<QLabel*, QWidget*> rows[] = {{lblConnection, cbConnection},   {lblPort, nullptr},
                                                 {lblBaudRate, cbBaudRate},       {lblSignalDelay, edtSignalDelay},
                                                 {lblByteTimeout, edtByteTimeout}, {lblRetryCount, edtRetryCount}};
    QPushButton* const buttons[] = {btnConnect, btnSetBaudRate, btnSearch, btnDelays, btnAbout, btnSetDefaults};
    for (int row = 0; row < 6; ++row) {
        grid->addWidget(rows[row].first, row, 0);
        if (rows[row].second != nullptr)
            grid->addWidget(rows[row].second, row, 1);
        else
            grid->addLayout(portRow, row, 1);
        grid->addWidget(buttons[row], row, 3);
    }
    grid->addWidget(chbLogEnabled, 6, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(2, 8);

    auto* page = new QVBoxLayout(this);
    page->addWidget(pnlControls);
    page->addWidget(Memo, 1);

    QWidget* const tabOrder[] = {cbConnection,   cbPort,         btnRefresh, cbBaudRate, edtSignalDelay,
                                 edtByteTimeout, edtRetryCount,  chbLogEnabled, btnConnect, btnSetBaudRate,
                                 btnSearch,      btnDelays,      btnAbout,   btnSetDefaults, Memo};
    for (size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

    connect(cbConnection, &QComboBox::currentIndexChanged, this, [this] { cbConnectionChange(); });
    connect(btnRefresh, &QToolButton::clicked, this, [this] { btnRefreshClick(); });
    connect(btnSetDefaults, &QPushButton::clicked, this, [this] { btnSetDefaultsClick(); });
    connect(btnConnect, &QPushButton::clicked, this, [this] { btnConnectClick(); });
    connect(btnSetBaudRate, &QPushButton::clicked, this, [this] { btnSetBaudRateClick(); });
    connect(btnSearch, &QPushButton::clicked, this, [this] { btnSearchClick(); });
    connect(btnDelays, &QPushButton::clicked, this, [this] { btnDelaysClick(); });
    connect(btnAbout, &QPushButton::clicked, this, [this] { btnAboutClick(); });
}

// ---- Loading and storing ----

TfmPropertyPage::TPortList TfmPropertyPage::ReadPortList(ICronal_1_0& driver, int32_t connectionIndex) {
    TPortList ports;
    ports.InterfaceType = driver.GetInterfaceType(connectionIndex);
    driver.QueryPortNames(connectionIndex);
    ports.Names = Lines(driver.get_PortNames());
    ports.PortName = Qs(driver.get_PortName());
    ports.PortNameIsTheirs = driver.get_ConnectionIndex() == connectionIndex;
    return ports;
}

TfmPropertyPage::TPageData TfmPropertyPage::ReadPageData(ICronal_1_0& driver) {
    TPageData data;
    data.Connections = Lines(driver.GetConnectionNames());
    data.ConnectionIndex = driver.get_ConnectionIndex();
    data.BaudRates = Lines(driver.GetBaudRates());
    data.BaudRate = driver.get_BaudRate();
    data.SignalDelay = driver.get_SignalDelay();
    data.ByteTimeout = driver.get_ByteTimeout();
    data.RetryCount = driver.get_RetryCount();
    data.LogEnabled = driver.get_LogEnabled();
    data.Ports = ReadPortList(driver, data.ConnectionIndex);
    return data;
}

void TfmPropertyPage::ShowPageData(const TPageData& data) {
    loading_ = true;
    cbConnection->clear();
    cbConnection->addItems(data.Connections);
    cbConnection->setCurrentIndex(data.ConnectionIndex);
    cbConnection->setEnabled(cbConnection->count() > 1);
    cbBaudRate->clear();
    cbBaudRate->addItems(data.BaudRates);
    SelectBaudRate(data.BaudRate);
    edtSignalDelay->setValue(data.SignalDelay);
    edtByteTimeout->setValue(data.ByteTimeout);
    edtRetryCount->setValue(data.RetryCount);
    chbLogEnabled->setChecked(data.LogEnabled);
    loading_ = false;
    ShowInterfaceType(data.Ports.InterfaceType);
    ShowPortList(data.Ports);
}

void TfmPropertyPage::LoadPage() { ShowPageData(ReadPageData(driver_)); }

void TfmPropertyPage::SelectBaudRate(int32_t rate) {
    const int index = cbBaudRate->findText(QString::number(rate));
    if (index >= 0)
        cbBaudRate->setCurrentIndex(index);
    else if (cbBaudRate->count() > 0)
        cbBaudRate->setCurrentIndex(0);
}

void TfmPropertyPage::ShowInterfaceType(int32_t interfaceType) {
    cbBaudRate->setEnabled(interfaceType == 0);
    lblBaudRate->setEnabled(interfaceType == 0);
    edtSignalDelay->setEnabled(interfaceType == 1);
    lblSignalDelay->setEnabled(interfaceType == 1);
}

// The driver's port stays shown when it belongs to the chosen connection, listed or not (a port
// typed in by hand, a tcp:// address), so that storing the page never moves the driver to another
// port behind the user's back. Otherwise the first listed port is offered.
void TfmPropertyPage::ShowPortList(const TPortList& ports) {
    cbPort->clear();
    cbPort->addItems(ports.Names);
    const int index = ports.Names.indexOf(ports.PortName);
    if (index >= 0) {
        cbPort->setCurrentIndex(index);
    } else if (ports.PortNameIsTheirs && !ports.PortName.isEmpty()) {
        cbPort->setCurrentIndex(-1);
        cbPort->setEditText(ports.PortName);
        cbPort->lineEdit()->setCursorPosition(0);
    } else if (!ports.Names.isEmpty()) {
        cbPort->setCurrentIndex(0);
    }
    // A serial line may be named by hand even when none is listed.
    cbPort->setEnabled(!ports.Names.isEmpty() || ports.InterfaceType == 0);
}

void TfmPropertyPage::UpdateConnection() {
    const TPortList ports = ReadPortList(driver_, cbConnection->currentIndex());
    ShowInterfaceType(ports.InterfaceType);
    ShowPortList(ports);
}

TfmPropertyPage::TPageValues TfmPropertyPage::ControlValues() const {
    TPageValues values;
    values.ConnectionIndex = cbConnection->currentIndex();
    values.LogEnabled = chbLogEnabled->isChecked();
    values.PortName = cbPort->currentText().toStdString();
    bool isNumber = false;
    values.BaudRate = cbBaudRate->currentText().toInt(&isNumber);
    if (!isNumber) throw EConvertError("'" + cbBaudRate->currentText().toStdString() + "' is not a valid integer value");
    values.ByteTimeout = edtByteTimeout->value();
    values.SignalDelay = edtSignalDelay->value();
    values.RetryCount = edtRetryCount->value();
    return values;
}

void TfmPropertyPage::StoreValues(ICronal_1_0& driver, const TPageValues& values) {
    driver.put_ConnectionIndex(values.ConnectionIndex);
    driver.put_LogEnabled(values.LogEnabled);
    driver.put_PortName(values.PortName);
    driver.put_BaudRate(values.BaudRate);
    driver.put_ByteTimeout(values.ByteTimeout);
    driver.put_SignalDelay(values.SignalDelay);
    driver.put_RetryCount(values.RetryCount);
    driver.SaveParams();
}

void TfmPropertyPage::StorePage() { StoreValues(driver_, ControlValues()); }

// ---- The action frame ----

void TfmPropertyPage::SetBusy(bool busy) {
    if (busy) {
        QWidget* focus = focusWidget();
        focused_ = focus != nullptr && pnlControls->isAncestorOf(focus) ? focus : nullptr;
    }
    busy_ = busy;
    pnlControls->setEnabled(!busy);
    if (!busy && focused_ != nullptr) focused_->setFocus();
    emit BusyChanged(busy);
}

void TfmPropertyPage::RunAction(const TAction& action, const std::function<void(ICronal_1_0&)>& after) {
    if (busy_) return;
    const auto started = std::chrono::steady_clock::now();
    // The controls are read here, on the GUI thread; a value that cannot be stored ends the
    // action like any other error.
    TPageValues values;
    std::exception_ptr valuesError;
    try {
        values = ControlValues();
    } catch (...) {
        valuesError = std::current_exception();
    }
    SetBusy(true);
    workerDone_ = false;
    worker_ = std::thread([this, action, after, started, values, valuesError] {
        TActionContext context(*this);
        try {
            if (valuesError) std::rethrow_exception(valuesError);
            action(context, values);
        } catch (...) {
            context.Add(CurrentErrorText());
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        context.Add(QString("%1: %2").arg("Время выполнения", Qs(DurationToText(elapsed))));
        if (after) {
            try {
                after(driver_);
            } catch (...) {
            }
        }
        context.Post([this] { FinishAction(); });
        workerDone_ = true;
    });
}

void TfmPropertyPage::FinishAction() {
    if (worker_.joinable()) worker_.join();
    SetBusy(false);
}

// A cancel that lands between two exchanges of an action is forgotten when the next one starts,
// so it is repeated until the action has ended.
void TfmPropertyPage::CancelAction() {
    if (!busy_) return;
    driver_.CancelIO();
    if (cancelTimer_ == nullptr) {
        cancelTimer_ = new QTimer(this);
        cancelTimer_->setInterval(50);
        connect(cancelTimer_, &QTimer::timeout, this, [this] {
            if (busy_)
                driver_.CancelIO();
            else
                cancelTimer_->stop();
        });
    }
    cancelTimer_->start();
}

// ---- Handlers ----

void TfmPropertyPage::cbConnectionChange() {
    if (loading_) return;
    Guarded(this, [this] { UpdateConnection(); });
}

void TfmPropertyPage::btnRefreshClick() {
    Guarded(this, [this] {
        const int32_t index = cbConnection->currentIndex();
        driver_.UpdatePortNames(index);
        ShowPortList(ReadPortList(driver_, index));
    });
}

// Only the controls change; the driver keeps its settings until the page is stored.
void TfmPropertyPage::btnSetDefaultsClick() {
    loading_ = true;
    cbConnection->setCurrentIndex(0);
    cbConnection->setEnabled(cbConnection->count() > 1);
    SelectBaudRate(DefaultBaudRate);
    edtSignalDelay->setValue(DefaultSignalDelay);
    edtByteTimeout->setValue(DefaultByteTimeout);
    edtRetryCount->setValue(DefaultRetryCount);
    chbLogEnabled->setChecked(false);
    loading_ = false;
    Guarded(this, [this] { UpdateConnection(); });
}

void TfmPropertyPage::btnConnectClick() {
    Memo->clear();
    RunAction(
        [](TActionContext& context, const TPageValues& values) {
            ICronal_1_0& driver = context.Driver;
            StoreValues(driver, values);
            context.Check(driver.ReadVersion());
            context.Add(QString("%1: %2").arg("Версия ЭКЛЗ", Qs(driver.get_DeviceVersion())));
            context.Check(driver.ReadSerial());
            context.Add(QString("%1: %2").arg("Номер ЭКЛЗ", Qs(driver.get_DeviceSerial())));
        },
        [](ICronal_1_0& driver) { driver.Disconnect(); });
}

// The device is asked to change its speed while the driver still talks at the old one. Only when
// the device has accepted does the driver take the new speed (the driver does that itself) and
// the settings file receive it; a refusal leaves the old speed in the driver, the file and the
// page.
void TfmPropertyPage::btnSetBaudRateClick() {
    Memo->clear();
    RunAction([this](TActionContext& context, const TPageValues& values) {
        ICronal_1_0& driver = context.Driver;
        const int32_t oldRate = driver.get_BaudRate();
        TPageValues stored = values;
        stored.BaudRate = oldRate;
        StoreValues(driver, stored);
        const int32_t code = driver.WriteInterfaceParams(values.BaudRate, WriteBaudRateTimeout);
        if (code != 0) context.Post([this, oldRate] { SelectBaudRate(oldRate); });
        context.Check(code);
        context.Check(driver.SaveParams());
        context.Add("Параметры успешно установлены");
    });
}

void TfmPropertyPage::btnSearchClick() {
    Memo->clear();
    RunAction([this](TActionContext& context, const TPageValues& values) {
        ICronal_1_0& driver = context.Driver;
        StoreValues(driver, values);
        if (driver.FindDevice(0) != 0) {
            context.Add("Устройство не найдено");
            return;
        }
        const TPageData data = ReadPageData(driver);
        context.Post([this, data] { ShowPageData(data); });
        context.Add(QString("%1 %2").arg("Устройство найдено на скорости").arg(driver.get_BaudRate()));
    });
}

void TfmPropertyPage::btnDelaysClick() {
    SetBusy(true);
    Guarded(this, [this] { driver_.ShowDelaysDlg(static_cast<int32_t>(window()->winId())); });
    SetBusy(false);
}

void TfmPropertyPage::btnAboutClick() {
    SetBusy(true);
    Guarded(this, [this] { driver_.AboutBox(); });
    SetBusy(false);
}

}  // namespace cronal
