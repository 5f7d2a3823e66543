/*
 * Tests how a refresh pulse travels from a settings save to the callbacks, without real waiting.
 * The listener loop runs against a scripted event that moves a virtual clock from pulse to pulse,
 * so the number of refreshes can be counted exactly. Refresh itself is checked in a child process,
 * in the order reload, language, callbacks, because registrations last as long as the process. The
 * sending side uses the real event with a manual scheduler to pin down pulse length, the delay
 * after a save and flushing.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "CoreTestSupport.h"
#include "Ostrel.Peekora.Core/Handlers/PreviewOptions.h"
#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.Core/PreviewRefreshSignal.h"
#include "Ostrel.Peekora.Core/ProductInfo.h"
#include "SettingsTestSupport.h"
#include "Support/ChildProcess.h"

using namespace Ostrel::Peekora::Core;
using namespace SettingsTests;

namespace {

struct Pulse {
    uint64_t Start, End; // set from Start until End (virtual milliseconds)
};

// An event driven by a timetable on the listener's own virtual clock.
class ScriptedEvent : public IRefreshEvent {
  public:
    ScriptedEvent(ManualTimerScheduler& clock, std::vector<Pulse> pulses) : clock_(clock), pulses_(std::move(pulses)) {}
    // The timetable alone decides the state, so calls that would change it do nothing.
    void Set() override {}
    void Reset() override {}
    void Interrupt() override {}
    // Returns at once while a pulse is on; otherwise jumps the clock to the next start and looks
    // again. When no start lies ahead it throws, which is how the listener loop under test comes
    // to an end.
    bool Wait() override
    {
        for (;;) {
            if (IsSet())
                return true;
            uint64_t now = clock_.Now();
            std::optional<uint64_t> next;
            for (const auto& p : pulses_)
                if (p.Start > now && (!next || p.Start < *next))
                    next = p.Start;
            if (!next)
                throw std::runtime_error("the timetable is over");
            clock_.Advance(*next - now);
        }
    }
    bool IsSet() override
    {
        uint64_t now = clock_.Now();
        // The end is exclusive: a pulse {0, 250} is on at 249 and off at 250.
        for (const auto& p : pulses_)
            if (p.Start <= now && now < p.End)
                return true;
        return false;
    }

  private:
    ManualTimerScheduler& clock_;
    std::vector<Pulse> pulses_;
};

TEST(PreviewRefreshSignalTests, ThePollingRulesGiveOneRefreshPerChange)
{
    struct Case {
        const char* Name;
        std::vector<Pulse> Pulses; // relative to the clock's start (1000)
        uint64_t RefreshMilliseconds;
        int Expected;
    };
    // Pulses that overlap leave no gap and count as one change: {0, 250} and {100, 350} keep the
    // event set until 350. A start at 300 follows a gap from 250, so it counts again, even when a
    // 500 ms refresh runs across that gap and the event is merely found still set. An event stuck
    // for 3000 ms gives two refreshes, not an endless series.
    const Case cases[] = {
        {"one pulse", {{0, 250}}, 5, 1},
        {"second pulse 300 ms later", {{0, 250}, {300, 550}}, 5, 2},
        {"second pulse 100 ms later is absorbed", {{0, 250}, {100, 350}}, 5, 1},
        {"pulse inside a pulse", {{0, 250}, {50, 250}}, 5, 1},
        {"new pulse during a slow refresh", {{0, 250}, {300, 550}}, 500, 2},
        {"two pulses far apart", {{0, 250}, {5000, 5250}}, 5, 2},
        {"event left set by a dead process", {{0, 3000}}, 5, 2},
    };
    for (const auto& c : cases) {
        TraceRecorder traces;
        ManualTimerScheduler clock;
        std::vector<Pulse> pulses;
        for (const auto& p : c.Pulses)
            pulses.push_back({p.Start + clock.Now(), p.End + clock.Now()});
        ScriptedEvent event(clock, pulses);
        int refreshes = 0;
        PreviewRefreshSignal::RunListener(event, clock, [&] {
            ++refreshes;
            // The refresh takes virtual time, so pulses can begin or end while it runs.
            clock.Advance(c.RefreshMilliseconds);
        });
        EXPECT_EQ(refreshes, c.Expected) << c.Name;
        // The loop ends only when waiting fails, and says so.
        EXPECT_EQ(traces.Count(TraceLevel::Warning, "The refresh signal cannot be waited on, listening stops: "), 1u)
            << c.Name;
    }
}

TEST(PreviewRefreshSignalTests, AFailingRefreshIsTracedAndListeningGoesOn)
{
    TraceRecorder traces;
    ManualTimerScheduler clock;
    uint64_t t = clock.Now();
    // The second pulse comes 750 ms after the first has ended, so it counts as a new change and
    // shows that the loop survived the exception.
    ScriptedEvent event(clock, {{t, t + 250}, {t + 1000, t + 1250}});
    int calls = 0;
    PreviewRefreshSignal::RunListener(event, clock, [&] {
        if (++calls == 1)
            throw std::runtime_error("repaint failed");
    });
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(traces.Count(TraceLevel::Error, "PreviewRefreshSignal onSignal failed: "), 1u);
    EXPECT_EQ(traces.Count(TraceLevel::Error, "repaint failed"), 1u);
}

// Runs in a child process: callbacks and the listener are process-wide and never go away.
TEST(PreviewRefreshSignalChild, RefreshReloadsAppliesTheLanguageAndRunsCallbacksInOrder)
{
    if (std::getenv("OSTREL_REFRESH_CHILD") == nullptr)
        GTEST_SKIP() << "runs only as a child process";
    class CountingOptions : public PreviewOptions {
      public:
        std::shared_ptr<SampleSettings> Values = std::make_shared<SampleSettings>();
        int Reloads = 0;
        std::shared_ptr<PropertiesObject> Settings() const override { return Values; }
        void Reload() override { ++Reloads; }
    };
    auto previous = PreviewOptions::Instance();
    auto options = std::make_shared<CountingOptions>();
    options->Values->SetLanguageOverride("de");
    PreviewOptions::SetInstance(options);

    // The callbacks stay registered after this function returns, so they capture nothing and reach
    // the local list through a static pointer.
    static std::vector<std::string>* log = nullptr;
    static bool failSecond = false;
    std::vector<std::string> calls;
    log = &calls;
    PreviewRefreshSignal::Listen();
    PreviewRefreshSignal::Listen();
    PreviewRefreshSignal::Refresh();
    EXPECT_TRUE(calls.empty()); // listening without a callback registers nothing
    // Drops what the Refresh above may have counted, so that the next one can be checked for
    // exactly one reload.
    options->Reloads = 0;
    PreviewRefreshSignal::Listen([] { log->push_back("first"); });
    PreviewRefreshSignal::Listen([] {
        log->push_back("second");
        if (failSecond)
            throw std::runtime_error("second failed");
    });
    PreviewRefreshSignal::Listen([] { log->push_back("third"); });
    // Cleared first, so that "de" can only come from the Refresh below.
    Localization::SetDefaultUICulture(std::nullopt);
    PreviewRefreshSignal::Refresh();
    EXPECT_EQ(options->Reloads, 1);
    EXPECT_EQ(Localization::DefaultUICulture(), CultureInfo{"de"});
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "third"}));

    failSecond = true;
    calls.clear();
    // An exception from a callback leaves Refresh and skips the callbacks after it; catching and
    // tracing is the listener loop's part.
    EXPECT_THROW(PreviewRefreshSignal::Refresh(), std::runtime_error);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    failSecond = false;
    calls.clear();
    // The failure did not remove any registration: all three run again.
    PreviewRefreshSignal::Refresh();
    EXPECT_EQ(calls.size(), 3u);

    // With the plain options the settings are not reloaded, the language still applied.
    PreviewOptions::SetInstance(previous);
    int reloads = options->Reloads;
    if (PreviewOptions::IsDefault()) {
        PreviewRefreshSignal::Refresh();
        EXPECT_EQ(options->Reloads, reloads);
        // The plain options set no language, so applying it clears the "de" left from before.
        EXPECT_EQ(Localization::DefaultUICulture(), std::nullopt);
    }
    PreviewRefreshSignal::StopListening();
}

TEST(PreviewRefreshSignalTests, RefreshReloadsAppliesTheLanguageAndRunsCallbacksInOrder)
{
    // The variable must be set: without it the child skips its test and would still exit with 0.
    EXPECT_EQ(TestSupport::SpawnSelf("PreviewRefreshSignalChild.*", "OSTREL_REFRESH_CHILD", "1"), 0);
}

TEST(PreviewRefreshSignalTests, PulsesLastTheirTimeFollowTheLastSaveAndFlushAtOnce)
{
    // Must come before the event is opened, as the event's name follows the product's.
    CoreTests::EnsureTestProduct();
    auto scheduler = std::make_shared<ManualTimerScheduler>();
    PreviewRefreshSignal::SetScheduler(scheduler);
    auto event = PreviewRefreshSignal::OpenRefreshEvent();
    // The event may still be set from earlier use; the checks below need it clear.
    event->Reset();

    PreviewRefreshSignal::Signal();
    EXPECT_TRUE(event->IsSet());
    // Stops 1 ms short of the 250 ms pulse, so both sides of the limit are checked.
    scheduler->Advance(249);
    EXPECT_TRUE(event->IsSet());
    scheduler->Advance(1);
    EXPECT_FALSE(event->IsSet());

    // Two saves 500 ms apart: one pulse, 700 ms after the second.
    PreviewRefreshSignal::SignalAfterSave();
    scheduler->Advance(500);
    PreviewRefreshSignal::SignalAfterSave();
    scheduler->Advance(699);
    EXPECT_FALSE(event->IsSet());
    scheduler->Advance(1);
    EXPECT_TRUE(event->IsSet());
    scheduler->Advance(250);
    EXPECT_FALSE(event->IsSet());
    scheduler->Advance(5000);
    EXPECT_FALSE(event->IsSet());

    // A flush (the app closing) pulses a due save at once, holding the pulse itself, and only once.
    std::vector<bool> setWhileHeld;
    // A flush holds its pulse by sleeping instead of leaving the reset to a timer, so this hook
    // sees the event while it is held.
    scheduler->OnSleep = [&](size_t) { setWhileHeld.push_back(event->IsSet()); };
    PreviewRefreshSignal::FlushSignalAfterSave();
    EXPECT_TRUE(setWhileHeld.empty()) << "no save is due";
    PreviewRefreshSignal::SignalAfterSave();
    scheduler->Advance(100);
    PreviewRefreshSignal::FlushSignalAfterSave();
    // One sleep, with the event set during it, and clear again by the time the flush returns.
    EXPECT_EQ(setWhileHeld, std::vector<bool>{true});
    EXPECT_FALSE(event->IsSet());
    scheduler->Advance(5000);
    EXPECT_FALSE(event->IsSet()) << "the timed pulse was taken by the flush";
    PreviewRefreshSignal::FlushSignalAfterSave();
    EXPECT_EQ(setWhileHeld.size(), 1u);
    // The scheduler is process-wide and its hook refers to locals of this test, so it is taken out
    // before they go.
    PreviewRefreshSignal::SetScheduler(nullptr);
}

} // namespace
