/*
 * Saves a settings object to its file, at once or after a delay on a one-shot timer, and reads
 * file text with retries. SerializeWith starts both kinds of save: a delayed one passes through
 * the timer callback to RunTimedWrite, Dispose and FlushAll go through FlushPending, and all of
 * them end in Write. Where locks nest, the order is PendingState::Lock, writeLock_, timerLock_,
 * then the registry lock; the mutexes are not recursive, so Write must be called without
 * timerLock_.
 */
#include "Ostrel.Peekora.Core/JsonBasedSettings.h"

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/JsonBasedSettingsPlatform.h"
#include "Ostrel.Peekora.Core/ProductInfo.h"

namespace Ostrel::Peekora::Core {
namespace {

// A pause follows each failed attempt, the last included, so a file that stays locked costs about
// 10 * 100 ms = 1 second.
constexpr int SharingAttempts = 10;
constexpr uint32_t SharingPauseMilliseconds = 100;

std::mutex& DefaultSchedulerLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<ITimerScheduler>& DefaultSchedulerSlot()
{
    static std::shared_ptr<ITimerScheduler> slot;
    return slot;
}

} // namespace

// Shared between an object and its timer callbacks, so a callback never runs on a destroyed object.
struct JsonBasedSettingsBase::PendingState {
    std::mutex Lock;
    JsonBasedSettingsBase* Owner = nullptr;
};

namespace {

std::mutex& RegistryLock()
{
    static std::mutex lock;
    return lock;
}

// Objects with a pending timed write.
std::set<std::shared_ptr<void>>& Registry()
{
    // Entries are shared_ptr<void> because PendingState is a private type that a free function
    // cannot name. The set orders by address, so inserting a state twice or erasing an absent one
    // changes nothing.
    static std::set<std::shared_ptr<void>> registry;
    return registry;
}

// A failed write is traced, not thrown: it happens in a timer callback or while disposing.
void TraceWriteError(const std::optional<std::filesystem::path>& path, const std::exception& e, const char* member)
{
    Diagnostics::TraceError("Error serializing instance settings to '" + (path ? PathToUtf8(*path) : "") +
                                "': " + Ostrel::Diagnostics::ExceptionText(e),
                            member, "JsonBasedSettings");
}

} // namespace

JsonBasedSettingsBase::JsonBasedSettingsBase()
    : scheduler_(DefaultScheduler()), state_(std::make_shared<PendingState>())
{
    state_->Owner = this;
}

JsonBasedSettingsBase::~JsonBasedSettingsBase()
{
    Detach();
}

void JsonBasedSettingsBase::Detach() noexcept
{
    {
        // A timer callback holds this lock for its whole write, so clearing Owner waits for a
        // running one; a later callback sees null and returns.
        std::lock_guard guard(state_->Lock);
        state_->Owner = nullptr;
    }
    std::lock_guard guard(timerLock_);
    if (timer_) {
        timer_->Cancel();
        timer_.reset();
    }
    std::lock_guard registryGuard(RegistryLock());
    Registry().erase(state_);
}

std::optional<std::filesystem::path> JsonBasedSettingsBase::FilePath() const
{
    std::lock_guard guard(pathLock_);
    return filePath_;
}

void JsonBasedSettingsBase::SetFilePath(std::optional<std::filesystem::path> path)
{
    std::lock_guard guard(pathLock_);
    filePath_ = std::move(path);
}

void JsonBasedSettingsBase::SetScheduler(std::shared_ptr<ITimerScheduler> scheduler)
{
    std::lock_guard guard(timerLock_);
    // A timer that already exists stays with the scheduler that created it; the new one serves the
    // next timer and the pauses in Write.
    scheduler_ = scheduler ? std::move(scheduler) : DefaultScheduler();
}

std::shared_ptr<ITimerScheduler> JsonBasedSettingsBase::DefaultScheduler()
{
    std::lock_guard guard(DefaultSchedulerLock());
    auto& slot = DefaultSchedulerSlot();
    return slot ? slot : ITimerScheduler::System();
}

void JsonBasedSettingsBase::SetDefaultScheduler(std::shared_ptr<ITimerScheduler> scheduler)
{
    std::lock_guard guard(DefaultSchedulerLock());
    DefaultSchedulerSlot() = std::move(scheduler);
}

bool JsonBasedSettingsBase::IsSharingViolation(const std::exception& e) noexcept
{
    // The pointer form of dynamic_cast yields null for other exception types instead of throwing,
    // which suits noexcept.
    auto* error = dynamic_cast<const Ostrel::Diagnostics::HResultError*>(&e);
    return error != nullptr && error->HResult() == JsonBasedSettingsPlatform::SharingViolation;
}

bool JsonBasedSettingsBase::RetryOnSharingViolation(ITimerScheduler& scheduler, const std::function<void()>& action)
{
    for (int attempt = 0; attempt < SharingAttempts; ++attempt) {
        try {
            action();
            return true;
        } catch (const std::exception& e) {
            if (!IsSharingViolation(e))
                throw;
        }
        scheduler.Sleep(SharingPauseMilliseconds);
    }
    return false;
}

std::optional<std::string> JsonBasedSettingsBase::ReadText(const std::filesystem::path& path)
{
    std::optional<std::string> text;
    // A static read has no object whose scheduler it could use, so the pauses come from the
    // default one.
    auto scheduler = DefaultScheduler();
    bool read = RetryOnSharingViolation(
        *scheduler, [&] { text = JsonBasedSettingsPlatform::ReadFile(path, SettingsJson::MaxFileBytes); });
    if (!read)
        return std::nullopt;
    return text;
}

void JsonBasedSettingsBase::TraceReadFailure(const std::string& prefix, const std::exception& e)
{
    Diagnostics::TraceError(prefix + Ostrel::Diagnostics::ExceptionText(e), "Deserialize", "JsonBasedSettings");
}

void JsonBasedSettingsBase::SerializeWith(Producer produce, bool force, int32_t delay)
{
    // Tested before HasChanged, so a missing path is reported even when there is nothing to save.
    if (!FilePath())
        throw InvalidOperationException("Cannot serialize settings because FilePath is not set.");
    if (!force && !HasChanged())
        return;
    // A timer armed earlier is left running; when it fires, Write finds HasChanged cleared and
    // does nothing, unless that pending write is forced.
    if (delay <= 0) {
        Write(produce, force);
        return;
    }
    std::lock_guard guard(timerLock_);
    ++armSerial_;
    if (!timer_) {
        // Only the call that creates the timer stores a producer; later calls just restart it. The
        // producer runs at write time, so it picks up values set after this call. With a delay of
        // 500 ms, saves at 0 and 300 ms give one write at 800 ms.
        pending_ = PendingWrite{std::move(produce), force};
        // The callback holds a weak reference, so a timer that outlives the object does not keep
        // the state alive.
        std::weak_ptr<PendingState> weak = state_;
        timer_ = scheduler_->CreateTimer([weak] {
            auto state = weak.lock();
            if (!state)
                return;
            std::lock_guard stateGuard(state->Lock);
            if (state->Owner == nullptr)
                return;
            uint64_t fired = 0;
            {
                std::lock_guard timerGuard(state->Owner->timerLock_);
                // Read before the write starts, so that RunTimedWrite can tell whether a save
                // arrived meanwhile.
                fired = state->Owner->armSerial_;
            }
            state->Owner->RunTimedWrite(fired);
        });
        std::lock_guard registryGuard(RegistryLock());
        Registry().insert(state_);
    }
    timer_->Start(static_cast<uint32_t>(delay));
}

void JsonBasedSettingsBase::RunTimedWrite(uint64_t firedSerial)
{
    PendingWrite pending;
    std::shared_ptr<IOneShotTimer> timer;
    {
        std::lock_guard guard(timerLock_);
        if (!timer_)
            return;
        // Copied, not moved: after a failure or a re-arm the same pending write is needed again.
        // Working on copies also lets Write run without timerLock_, which it takes itself.
        pending = pending_;
        timer = timer_;
    }
    try {
        Write(pending.Produce, pending.Force);
    } catch (const std::exception& e) {
        TraceWriteError(FilePath(), e, "Serialize");
        return; // the timer stays armed for the next save
    } catch (...) {
        TraceWriteError(FilePath(), std::runtime_error("unknown exception"), "Serialize");
        return;
    }
    std::lock_guard guard(timerLock_);
    // A save that re-armed the timer while this write ran keeps it: it fires again.
    if (timer_ == timer && armSerial_ == firedSerial) {
        timer_.reset();
        std::lock_guard registryGuard(RegistryLock());
        Registry().erase(state_);
    }
}

void JsonBasedSettingsBase::Write(const Producer& produce, bool force)
{
    std::lock_guard guard(writeLock_);
    // Checked again under writeLock_, since another thread may have saved the same changes while
    // this one waited.
    if (!force && !HasChanged())
        return;
    auto path = FilePath();
    if (!path)
        throw InvalidOperationException("Cannot serialize settings because FilePath is not set.");
    // Taken before the JSON is produced: a property changed during produce() or the file work
    // moves the generation on, and HasChanged then stays set for the next save.
    uint64_t generation = ChangeGeneration();
    std::string bytes = produce();
    std::filesystem::path temporary = *path;
    // Appends to the name without a separator, so "a.json" becomes "a.json.tmp" in the same
    // directory.
    temporary += ".tmp";
    IOUtilities::FileEnsureDirectory(temporary, true);
    JsonBasedSettingsPlatform::WriteFile(temporary, bytes);
    std::shared_ptr<ITimerScheduler> scheduler;
    {
        std::lock_guard timerGuard(timerLock_);
        scheduler = scheduler_;
    }
    // When all attempts meet a sharing violation, Write returns without an exception and
    // HasChanged stays set.
    bool replaced =
        RetryOnSharingViolation(*scheduler, [&] { JsonBasedSettingsPlatform::PutInPlace(temporary, *path); });
    if (replaced)
        ClearHasChangedIfUnchangedSince(generation);
}

bool JsonBasedSettingsBase::HasPendingWrite() const
{
    std::lock_guard guard(timerLock_);
    return timer_ != nullptr;
}

void JsonBasedSettingsBase::FlushPending() noexcept
{
    PendingWrite pending;
    {
        std::lock_guard guard(timerLock_);
        if (!timer_)
            return;
        // The timer is dropped before writing, so a failure here is traced and leaves no pending
        // write behind; RunTimedWrite, by contrast, keeps its timer.
        timer_->Cancel();
        timer_.reset();
        pending = std::move(pending_);
        std::lock_guard registryGuard(RegistryLock());
        Registry().erase(state_);
    }
    try {
        Write(pending.Produce, pending.Force);
    } catch (const std::exception& e) {
        TraceWriteError(FilePath(), e, "Dispose");
    }
}

void JsonBasedSettingsBase::Dispose()
{
    // Waits for a timer callback in progress. If that write succeeded, FlushPending finds no
    // timer; if it failed, the write is tried once more.
    std::lock_guard stateGuard(state_->Lock);
    FlushPending();
}

void JsonBasedSettingsBase::FlushAll()
{
    std::vector<std::shared_ptr<void>> pending;
    {
        std::lock_guard guard(RegistryLock());
        // Works on a copy because FlushPending erases from the registry under the same lock. The
        // copied pointers keep each state alive even if its object is destroyed meanwhile; Owner
        // is then null.
        pending.assign(Registry().begin(), Registry().end());
    }
    for (auto& entry : pending) {
        auto state = std::static_pointer_cast<PendingState>(entry);
        std::lock_guard stateGuard(state->Lock);
        if (state->Owner != nullptr)
            state->Owner->FlushPending();
    }
}

} // namespace Ostrel::Peekora::Core
