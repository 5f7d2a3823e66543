/*
 * Lets timer and settings code run in tests without real waiting: a scheduler keeps a virtual
 * clock that moves only through Advance and Sleep, and ManualTime makes it the default of the
 * settings engine while in scope. A test changes settings, calls Advance to run the timer
 * callbacks on its own thread, then reads the logged starts and sleeps or the recorded traces. One
 * lock guards the clock, the timers and both logs, and it is released before a callback or hook
 * runs, so these may call the scheduler again. The sample settings class keeps its values in the
 * base's property bag, and its type info moves them to and from JSON through the same accessors.
 */
#pragma once
// Helpers of the settings, history and refresh tests: virtual time, a trace recorder, a small
// settings class with its JSON contract, and a child process that runs in parallel.
#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/JsonBasedSettings.h"
#include "Ostrel.Peekora.Core/OneShotTimer.h"
#include "Support/ChildProcess.h"

namespace SettingsTests {

using namespace Ostrel::Peekora::Core;

// Time moves only when the test says so; due timers fire on the thread that advances it.
class ManualTimerScheduler : public ITimerScheduler {
  public:
    class Timer : public IOneShotTimer {
      public:
        Timer(ManualTimerScheduler& owner, std::function<void()> callback)
            : owner_(owner), callback_(std::move(callback))
        {
        }
        void Start(uint32_t due) override
        {
            std::lock_guard guard(owner_.lock_);
            // The deadline is absolute and replaces an earlier one: Start(500) at 1000 gives 1500,
            // and a second Start(500) at 1200 moves it to 1700.
            due_ = owner_.now_ + due;
            owner_.starts_.push_back(due);
        }
        void Cancel() override
        {
            std::lock_guard guard(owner_.lock_);
            // The timer stays in the owner's list and is skipped while it has no deadline. A
            // callback that Advance has already picked still runs.
            due_.reset();
        }

      private:
        friend class ManualTimerScheduler;
        // A plain reference, so the scheduler must outlive its timers.
        ManualTimerScheduler& owner_;
        std::function<void()> callback_;
        // Virtual time at which to fire, empty while idle, guarded by the owner's lock.
        std::optional<uint64_t> due_;
    };

    std::shared_ptr<IOneShotTimer> CreateTimer(std::function<void()> callback) override
    {
        auto timer = std::make_shared<Timer>(*this, std::move(callback));
        std::lock_guard guard(lock_);
        // Only a weak pointer is kept, so a timer dies with its last outside owner and Advance
        // then drops the entry.
        timers_.push_back(timer);
        return timer;
    }
    void Sleep(uint32_t milliseconds) override
    {
        size_t count;
        {
            std::lock_guard guard(lock_);
            // Sleeping moves the clock but fires nothing; timers that fall due meanwhile wait for
            // the next Advance.
            now_ += milliseconds;
            sleeps_.push_back(milliseconds);
            count = sleeps_.size();
        }
        // Called after the lock is released, so the hook can use the scheduler. The count includes
        // this sleep, so the first call gets 1.
        if (OnSleep)
            OnSleep(count);
    }
    uint64_t TickMilliseconds() override
    {
        std::lock_guard guard(lock_);
        return now_;
    }

    // Moves time on, firing every timer that falls due in order.
    void Advance(uint64_t milliseconds)
    {
        uint64_t target;
        {
            std::lock_guard guard(lock_);
            // The target is fixed before any callback runs, and timers started by callbacks still
            // fire if due by then. From 1000, Advance(1000) with a timer that restarts itself
            // every 300 fires at 1300, 1600 and 1900 and ends at 2000.
            target = now_ + milliseconds;
        }
        for (;;) {
            std::shared_ptr<Timer> next;
            {
                std::lock_guard guard(lock_);
                for (auto it = timers_.begin(); it != timers_.end();) {
                    auto timer = it->lock();
                    if (!timer) {
                        it = timers_.erase(it);
                        continue;
                    }
                    // The strict comparison lets the timer created first win when two share a
                    // deadline.
                    if (timer->due_ && *timer->due_ <= target && (!next || *timer->due_ < *next->due_))
                        next = timer;
                    ++it;
                }
                if (!next)
                    break;
                // A Sleep may already have passed the deadline; the clock must not go back.
                now_ = std::max(now_, *next->due_);
                // Cleared before the callback runs, so that a Start made inside it keeps its new
                // deadline.
                next->due_.reset();
            }
            // Runs without the lock, which Start and Cancel take themselves and which is not
            // recursive. The shared pointer keeps the timer alive during the call.
            next->callback_();
        }
        std::lock_guard guard(lock_);
        now_ = std::max(now_, target);
    }
    size_t PendingTimers()
    {
        std::lock_guard guard(lock_);
        size_t n = 0;
        for (auto& weak : timers_)
            if (auto t = weak.lock(); t && t->due_)
                ++n;
        return n;
    }
    // The due times of every Start, in order.
    std::vector<uint32_t> Starts()
    {
        std::lock_guard guard(lock_);
        return starts_;
    }
    std::vector<uint32_t> Sleeps()
    {
        std::lock_guard guard(lock_);
        return sleeps_;
    }
    uint64_t Now() { return TickMilliseconds(); }

    std::function<void(size_t sleepCount)> OnSleep;

