/*
 * Checks the property bag and the change event beneath it. A write looks its name up without
 * regard to case, compares the new value with the stored one, and only on a difference sets
 * HasChanged and raises the event. Typed reads convert the stored value or return the caller's
 * default. The last test covers the event alone: raising without listeners, removing by token, and
 * subscribing from several threads at once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/NotifyPropertyChanged.h"
#include "Ostrel.Peekora.Core/PropertiesObject.h"

using namespace Ostrel::Peekora::Core;

namespace {

// Collects the names a source reports, in order. The handler keeps a pointer to this object and is
// not removed by it, so a Recorded must stay where it was built and outlive the last event raised
// by its source.
struct Recorded {
    std::vector<std::string> Names;
    PropertyChangedEvent::Token Token = 0;
    explicit Recorded(INotifyPropertyChanged& source)
    {
        Token = source.PropertyChanged().Add(
            [this](INotifyPropertyChanged*, const std::string& name) { Names.push_back(name); });
    }
};

struct Position {
    int32_t X = 0, Y = 0;
    // The bag compares stored records through this operator, so writing an equal Position is no
    // change.
    bool operator==(const Position&) const = default;
};

TEST(PropertiesObjectTests, ChangesAreReportedOnceAndOnlyWhenTheValueDiffers)
{
    PropertiesObject bag;
    Recorded events(bag);
    EXPECT_FALSE(bag.HasChanged());

    EXPECT_TRUE(bag.SetPropertyValue(PropertyValue(), "Theme")); // a new name counts even when none
    EXPECT_TRUE(bag.HasChanged());
    bag.SetHasChanged(false);
    EXPECT_FALSE(bag.SetPropertyValue(PropertyValue(), "theme")); // none equals none
    // The same entry as "Theme", now text instead of none. The event carries the spelling used in
    // this call.
    EXPECT_TRUE(bag.SetPropertyValue(std::string("Dark"), "THEME"));
    EXPECT_FALSE(bag.SetPropertyValue(std::string("Dark"), "Theme"));
    bag.SetHasChanged(false);
    EXPECT_FALSE(bag.SetPropertyValue(std::string("Dark"), "theme"));
    EXPECT_FALSE(bag.HasChanged());

    // Values of another type never equal; records compare by value.
    EXPECT_TRUE(bag.SetPropertyValue(int32_t{1}, "Theme"));
    // Equal numbers of different width are still different types, so int32 1 followed by int64 1
    // is a change.
    EXPECT_TRUE(bag.SetPropertyValue(int64_t{1}, "Theme"));
    EXPECT_TRUE(bag.SetPropertyValue(Position{1, 2}, "MainPosition"));
    EXPECT_FALSE(bag.SetPropertyValue(Position{1, 2}, "mainposition"));
    EXPECT_TRUE(bag.SetPropertyValue(Position{1, 3}, "MainPosition"));
    EXPECT_TRUE(bag.SetPropertyValue(std::nan(""), "Ratio"));
    // NaN differs from itself under ==, yet here it must count as equal, or repeating the same
    // write would report a change each time.
    EXPECT_FALSE(bag.SetPropertyValue(std::nan(""), "Ratio"));

    // Seven writes returned true, four to Theme and three to the others, and each left one name
    // here. The writes that returned false left none.
    EXPECT_EQ(events.Names,
              (std::vector<std::string>{"Theme", "THEME", "Theme", "Theme", "MainPosition", "MainPosition", "Ratio"}));
    PropertyValue raw;
    EXPECT_TRUE(bag.TryGetPropertyValue("mainPOSITION", raw));
    ASSERT_NE(raw.As<Position>(), nullptr);
    EXPECT_EQ(raw.As<Position>()->Y, 3);

    // Absent and stored-as-none differ only to TryGetPropertyValue.
    bag.SetPropertyValue(PropertyValue(), "Empty");
    EXPECT_TRUE(bag.TryGetPropertyValue("Empty", raw));
    EXPECT_TRUE(raw.IsNone());
    EXPECT_FALSE(bag.TryGetPropertyValue("Absent", raw));
    // The typed read treats a stored none like a missing name and returns the default.
    EXPECT_EQ(bag.GetPropertyValue<int32_t>("Empty", 7), 7);
    EXPECT_EQ(bag.GetPropertyValue<int32_t>("Absent", 7), 7);
}

TEST(PropertiesObjectTests, ReadsConvertOrFallBackToTheDefault)
{
    PropertiesObject bag;
    bag.SetPropertyValue(true, "Flag");
    bag.SetPropertyValue(std::string("not a bool"), "Text");
    bag.SetPropertyValue(std::string(" TRUE "), "TextTrue");
    bag.SetPropertyValue(int32_t{5000}, "Count");
    // 2 to the power of 40 is 1099511627776, far above the int32 limit of 2147483647, which makes
    // the int32 read below return its default.
    bag.SetPropertyValue(int64_t{1} << 40, "Huge");
    bag.SetPropertyValue(std::string("250"), "Digits");
    bag.SetPropertyValue(2.5, "Ratio");
    bag.SetPropertyValue(Position{}, "Position");

    EXPECT_TRUE(bag.GetPropertyValue<bool>("Flag", false));
    EXPECT_FALSE(bag.GetPropertyValue<bool>("Missing", false));
    // Read with both defaults, since a single false could also mean that the text was parsed as
    // false.
    EXPECT_TRUE(bag.GetPropertyValue<bool>("Text", true));
    EXPECT_FALSE(bag.GetPropertyValue<bool>("Text", false));
    // Blanks around the text and its case do not matter when it is read as bool.
    EXPECT_TRUE(bag.GetPropertyValue<bool>("TextTrue", false));
    EXPECT_TRUE(bag.GetPropertyValue<bool>("Count", false));
    EXPECT_EQ(bag.GetPropertyValue<int32_t>("Count", 0), 5000);
    EXPECT_EQ(bag.GetPropertyValue<int32_t>("Huge", -1), -1); // out of range counts as absent
    EXPECT_EQ(bag.GetPropertyValue<int32_t>("Digits", 0), 250);
    EXPECT_EQ(bag.GetPropertyValue<int32_t>("Text", 3), 3);
    EXPECT_EQ(bag.GetPropertyValue<std::optional<int32_t>>("Count", std::nullopt), 5000);
    EXPECT_EQ(bag.GetPropertyValue<std::optional<int32_t>>("Missing", std::nullopt), std::nullopt);
    EXPECT_EQ(bag.GetPropertyValue<int32_t>("Position", 9), 9);
    // The default differs from the stored zeros, so the result shows that the stored record was
    // read.
    EXPECT_EQ(bag.GetPropertyValue<Position>("Position", Position{4, 4}), (Position{}));
    EXPECT_EQ(bag.GetPropertyValue<Position>("Count", Position{4, 4}), (Position{4, 4}));

    // Nullified text: trimmed invariant text, none for absent, none or blank.
    bag.SetPropertyValue(std::string("  fr-CA \t"), "Language");
    bag.SetPropertyValue(std::string("   "), "Blank");
    EXPECT_EQ(bag.GetNullifiedValue("language"), "fr-CA");
    EXPECT_EQ(bag.GetNullifiedValue("Blank"), std::nullopt);
    EXPECT_EQ(bag.GetNullifiedValue("Missing"), std::nullopt);
    EXPECT_EQ(bag.GetNullifiedValue("Flag"), "True");
    EXPECT_EQ(bag.GetNullifiedValue("Ratio"), "2.5");
    // A record has no text form, so it reads as none.
    EXPECT_EQ(bag.GetNullifiedValue("Position"), std::nullopt);
}

TEST(PropertiesObjectTests, RemovalAndMissingNames)
{
    PropertiesObject bag;
    bag.SetPropertyValue(1, "A");
    bag.SetPropertyValue(2, "B");
    bag.SetPropertyValue(3, "C");
    bag.SetHasChanged(false);
    Recorded events(bag);
    // The predicate picks the names to remove, not those to keep: A and C go, B stays.
    bag.RemoveProperties([](const std::string& name) { return name != "B"; });
    EXPECT_TRUE(bag.HasChanged());
    // Sorted because the order in which removals are reported is not part of the check.
    std::sort(events.Names.begin(), events.Names.end());
    EXPECT_EQ(events.Names, (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(bag.Snapshot().size(), 1u);

    bag.SetHasChanged(false);
    bag.RemoveProperties([](const std::string&) { return false; });
    EXPECT_FALSE(bag.HasChanged());

    // Runs a call and returns the parameter name from the exception. A call that does not throw
    // yields "no error", which matches none of the expected names.
    auto param = [](auto&& call) {
        try {
            call();
        } catch (const ArgumentNullException& e) {
            return e.ParamName;
        }
        return std::string("no error");
    };
    EXPECT_EQ(param([&] { bag.SetPropertyValue(1, ""); }), "propertyName");
    EXPECT_EQ(param([&] { bag.GetNullifiedValue(""); }), "propertyName");
    EXPECT_EQ(param([&] { bag.GetPropertyValue<int>("", 0); }), "propertyName");
    EXPECT_EQ(param([&] { bag.RemoveProperties(nullptr); }), "match");
}

TEST(PropertiesObjectTests, HandlersComeAndGoWhileOthersRaise)
{
    class Model : public NotifyPropertyChanged {
      public:
        void Touch(const std::string& name) { OnPropertyChanged(name); }
    } model;
    model.Touch("nobody listens");
    std::vector<std::string> seen;
    INotifyPropertyChanged* sender = nullptr;
    auto token = model.PropertyChanged().Add([&](INotifyPropertyChanged* s, const std::string& name) {
        sender = s;
        seen.push_back(name);
    });
    model.Touch("Zoom");
    EXPECT_EQ(sender, &model);
    EXPECT_TRUE(model.PropertyChanged().Remove(token));
    // A token works once; removing it again reports false and changes nothing.
    EXPECT_FALSE(model.PropertyChanged().Remove(token));
    model.Touch("Ignored");
    EXPECT_EQ(seen, std::vector<std::string>{"Zoom"});

    // Concurrent subscriptions never lose one another.
    PropertiesObject bag;
    std::atomic<int> calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                auto id = bag.PropertyChanged().Add([&](INotifyPropertyChanged*, const std::string&) { ++calls; });
                // Each thread adds 200 handlers and takes back those with even i, which leaves 100
                // per thread and 400 in all.
                if (i % 2 == 0)
                    bag.PropertyChanged().Remove(id);
            }
        });
    // All threads must be finished before the write below, so that its single event meets the
    // final set of handlers.
    for (auto& t : threads)
        t.join();
    bag.SetPropertyValue(1, "X");
    EXPECT_EQ(calls.load(), 400);
}

} // namespace
