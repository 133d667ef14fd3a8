// The driver's property page "Драйвер ЭКЛЗ": the connection, its port and speed, the signal
// delay, the byte time-out, the retry count and the log switch, with the actions that test the
// link, write the device's speed and search for the device, and the buttons for the delays
// dialog, the about box and the default settings.
//
// The page talks to the driver only through its automation interface, as a host would. Work
// with the device runs on a worker thread: the page's controls are off meanwhile, the results
// go into the Memo line by line, and the GUI thread stays free. Reading the settings and the
// port lists is quick and stays on the GUI thread.
#pragma once

#include <QStringList>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "cronal/Cronal.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;

namespace cronal {

class TfmPropertyPage : public QWidget {
    Q_OBJECT

public:
    explicit TfmPropertyPage(ICronal_1_0& driver, QWidget* parent = nullptr);
    // Cancels and waits for an action still running.
    ~TfmPropertyPage() override;

    // The driver's settings into the controls. Raises what the driver raises.
    void LoadPage();
    // The controls into the driver, then the settings file. Raises what the driver raises, and
    // EConvertError for a speed that is not a number.
    void StorePage();

    // True while an action runs on the worker.
    bool Busy() const { return busy_; }
    // Ends the running exchange (the driver's CancelIO); the action then ends with result -2.
    void CancelAction();

signals:
    void BusyChanged(bool busy);

private:
    // What the controls hold, in the form StorePage hands it to the driver.
    struct TPageValues {
        int32_t ConnectionIndex = 0;
        bool LogEnabled = false;
        std::string PortName;
        int32_t BaudRate = 0;
        int32_t ByteTimeout = 0;
        int32_t SignalDelay = 0;
        int32_t RetryCount = 0;
    };
    // The port list of one connection, and the port name to show with it.
    struct TPortList {
        int32_t InterfaceType = 0;
        QStringList Names;
        QString PortName;
        bool PortNameIsTheirs = false;  // the driver's port belongs to this connection
    };
    // The driver's settings as LoadPage shows them.
    struct TPageData {
        QStringList Connections;
        int32_t ConnectionIndex = 0;
        QStringList BaudRates;
        int32_t BaudRate = 0;
        int32_t SignalDelay = 0;
        int32_t ByteTimeout = 0;
        int32_t RetryCount = 0;
        bool LogEnabled = false;
        TPortList Ports;
    };
    class TActionContext;
    using TAction = std::function<void(TActionContext&, const TPageValues&)>;

    void CreateControls();
    TPageValues ControlValues() const;
    static void StoreValues(ICronal_1_0& driver, const TPageValues& values);
    static TPageData ReadPageData(ICronal_1_0& driver);
    static TPortList ReadPortList(ICronal_1_0& driver, int32_t connectionIndex);
    void ShowPageData(const TPageData& data);
    void ShowInterfaceType(int32_t interfaceType);
    void ShowPortList(const TPortList& ports);
    void SelectBaudRate(int32_t rate);
    // The connection-dependent update: speed or delay by the interface type, then the ports.
    void UpdateConnection();

    // The frame shared by the device actions: controls off, the action on the worker with its
    // errors into the Memo, the time line, then `after` (its errors ignored), controls back on.
    void RunAction(const TAction& action, const std::function<void(ICronal_1_0&)>& after = {});
    void FinishAction();
    void SetBusy(bool busy);

    void cbConnectionChange();
    void btnRefreshClick();
    void btnSetDefaultsClick();
    void btnConnectClick();
    void btnSetBaudRateClick();
    void btnSearchClick();
    void btnDelaysClick();
    void btnAboutClick();

    ICronal_1_0& driver_;

    QWidget* pnlControls = nullptr;  // everything but the Memo: off while an action runs
    QLabel* lblConnection = nullptr;
    QComboBox* cbConnection = nullptr;
    QLabel* lblPort = nullptr;
    QComboBox* cbPort = nullptr;
    QToolButton* btnRefresh = nullptr;
    QLabel* lblBaudRate = nullptr;
    QComboBox* cbBaudRate = nullptr;
    QLabel* lblSignalDelay = nullptr;
    QSpinBox* edtSignalDelay = nullptr;
    QLabel* lblByteTimeout = nullptr;
    QSpinBox* edtByteTimeout = nullptr;
    QLabel* lblRetryCount = nullptr;
    QSpinBox* edtRetryCount = nullptr;
    QCheckBox* chbLogEnabled = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QPushButton* btnConnect = nullptr;
    QPushButton* btnSetBaudRate = nullptr;
    QPushButton* btnSearch = nullptr;
    QPushButton* btnDelays = nullptr;
    QPushButton* btnAbout = nullptr;
    QPushButton* btnSetDefaults = nullptr;

    bool loading_ = false;  // the controls are being filled: no change handlers
    bool busy_ = false;
    QWidget* focused_ = nullptr;
    QTimer* cancelTimer_ = nullptr;
    std::thread worker_;
    std::atomic<bool> workerDone_{true};
};

}  // namespace cronal
