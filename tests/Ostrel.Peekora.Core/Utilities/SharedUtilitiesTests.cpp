/*
 * Checks the shared helpers for colours, DPI and point conversion, text clamping and observable
 * lists against fixed input and output pairs. The expected values pin down exact rounding,
 * truncation and wrap-around, so a change from truncating to rounding in a helper shows up here.
 * The list tests also watch the update callback and change notifications, since callers see these
 * as well as the final contents. Null arguments are covered too: some are ignored, others raise an
 * exception that names the parameter.
 */
#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/Utilities/CollectionExtensions.h"
#include "Ostrel.Peekora.Core/Utilities/Extensions.h"
#include "Ostrel.Peekora.Core/Utilities/TextExtensions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Ostrel::Peekora::Core;
using namespace Ostrel::Peekora::Core::Utilities;

TEST(SharedUtilitiesTests, ChannelBytesAndLuminance)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The bytes fit a conversion to a saturated 32-bit integer that keeps the low eight bits. So 2
    // gives 510 and wraps to 254, and -1 gives -255 and wraps to 1, while huge values end at the
    // low byte of the largest or smallest integer, 255 or 0.
    struct Case {
        float Component;
        uint8_t Byte;
    } cases[] = {{0, 0},  {1, 255}, {0.5f, 127},  {1.0f / 255, 1}, {2, 254},
                 {-1, 1}, {nan, 0}, {1e10f, 255}, {-1e10f, 0},     {std::numeric_limits<float>::infinity(), 255}};
    for (const auto& c : cases)
        EXPECT_EQ(Extensions::ChannelByte(c.Component), c.Byte) << c.Component;

    EXPECT_DOUBLE_EQ(Extensions::GetChannelLuminance(10), 10 / 255.0 / 12.92); // 0.0392 is under 0.03928
    // 11 / 255 is about 0.0431, just over the threshold, so the power curve applies.
    EXPECT_DOUBLE_EQ(Extensions::GetChannelLuminance(11), std::pow((11 / 255.0 + 0.055) / 1.055, 2.4));
    EXPECT_DOUBLE_EQ(Extensions::GetColorLuminance(Extensions::White), 0.0722 + (0.7152 + 0.2126));
    // The component is cut to byte 127 first, which gives about 0.2122. An uncut 0.5 would give
    // about 0.2140 and fall outside the tolerance.
    EXPECT_NEAR(Extensions::GetColorLuminance({0.5f, 0.5f, 0.5f, 1}), 0.212, 0.001);
}

TEST(SharedUtilitiesTests, BlendAndBestTextColor)
{
    ColorValue c{1, 0.5f, 0, 0.5f}; // alpha byte 127
    ColorValue bg{0, 1, 0.2f, 1};
    ColorValue blended = Extensions::Blend(c, bg);
    // Mixes bytes and truncates the sum: 127 over 255 gives 191.25 and so 191, and 0 over 51 gives
    // 25.6 and so 25.
    auto expect = [](int fg, int back) {
        return static_cast<float>(static_cast<int>(fg * (127 / 255.0) + back * (1 - 127 / 255.0))) / 255.0f;
    };
    EXPECT_EQ(blended, (ColorValue{expect(255, 0), expect(127, 255), expect(0, 51), 1}));
    ColorValue transparent{0.3f, 0.3f, 0.3f, 0};
    // With alpha 0 the background comes back as it is, even its alpha of 0.4, whereas a real blend
    // is opaque.
    EXPECT_EQ(Extensions::Blend(transparent, ColorValue{0.1f, 0.2f, 0.3f, 0.4f}), (ColorValue{0.1f, 0.2f, 0.3f, 0.4f}));
    // An opaque foreground skips the byte step: 0.3 is not a whole number of 255ths and would
    // otherwise change.
    EXPECT_EQ(Extensions::Blend(ColorValue{0.3f, 0.3f, 0.3f, 1}, bg), (ColorValue{0.3f, 0.3f, 0.3f, 1}));

    EXPECT_EQ(Extensions::GetBestTextColor(Extensions::White), Extensions::Black);
    EXPECT_EQ(Extensions::GetBestTextColor(Extensions::Black), Extensions::White);
    EXPECT_EQ(Extensions::GetBestTextColor(ColorValue{0, 0, 0, 0}), Extensions::Black); // over white
    EXPECT_EQ(Extensions::GetBestTextColor(ColorValue{0.5f, 0.5f, 0.5f, 1}), Extensions::White);
}

TEST(SharedUtilitiesTests, DipsPointsAndLightColours)
{
    EXPECT_EQ(Extensions::PixelsToDips(150, 144), 100);
    // 100 * 96 / 144 is 66.67 and is cut toward zero, so the negative case below gives -66 and not
    // -67.
    EXPECT_EQ(Extensions::PixelsToDips(100, 144), 66);
    EXPECT_EQ(Extensions::PixelsToDips(-100, 144), -66);
    EXPECT_EQ(Extensions::PixelsToDips(100, 0), 100); // unknown DPI: no division by zero
    // Multiplying by 96 leaves the 32-bit range, so the result is held at the maximum.
    EXPECT_EQ(Extensions::PixelsToDips(std::numeric_limits<int32_t>::max(), 1), std::numeric_limits<int32_t>::max());

    // The low word is X and the next word is Y, both signed: 0xFFFF reads as -1.
    EXPECT_EQ(Extensions::ToPoint(0xFFFF0005), (PointValue{5, -1}));
    EXPECT_EQ(Extensions::ToPoint(0x7FFF8000), (PointValue{-32768, 32767}));
    // Bits above the low 32 are ignored, so 0x1234 has no effect.
    EXPECT_EQ(Extensions::ToPoint(static_cast<int64_t>(0x123400010002ull)), (PointValue{2, 1}));

    EXPECT_TRUE(ColorExtensions::IsColorLight({255, 255, 255, 255}));
    EXPECT_FALSE(ColorExtensions::IsColorLight({255, 128, 128, 128}));
    EXPECT_FALSE(ColorExtensions::IsColorLight({0, 100, 100, 100}));
    // A plain average of the last three values would be about 68, darker than the grey of 100
    // above that is not light, so the channels carry different weights.
    EXPECT_TRUE(ColorExtensions::IsColorLight({0, 0, 205, 0}));
}

