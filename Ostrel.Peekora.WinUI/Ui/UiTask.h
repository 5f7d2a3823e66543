#pragma once
// "Run on the pool, continue on the UI thread": the stand-in for an awaited background task.
//
// The work runs on the thread pool with the token; its result (or failure) is queued back to the
// dispatcher. Nothing reaches the UI thread once the token is cancelled: a cancelled
// operation's continuation never runs, so a newer request cannot be overwritten by an older one.
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "Ostrel.Peekora.WinUI/Ui/Dispatcher.h"
#include "Ostrel.Threading/Cancellation.h"
#include "Ostrel.Threading/ThreadPool.h"

namespace Ostrel::Peekora::WinUI::Ui {

using FailureCallback = std::function<void(std::exception_ptr)>;

namespace Detail {
inline bool IsCancellation(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Ostrel::Threading::OperationCanceledException&) {
        return true;
    } catch (...) {
        return false;
    }
}

inline void DeliverFailure(Dispatcher& ui, const FailureCallback& failed, std::exception_ptr failure)
{
    if (failed)
        ui.Guard([&] { failed(failure); });
    else
        ui.Guard([&] { std::rethrow_exception(failure); });
}
} // namespace Detail

// work(token) -> Result on the pool; then(result) on the UI thread. A failure other than
// cancellation goes to failed (or the dispatcher's unhandled handler) on the UI thread.
template <class Work, class Then>
void RunOnPool(const std::shared_ptr<Dispatcher>& ui, Ostrel::Threading::CancellationToken token, Work work,
               Then then, FailureCallback failed = {},
               Ostrel::Threading::ThreadPool& pool = Ostrel::Threading::ThreadPool::Shared())
{
    using Result = std::invoke_result_t<Work, const Ostrel::Threading::CancellationToken&>;
    std::weak_ptr<Dispatcher> weakUi = ui;
    pool.Submit([weakUi, token, work = std::move(work), then = std::move(then), failed = std::move(failed)]() mutable {
        if (token.IsCancellationRequested())
            return;
        std::exception_ptr failure;
        std::shared_ptr<std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>>> result =
            std::make_shared<std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>>>();
        try {
            if constexpr (std::is_void_v<Result>) {
                work(token);
                result->emplace(true);
            } else {
                result->emplace(work(token));
            }
        } catch (...) {
            failure = std::current_exception();
            if (Detail::IsCancellation(failure))
                return;
        }
        auto dispatcher = weakUi.lock();
        if (!dispatcher)
            return;
        std::weak_ptr<Dispatcher> again = dispatcher;
        dispatcher->TryEnqueue([again, token, result, failure, then = std::move(then),
                                failed = std::move(failed)]() mutable {
            auto ui = again.lock();
            if (!ui || token.IsCancellationRequested())
                return;
            if (failure) {
                Detail::DeliverFailure(*ui, failed, failure);
                return;
            }
            if constexpr (std::is_void_v<Result>)
                then();
            else
                then(std::move(**result));
        });
    });
}

} // namespace Ostrel::Peekora::WinUI::Ui
