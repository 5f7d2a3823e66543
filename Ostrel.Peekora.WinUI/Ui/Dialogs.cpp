/*
 * Holds the dialog service shared by the whole process and hands requests to it; with none
 * installed, the continuation runs at once, before Show returns.
 */
#include "Ostrel.Peekora.WinUI/Ui/Dialogs.h"

#include <mutex>
#include <stdexcept>

namespace Ostrel::Peekora::WinUI::Ui {

namespace {
std::mutex serviceLock;
std::shared_ptr<IDialogService> service;
} // namespace

void Dialogs::SetService(std::shared_ptr<IDialogService> value)
{
    std::lock_guard<std::mutex> guard(serviceLock);
    service = std::move(value);
}

std::shared_ptr<IDialogService> Dialogs::Service()
{
    std::lock_guard<std::mutex> guard(serviceLock);
    return service;
}

void Dialogs::Show(Element* owner, const DialogRequest& request, std::function<void(DialogResult)> then)
{
    // This copy keeps the service alive through the call, and the lock is already released when
    // outside code runs.
    auto current = Service();
    if (!current) {
        if (then)
            then(DialogResult::None);
        return;
    }
    if (current->IsOpen())
        throw std::logic_error("Only a single dialog can be open at any time.");
    current->Show(owner, request, std::move(then));
}

} // namespace Ostrel::Peekora::WinUI::Ui
