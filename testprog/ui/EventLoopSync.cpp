#include "testprog/ui/EventLoopSync.h"

#include <QCoreApplication>

#include "testprog/NotifyThread.h"

namespace cronal::tst {

void BindSynchronizeToEventLoop() {
    SetMainThread([] {
        // On the worker: queue a run of the waiting calls on the application's thread.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [] { CheckSynchronize(); }, Qt::QueuedConnection);
    });
}

void UnbindSynchronize() { ClearMainThread(); }

}  // namespace cronal::tst
