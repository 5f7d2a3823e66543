#pragma once
// The UI thread's start and message loop.
//
// Run initializes OLE (single-threaded apartment), binds a dispatcher to the calling thread,
// calls start (which creates the main window), and pumps messages until Quit; every window
// procedure, queued item and timer of the layer runs inside the dispatcher's catch-all, whose
// default handler logs the failure and tells the user through FailureNotice.
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "Ostrel.Peekora.WinUI/Ui/Dispatcher.h"
#include "Ostrel.Peekora.WinUI/Ui/Event.h"

namespace Ostrel::Peekora::WinUI::Ui {

class Application {
  public:
    // Answers the loop's exit code.
    static int Run(const std::function<void()>& start);
    // Ends the loop (the main window calls it when it is destroyed).
    static void Quit(int exitCode = 0);

    // The dispatcher of the UI thread; null before Run.
    static std::shared_ptr<Dispatcher> UiDispatcher();

    // Shown for a failure that reached the catch-all (the main window shows a toast).
    static void SetFailureNotice(std::function<void(const std::string& message)> notice);

    // Handlers told of every failure that reached the catch-all, after it is logged and before
    // the notice (the app object's crash handling).
    static EventToken AddUnhandledException(std::function<void(std::exception_ptr)> handler);
    static void RemoveUnhandledException(EventToken token);

    // The default unhandled-failure handler: log, the handlers, then the notice.
    static void ReportUnhandled(std::exception_ptr failure) noexcept;

    // A dispatcher on a platform message window bound to the calling thread.
    static std::shared_ptr<Dispatcher> CreateDispatcherForCurrentThread(
        std::shared_ptr<IUiClock> clock = IUiClock::System());
};

} // namespace Ostrel::Peekora::WinUI::Ui
