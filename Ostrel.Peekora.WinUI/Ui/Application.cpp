#include "Ostrel.Peekora.WinUI/Ui/Application.h"

#include <mutex>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"

namespace Ostrel::Peekora::WinUI::Ui {

namespace {
std::mutex noticeLock;
std::function<void(const std::string&)> failureNotice;
} // namespace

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
        {
            std::lock_guard<std::mutex> guard(noticeLock);
            notice = failureNotice;
        }
        if (notice)
            notice(text);
    } catch (...) {
    }
}

} // namespace Ostrel::Peekora::WinUI::Ui
