/*
 * Checks the formatter that replaces names in braces with values taken from a source object. A
 * source lists its properties through a static function and may also answer extra tokens itself;
 * the two sources here cover both kinds. Number text depends on a format provider, given per call
 * or taken from the current one. Unknown tokens stay in the text as written, which many of the
 * expected strings rely on.
 */
#include "Ostrel.Peekora.Core/Utilities/StringFormatter.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Ostrel::Peekora::Core::Utilities;

namespace {

// Holds the awkward cases: two names that differ only in case, an empty optional, an indexed
// property and one without a getter.
struct Photo : IFormatTokenSource {
    std::string Name = "photo";
    std::optional<std::string> Note;
    double Scale = 2.5;
    int Width = 640;
    std::string name = "lower-case twin";

    // The order matters: Name stands before name, and the first of such a pair wins.
    static std::vector<FormatProperty> FormatProperties()
    {
        FormatProperty indexed{"Item", [](const void*) { return FormatValue(std::string("indexed")); }, true};
        return {FormatProperty::Of("Name", &Photo::Name),
                FormatProperty::Of("name", &Photo::name),
                FormatProperty::Of("Note", &Photo::Note),
                FormatProperty::Of("Scale", &Photo::Scale),
                FormatProperty::Of("Width", &Photo::Width),
                indexed,
                FormatProperty{"WriteOnly", {}}};
    }
    // Answers tokens that are not properties. An empty result leaves the token in the text.
    std::optional<std::string> GetToken(std::string_view token) const override
    {
        if (token == "kind")
            return std::string("jp2");
        return std::nullopt;
    }
};

// Has no token source and exposes a method as a property, so {kind} stays unresolved for it.
struct Plain {
    std::string Title() const { return "plain"; }
    static std::vector<FormatProperty> FormatProperties() { return {FormatProperty::Of("Title", &Plain::Title)}; }
};

} // namespace

TEST(StringFormatterTests, Patterns)
{
    Photo photo;
    Plain plainSource;
    FormatProvider german{"de-DE", ","};
    // The whole pattern is trimmed first, and a blank one gives no value. A doubled brace shrinks
    // to one before a token that resolves, but "{{other}" keeps both. A null property gives empty
    // text, so "{note}|" becomes "|".
    struct Case {
        const char* Pattern;
        std::optional<std::string> Expected;
    } cases[] = {
        {"{name}.x", "photo.x"},
        {"{ NAME }.x", "photo.x"},
        {"{{name}", "{photo"},
        {"{{name}}", "{photo}"},
        {"{{", "{"},
        {"{other}", "{other}"},
        {"{{other}", "{{other}"},
        {"{}", "{}"},
        {"   ", std::nullopt},
        {"", std::nullopt},
        {"  {name} ", "photo"},
        {"{note}|", "|"},
        {"{scale}x{width}", "2,5x640"},
        {"{kind}-{name}", "jp2-photo"},
        {"{item}{writeonly}", "{item}{writeonly}"},
        {"{a{name}}", "{aphoto}"},
        {"}{name}{", "}photo{"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringFormatter::FormatWith(std::string_view(c.Pattern), &photo, &german), c.Expected) << c.Pattern;
    EXPECT_EQ(StringFormatter::FormatWith(std::nullopt, &photo), std::nullopt);
    // Without a source the pattern is still trimmed, but its tokens are not replaced.
    EXPECT_EQ(StringFormatter::FormatWith<Photo>(std::string_view(" {name} "), nullptr), "{name}");
    EXPECT_EQ(StringFormatter::FormatWith(std::string_view("{scale}"), &photo, &FormatProvider::Invariant()), "2.5");
    EXPECT_EQ(StringFormatter::FormatWith(std::string_view("{title}/{kind}"), &plainSource, nullptr), "plain/{kind}");
}

TEST(StringFormatterTests, CurrentCultureAndConcurrentTables)
{
    Photo photo;
    // The current provider outlives this call, so the test sets the invariant one again
    // afterwards.
    FormatProvider::SetCurrent({"de-DE", ","});
    EXPECT_EQ(StringFormatter::FormatWith(std::string_view("{scale}"), &photo), "2,5");
    FormatProvider::SetCurrent(FormatProvider::Invariant());
    EXPECT_EQ(StringFormatter::FormatWith(std::string_view("{scale}"), &photo), "2.5");

    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            Plain p;
            for (int k = 0; k < 200; ++k)
                if (StringFormatter::FormatWith(std::string_view("{Title}"), &p) != "plain")
                    ++wrong;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
}

TEST(StringFormatterTests, PropertyMapKeepsFirstOfCaseTwins)
{
    auto table = StringFormatter::BuildPropertyMap(Photo::FormatProperties());
    EXPECT_EQ(table.Size(), 4u); // no indexed, no write-only, one of Name/name
    Photo photo;
    // The lookup ignores case and finds the first twin, "photo" and not "lower-case twin".
    EXPECT_EQ(std::get<std::string>(table.Find("NAME")->Get(&photo)), "photo");
    EXPECT_EQ(StringFormatter::ValueText(FormatValue(1e21), FormatProvider::Invariant()), "1E+21");
    EXPECT_EQ(StringFormatter::ValueText(FormatValue(true), FormatProvider::Invariant()), "True");
    // The largest unsigned 64-bit value would lose digits as a double and turn negative as a
    // signed integer.
    EXPECT_EQ(StringFormatter::ValueText(FormatValue(uint64_t{18446744073709551615u}), FormatProvider::Invariant()),
              "18446744073709551615");
}