  private:
    std::mutex lock_;
    uint64_t now_ = 1000;
    std::vector<std::weak_ptr<Timer>> timers_;
    std::vector<uint32_t> sleeps_;
    std::vector<uint32_t> starts_;
};

// Records every trace while alive.
class TraceRecorder {
  public:
    TraceRecorder()
    {
        // The sink captures this object, and the destructor sets the sink to null instead of
        // restoring an earlier one, so recorders must not overlap.
        Diagnostics::SetSink([this](TraceLevel level, const std::string& text) {
            std::lock_guard guard(lock_);
            texts_.emplace_back(level, text);
        });
    }
    ~TraceRecorder() { Diagnostics::SetSink(nullptr); }
    std::vector<std::pair<TraceLevel, std::string>> Texts()
    {
        std::lock_guard guard(lock_);
        return texts_;
    }
    size_t Count(TraceLevel level, const std::string& part)
    {
        std::lock_guard guard(lock_);
        return static_cast<size_t>(std::count_if(texts_.begin(), texts_.end(), [&](const auto& t) {
            return t.first == level && t.second.find(part) != std::string::npos;
        }));
    }
    size_t Size()
    {
        std::lock_guard guard(lock_);
        return texts_.size();
    }

  private:
    std::mutex lock_;
    std::vector<std::pair<TraceLevel, std::string>> texts_;
};

// A settings class in the shape of the product's: typed accessors over the property bag.
class SampleSettings : public JsonBasedSettings<SampleSettings> {
  public:
    SampleSettings()
    {
        SetMaximumHistoryEntries(100);
        // The write above goes through the normal setter, so the flag is cleared to make a new
        // object count as unchanged.
        SetHasChanged(false);
    }
    // Done here because overrides such as PropertiesKeptOnReset can no longer be reached once the
    // base destructor runs.
    ~SampleSettings() override { Dispose(); }

    bool DisableRecentFiles() const { return GetPropertyValue<bool>("DisableRecentFiles", false); }
    void SetDisableRecentFiles(bool v) { SetPropertyValue(v, "DisableRecentFiles"); }
    // The fallback is 0; the usual 100 comes from the constructor's write to the bag.
    int32_t MaximumHistoryEntries() const { return GetPropertyValue<int32_t>("MaximumHistoryEntries", 0); }
    void SetMaximumHistoryEntries(int32_t v) { SetPropertyValue(v, "MaximumHistoryEntries"); }
    std::optional<int32_t> BackupsMaxDays() const
    {
        return GetPropertyValue<std::optional<int32_t>>("BackupsMaxDays", std::nullopt);
    }
    void SetBackupsMaxDays(std::optional<int32_t> v) { SetPropertyValue(v, "BackupsMaxDays"); }
    std::optional<std::string> Theme() const { return GetNullifiedValue("Theme"); }
    void SetTheme(std::optional<std::string> v) { SetPropertyValue(v, "Theme"); }
    std::optional<std::string> LanguageOverride() const { return GetNullifiedValue("LanguageOverride"); }
    void SetLanguageOverride(std::optional<std::string> v) { SetPropertyValue(v, "LanguageOverride"); }

    // These are property bag keys, not the JSON names, which start in lower case.
    std::vector<std::string> PropertiesKeptOnReset() const override { return {"Theme", "LanguageOverride"}; }
};

class SampleSettingsTypeInfo : public JsonTypeInfo<SampleSettings> {
  public:
    static const SampleSettingsTypeInfo* Get()
    {
        static const SampleSettingsTypeInfo instance;
        return &instance;
    }
    nlohmann::ordered_json Write(const SampleSettings& s) const override
    {
        nlohmann::ordered_json o = nlohmann::ordered_json::object();
        // An ordered object keeps insertion order, so the order of these lines is the order of the
        // members in the output.
        o["disableRecentFiles"] = s.DisableRecentFiles();
        o["maximumHistoryEntries"] = s.MaximumHistoryEntries();
        o["backupsMaxDays"] = SettingsJson::OptionalInt32(s.BackupsMaxDays());
        o["theme"] = SettingsJson::OptionalString(s.Theme());
        o["languageOverride"] = SettingsJson::OptionalString(s.LanguageOverride());
        return o;
    }
    void Read(const nlohmann::ordered_json& token, SampleSettings& s) const override
    {
        // A name that matches no branch is ignored, and a member absent from the JSON leaves its
        // setting as it was.
        SettingsJson::ForEachMember(token, "Settings", [&](const std::string& name, const nlohmann::ordered_json& v) {
            if (SettingsJson::NameIs(name, "disableRecentFiles"))
                s.SetDisableRecentFiles(SettingsJson::ReadBool(v, "disableRecentFiles"));
            else if (SettingsJson::NameIs(name, "maximumHistoryEntries"))
                s.SetMaximumHistoryEntries(SettingsJson::ReadInt32(v, "maximumHistoryEntries"));
            else if (SettingsJson::NameIs(name, "backupsMaxDays"))
                s.SetBackupsMaxDays(SettingsJson::ReadOptionalInt32(v, "backupsMaxDays"));
            else if (SettingsJson::NameIs(name, "theme"))
                s.SetTheme(SettingsJson::ReadOptionalString(v, "theme"));
            else if (SettingsJson::NameIs(name, "languageOverride"))
                s.SetLanguageOverride(SettingsJson::ReadOptionalString(v, "languageOverride"));
        });
    }
};

// Installs a manual scheduler as the engine's default for the life of the object.
class ManualTime {
  public:
    ManualTime() : scheduler(std::make_shared<ManualTimerScheduler>())
    {
        JsonBasedSettingsBase::SetDefaultScheduler(scheduler);
    }
    ~ManualTime() { JsonBasedSettingsBase::SetDefaultScheduler(nullptr); }
    std::shared_ptr<ManualTimerScheduler> scheduler;
};

using TestSupport::ChildProcess;

} // namespace SettingsTests
