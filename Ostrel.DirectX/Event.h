#pragma once
// An event with empty arguments: handlers get the sender only. Subscribing swaps the handler
// list with a compare-and-swap, so raising never takes a lock and never sees a half-built list.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Ostrel::DirectX {

template <class Sender> class Event {
  public:
    using Handler = std::function<void(Sender& sender)>;

    // Answers a token for Unsubscribe.
    int64_t Subscribe(Handler handler)
    {
        int64_t token = nextToken_.fetch_add(1) + 1;
        Update([&](List& list) { list.emplace_back(token, handler); });
        return token;
    }

    void Unsubscribe(int64_t token)
    {
        Update([&](List& list) {
            std::erase_if(list, [token](const auto& entry) { return entry.first == token; });
        });
    }

    // Calls every handler on the calling thread; a handler that throws stops the others.
    void Raise(Sender& sender) const
    {
        auto list = handlers_.load();
        if (!list)
            return;
        for (const auto& entry : *list)
            entry.second(sender);
    }

  private:
    using List = std::vector<std::pair<int64_t, Handler>>;

    template <class Change> void Update(Change change)
    {
        auto current = handlers_.load();
        for (;;) {
            auto next = current ? std::make_shared<List>(*current) : std::make_shared<List>();
            change(*next);
            std::shared_ptr<const List> replacement = std::move(next);
            if (handlers_.compare_exchange_weak(current, replacement))
                return;
        }
    }

    std::atomic<std::shared_ptr<const List>> handlers_;
    std::atomic<int64_t> nextToken_{0};
};

} // namespace Ostrel::DirectX