TEST(SharedUtilitiesTests, Clamp)
{
    // A CR LF pair becomes a full stop and a space before the length is measured, while a lone CR
    // or LF stays. The maximum counts UTF-16 units, so a four-byte UTF-8 character takes two. The
    // three dots come on top of the maximum: "abcd" with 0 gives "...".
    struct Case {
        std::optional<std::string> Text;
        int Maximum;
        std::optional<std::string> Expected;
    } cases[] = {
        {std::nullopt, 3, std::nullopt},
        {"a\r\nb", 3, "a. ..."},
        {"a\r\nb", 10, "a. b"},
        {"abc", 3, "abc"},
        {"abcd", 0, "..."},
        {"a\rb\nc", 10, "a\rb\nc"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9..."}, // two units of three
        {"a\xF0\x9F\x98\x80"
         "b",
         2, "a..."}, // the pair is not split
        {"a\xF0\x9F\x98\x80"
         "b",
         3, "a\xF0\x9F\x98\x80..."},
        {"a\xF0\x9F\x98\x80", 3, "a\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextExtensions::Clamp(c.Text, c.Maximum), c.Expected) << c.Text.value_or("<none>");
    EXPECT_THROW(TextExtensions::Clamp(std::string("x"), -1), ArgumentOutOfRangeException);
    EXPECT_FALSE(TextExtensions::FormatByteSize(1536).empty());
}

TEST(SharedUtilitiesTests, UpdateWithIndexOfAndSort)
{
    ObservableList<int> target{1, 2, 3};
    std::vector<int> source{3, 4};
    std::vector<std::pair<int, int>> updates;
    // 1 and 2 are removed, 3 stays and goes through the callback, and 4 is added without a
    // callback.
    CollectionExtensions::UpdateWith(&target, &source, {},
                                     std::function<void(int&, const int&)>([&](int& t, const int& s) {
                                         updates.push_back({t, s});
                                     }));
    EXPECT_EQ(target.Items(), (std::vector<int>{3, 4}));
    EXPECT_EQ(updates, (std::vector<std::pair<int, int>>{{3, 3}}));
    // The template arguments are spelled out because nullptr gives nothing to deduce them from. A
    // null on either side leaves the target alone.
    CollectionExtensions::UpdateWith<ObservableList<int>, std::vector<int>>(nullptr, &source);
    CollectionExtensions::UpdateWith<ObservableList<int>, std::vector<int>>(&target, nullptr);
    EXPECT_EQ(target.Items(), (std::vector<int>{3, 4}));

    // Custom equality: items are matched by key and keep their place.
    struct Item {
        int Key;
        std::string Value;
        bool operator==(const Item&) const = default;
    };
    ObservableList<Item> items{{1, "a"}, {2, "b"}};
    std::vector<Item> fresh{{2, "B"}, {5, "e"}};
    // The default comparison would see {2, "b"} and {2, "B"} as different items, so the key
    // comparison is what lets the callback update the value.
    CollectionExtensions::UpdateWith(
        &items, &fresh,
        CollectionExtensions::Equality<Item>([](const Item& x, const Item& y) { return x.Key == y.Key; }),
        std::function<void(Item&, const Item&)>([](Item& t, const Item& s) { t.Value = s.Value; }));
    EXPECT_EQ(items.Items(), (std::vector<Item>{{2, "B"}, {5, "e"}}));

    std::vector<int> seq{4, 5, 6, 5};
    EXPECT_EQ(CollectionExtensions::IndexOf(&seq, 5), 1);
    EXPECT_EQ(CollectionExtensions::IndexOf(&seq, 7), -1);
    EXPECT_EQ(CollectionExtensions::IndexOf<std::vector<int>>(nullptr, 5), -1);
    // The list element is passed first and the sought value second: 4 * 4 is 16, so index 0
    // matches.
    EXPECT_EQ(CollectionExtensions::IndexOf(
                  &seq, 16, CollectionExtensions::Equality<int>([](const int& a, const int& b) { return a * a == b; })),
              0);

    ObservableList<int> sorted{1, 2, 3};
    int moves = 0;
    sorted.CollectionChanged = [&](const ListChange& c) { moves += c.Action == ListChangeAction::Move; };
    CollectionExtensions::Sort(&sorted, false);
    // The list was already in order, yet each of its three items raises a Move.
    EXPECT_EQ(moves, 3);
    CollectionExtensions::Sort(&sorted, true);
    EXPECT_EQ(sorted.Items(), (std::vector<int>{3, 2, 1}));
    ObservableList<int> mixed{5, 1, 4, 1, 3};
    CollectionExtensions::Sort(&mixed, false);
    EXPECT_EQ(mixed.Items(), (std::vector<int>{1, 1, 3, 4, 5}));
    try {
        CollectionExtensions::Sort<int>(nullptr, false);
        FAIL();
    } catch (const ArgumentNullException& e) {
        EXPECT_EQ(e.ParamName, "collection");
    }
}
