#include "Ostrel.Peekora.WinUI/Ui/Application.h"

#include <stdexcept>

// Natively there is no message loop: the portable code is driven by tests on a manual window.
namespace Ostrel::Peekora::WinUI::Ui {

int Application::Run(const std::function<void()>&)
{
    throw std::runtime_error("The UI loop runs only on Windows.");
}

void Application::Quit(int) {}

std::shared_ptr<Dispatcher> Application::UiDispatcher()
{
    return Dispatcher::ForCurrentThread();
}

std::shared_ptr<Dispatcher> Application::CreateDispatcherForCurrentThread(std::shared_ptr<IUiClock>)
{
    throw std::runtime_error("The UI loop runs only on Windows.");
}

} // namespace Ostrel::Peekora::WinUI::Ui
