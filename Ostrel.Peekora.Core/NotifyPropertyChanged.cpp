/*
 * Keeps the handlers in an immutable list that Add and Remove copy, change and swap in atomically.
 * Raise walks the list it loaded, so a handler removed meanwhile by another thread may still get
 * that one call. OnPropertyChanged skips the raise when the list is empty.
 */
#include "Ostrel.Peekora.Core/NotifyPropertyChanged.h"

namespace Ostrel::Peekora::Core {

PropertyChangedEvent::Token PropertyChangedEvent::Add(Handler handler)
{
    Token id = next_++;
    auto callback = std::make_shared<const Handler>(std::move(handler));
    auto current = handlers_.load();
    for (;;) {
        auto updated = std::make_shared<List>(*current);
        updated->push_back(Entry{id, callback});
        // On failure, which may be spurious, current is reloaded with the latest list, so the copy
        // is rebuilt from it with the same id and callback.
        if (handlers_.compare_exchange_weak(current, std::shared_ptr<const List>(std::move(updated))))
            return id;
    }
}

bool PropertyChangedEvent::Remove(Token token)
{
    auto current = handlers_.load();
    for (;;) {
        auto updated = std::make_shared<List>();
        bool found = false;
        for (const auto& entry : *current) {
            if (!found && entry.Id == token)
                found = true;
            else
                updated->push_back(entry);
        }
        if (!found)
            return false;
        if (handlers_.compare_exchange_weak(current, std::shared_ptr<const List>(std::move(updated))))
            return true;
    }
}

bool PropertyChangedEvent::HasHandlers() const
{
    return !handlers_.load()->empty();
}

void PropertyChangedEvent::Raise(INotifyPropertyChanged* sender, const std::string& propertyName) const
{
    auto snapshot = handlers_.load();
    // An empty std::function is skipped, since calling it would throw std::bad_function_call.
    for (const auto& entry : *snapshot)
        if (*entry.Callback)
            (*entry.Callback)(sender, propertyName);
}

void NotifyPropertyChanged::OnPropertyChanged(const std::string& name)
{
    if (propertyChanged_.HasHandlers())
        propertyChanged_.Raise(this, name);
}

} // namespace Ostrel::Peekora::Core
