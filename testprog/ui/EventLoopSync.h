// Binds the core's hand-off to the main thread (SetMainThread, Synchronize) to the Qt event loop:
// a worker's Synchronize posts a wake-up to the application object, and the event loop runs the
// queued calls (CheckSynchronize) on the GUI thread.
#pragma once

namespace cronal::tst {

// Makes the calling thread, the GUI thread of the running QApplication, the core's main thread.
void BindSynchronizeToEventLoop();
// Forgets it (at program end, after the last worker has ended).
void UnbindSynchronize();

}  // namespace cronal::tst
