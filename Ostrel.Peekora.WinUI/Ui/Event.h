#pragma once
// A multicast event: handlers are added with a token and removed by it, and raising works on a
// copy so that a handler may remove itself (or others) while it runs.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace Ostrel::Peekora::WinUI::Ui {

using EventToken = uint64_t;

template <class... Args> class Event {
  public:
    using Handler = std::function<void(Args...)>;

    EventToken Add(Handler handler)
    {
        const EventToken token = ++last_;
        handlers_.emplace_back(token, std::move(handler));
        return token;
    }
    EventToken operator+=(Handler handler) { return Add(std::move(handler)); }
    void Remove(EventToken token)
    {
        std::erase_if(handlers_, [token](const auto& entry) { return entry.first == token; });
    }
    void Raise(Args... args) const
    {
        const auto copy = handlers_;
        for (const auto& [token, handler] : copy)
            if (IsSubscribed(token))
                handler(args...);
    }
    bool IsSubscribed(EventToken token) const
    {
        for (const auto& entry : handlers_)
            if (entry.first == token)
                return true;
        return false;
    }
    size_t Count() const noexcept { return handlers_.size(); }

  private:
    std::vector<std::pair<EventToken, Handler>> handlers_;
    EventToken last_ = 0;
};

} // namespace Ostrel::Peekora::WinUI::Ui
