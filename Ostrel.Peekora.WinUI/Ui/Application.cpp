/*
 * Handles failures that nothing else caught on the UI thread: it logs them, passes them to the
 * registered handlers and finally shows the notice. One mutex guards the handlers, the notice and
 * the token counter, but callbacks run on copies after it is released.
 */
#include "Ostrel.Peekora.WinUI/Ui/Application.h"

#include <mutex>
#include <utility>
#include <vector>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"

namespace Ostrel::Peekora::WinUI::Ui {

namespace {
std::mutex noticeLock;
std::function<void(const std::string&)> failureNotice;
using UnhandledHandlers = std::vector<std::pair<EventToken, std::function<void(std::exception_ptr)>>>;
UnhandledHandlers unhandled;
EventToken lastToken = 0;
} // namespace

EventToken Application::AddUnhandledException(std::function<void(std::exception_ptr)> handler)
{
    std::lock_guard<std::mutex> guard(noticeLock);
    // Tokens count up from 1 and aren't reused after a removal, so an old token can't remove a
    // newer handler.
    unhandled.emplace_back(++lastToken, std::move(handler));
    return lastToken;
}

void Application::RemoveUnhandledException(EventToken token)
{
    std::lock_guard<std::mutex> guard(noticeLock);
    std::erase_if(unhandled, [token](const auto& entry) { return entry.first == token; });
}

void Application::SetFailureNotice(std::function<void(const std::string& message)> notice)
{
    std::lock_guard<std::mutex> guard(noticeLock);
    failureNotice = std::move(notice);
}

void Application::ReportUnhandled(std::exception_ptr failure) noexcept
{
    try {
        const std::string text = Ostrel::Diagnostics::ExceptionText(failure);
        Ostrel::Peekora::Core::Diagnostics::TraceError("Unhandled failure on the UI thread: " + text);
        std::function<void(const std::string&)> notice;
        UnhandledHandlers handlers;
        {
            // Copying lets a callback add or remove handlers without deadlocking on this
            // non-recursive mutex. A handler removed during a report may still be called once by
            // it.
            std::lock_guard<std::mutex> guard(noticeLock);
            notice = failureNotice;
            handlers = unhandled;
        }
        for (const auto& [token, handler] : handlers) {
            // Caught per handler, so one that throws stops neither the later handlers nor the
            // notice.
            try {
                handler(failure);
            } catch (...) {
                Ostrel::Peekora::Core::Diagnostics::TraceError(
                    "An unhandled-failure handler failed: " +
                    Ostrel::Diagnostics::ExceptionText(std::current_exception()));
            }
        }
        if (notice)
            notice(text);
    } catch (...) {
    }
}

} // namespace Ostrel::Peekora::WinUI::Ui
