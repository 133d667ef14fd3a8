// The Qt application the driver's dialogs run in. A host with its own QApplication (the test
// program) lends it, and then the dialogs must be asked for on its GUI thread. A host without
// one (python/cronal.py, a plain C++ program) gets one made on the calling thread for the length
// of the call. Before Qt is started the platform is checked (its plugin is there, its display
// answers), so that a missing display ends in an error message rather than Qt ending the host.
#pragma once

#include <memory>
#include <string>
#include <vector>

class QApplication;
class QWidget;

namespace cronal {

class TUiApplication {
public:
    // Raises Exception with a message when no dialog can be shown from here.
    TUiApplication();
    ~TUiApplication();
    TUiApplication(const TUiApplication&) = delete;
    TUiApplication& operator=(const TUiApplication&) = delete;

    // The host's active window, the owner of a dialog that names none; nullptr when there is none.
    static QWidget* ActiveWindow();

private:
    std::vector<std::string> args_;
    std::vector<char*> argv_;
    int argc_ = 0;
    std::unique_ptr<QApplication> owned_;
};

// The Qt platform the dialogs can use when no application runs yet: the first entry of
// QT_QPA_PLATFORM (a list separated by ';'), or of xcb and wayland when it is not set, whose
// plugin is installed and whose display answers. For xcb, Display holds a connection to the X
// server until Qt has made its own. Raises Exception saying why no platform can be used.
struct TQtPlatform {
    std::string Name;
    std::shared_ptr<void> Display;
};
TQtPlatform ChooseQtPlatform();

}  // namespace cronal
