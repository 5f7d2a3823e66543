/*
 * Implements the refresh event with a mutex and a condition variable for builds without Windows
 * events. Handles opened under the same name share one state through StateOf, so Set on one wakes
 * a Wait on another. Interruption belongs to the single handle, although it uses the shared lock
 * and condition.
 */
#include "Ostrel.Peekora.Core/PreviewRefreshSignal.h"

#include <pthread.h>

#include <condition_variable>
#include <map>
#include <mutex>

namespace Ostrel::Peekora::Core {
namespace {

// Natively the named event lives only inside this process (enough for the engine's own tests).
struct SharedState {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Signalled = false;
};

std::shared_ptr<SharedState> StateOf(const std::string& name)
{
    static std::mutex lock;
    // Weak references let the state go with its last handle, so opening the name again later
    // starts with an event that is not set.
    static std::map<std::string, std::weak_ptr<SharedState>> events;
    std::lock_guard guard(lock);
    auto& slot = events[name];
    auto state = slot.lock();
    if (!state) {
        state = std::make_shared<SharedState>();
        slot = state;
    }
    return state;
}

class ProcessEvent : public IRefreshEvent {
  public:
    explicit ProcessEvent(const std::string& name) : state_(StateOf(name)) {}
    void Set() override
    {
        {
            std::lock_guard guard(state_->Lock);
            state_->Signalled = true;
        }
        state_->Changed.notify_all();
    }
    void Reset() override
    {
        std::lock_guard guard(state_->Lock);
        state_->Signalled = false;
    }
    bool Wait() override
    {
        std::unique_lock guard(state_->Lock);
        // Changed is shared by all handles of the name, so each waiter tests its own interrupted_
        // after a wake.
        state_->Changed.wait(guard, [&] { return state_->Signalled || interrupted_; });
        // Interruption wins when the event is set too.
        return !interrupted_;
    }
    bool IsSet() override
    {
        std::lock_guard guard(state_->Lock);
        return state_->Signalled && !interrupted_;
    }
    void Interrupt() override
    {
        {
            std::lock_guard guard(state_->Lock);
            interrupted_ = true;
        }
        state_->Changed.notify_all();
    }

  private:
    std::shared_ptr<SharedState> state_;
    bool interrupted_ = false; // guarded by the state's lock
};

} // namespace

std::unique_ptr<IRefreshEvent> PreviewRefreshSignal::OpenRefreshEvent(const std::string& name)
{
    return std::make_unique<ProcessEvent>(name);
}

void PreviewRefreshSignal::NameListenerThread() noexcept
{
    // Linux allows 15 characters plus the terminator and refuses longer names; this one has 14.
    pthread_setname_np(pthread_self(), "PreviewRefresh");
}

} // namespace Ostrel::Peekora::Core
