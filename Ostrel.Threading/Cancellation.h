/*
 * Carries a stop request from a source to its tokens through one shared atomic flag, which stays
 * alive while either side holds it. Nothing blocks or calls back: work has to poll its token, and
 * a flag once set is not reset. Linked tokens form a chain that is searched on each poll.
 */
#pragma once
// Cooperative cancellation: a source sets the flag, tokens poll it.
#include <atomic>
#include <memory>
#include <stdexcept>

namespace Ostrel::Threading {

class OperationCanceledException : public std::runtime_error {
public:
    OperationCanceledException() : std::runtime_error("The operation was canceled.") {}
};

class CancellationToken {
public:
    CancellationToken() = default; // never cancelled

    bool IsCancellationRequested() const noexcept
    {
        // Relaxed order is enough for the flag alone; it does not make other data written before
        // Cancel visible.
        return (flag_ && flag_->load(std::memory_order_relaxed)) || (linked_ && linked_->IsCancellationRequested());
    }
    void ThrowIfCancellationRequested() const
    {
        if (IsCancellationRequested())
            throw OperationCanceledException();
    }
    static CancellationToken None() { return {}; }

    // Cancelled as soon as either token is: an owner's own cancellation (a Dispose) joined with
    // the caller's token.
    static CancellationToken Linked(const CancellationToken& first, const CancellationToken& second)
    {
        // A token with neither flag nor link can never be cancelled, so the other is returned
        // unchanged.
        if (!second.flag_ && !second.linked_)
            return first;
        if (!first.flag_ && !first.linked_)
            return second;
        // A token has room for one flag and one link, so second goes to the end of first's chain:
        // A linked to B, joined with C, gives A, B, C.
        CancellationToken joined(first.flag_);
        joined.linked_ = std::make_shared<const CancellationToken>(
            first.linked_ ? Linked(*first.linked_, second) : second);
        return joined;
    }

private:
    friend class CancellationSource;
    explicit CancellationToken(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
    std::shared_ptr<std::atomic<bool>> flag_;
    std::shared_ptr<const CancellationToken> linked_;
};

class CancellationSource {
public:
    CancellationSource() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    void Cancel() noexcept { flag_->store(true, std::memory_order_relaxed); }
    bool IsCancellationRequested() const noexcept { return flag_->load(std::memory_order_relaxed); }
    CancellationToken Token() const { return CancellationToken(flag_); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

} // namespace Ostrel::Threading
