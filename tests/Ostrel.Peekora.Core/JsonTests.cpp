/*
 * Pins down the JSON text formats on plain structures, without platform headers. The first group
 * covers the converters for colours, points, rectangles and pointer-sized integers, including
 * which exception each kind of bad input raises. The second covers the shared context, with its
 * parsing limits, layout, enum names and values held in std::any, and ends with an error trace
 * taken through that context and back. Many expectations compare exact text, so a change of member
 * order, number format or line ending shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Ostrel.Peekora.Core/ErrorTrace.h"
#include "Ostrel.Peekora.Core/JsonConverters.h"
#include "Ostrel.Peekora.Core/JsonSourceGenerationContext.h"

using namespace Ostrel::Peekora::Core;
using Json::ColorValue;
using J = nlohmann::ordered_json;

namespace {

// Hex digits give the value as written, so six digits leave alpha at 0, while named colours such
// as red carry alpha FF. Names ignore case, the # is optional and spaces around the digits are
// dropped. Text that is neither a name nor at most eight hex digits gives 0 instead of an error;
// "Bad" happens to be valid hex and becomes 0x00000BAD.
TEST(JsonConverterTests, ColourTexts)
{
    const std::pair<const char*, uint32_t> cases[] = {
        {"#FF0000", 0x00FF0000},
        {"#80FF0000", 0x80FF0000},
        {"red", 0xFFFF0000},
        {"RED", 0xFFFF0000},
        {"", 0},
        {"zz", 0},
        {"Bad", 0x00000BAD},
        {"# 80FF0000 ", 0x80FF0000},
        {"#123456789", 0},
        {"Transparent", 0x00FFFFFF},
        {"lightgray", 0xFFD3D3D3},
        {"Beige", 0xFFF5F5DC},
        {"#", 0},
        {"-1", 0},
        {"DarkSeaGreen", 0xFF8FBC8F},
    };
    for (const auto& [text, argb] : cases)
        EXPECT_EQ(Json::ParseColorText(text), argb) << text;
    // Pins the size of the name table; the spelling "grey" is not in it.
    EXPECT_EQ(Json::NamedColorCount(), 141u);
    EXPECT_FALSE(Json::NamedColor("grey").has_value());
}

TEST(JsonConverterTests, ColourJsonForms)
{
    // Channels are cut, not rounded: 0.5 * 255 = 127.5 gives 7F. The text order is alpha, red,
    // green, blue.
    EXPECT_EQ(Json::WriteColor(ColorValue{1, 0.5f, 0, 1}), "#FFFF7F00");
    auto read = Json::ReadColor<ColorValue>(J("#80FF0000"));
    EXPECT_FLOAT_EQ(read.a, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(read.r, 1.0f);
    EXPECT_EQ(read.g, 0.0f);
    // A JSON value that is not a string throws, unlike a string with an unknown colour, which
    // parses to 0.
    EXPECT_THROW(Json::ReadColor<ColorValue>(J(nullptr)), JsonException);
    EXPECT_THROW(Json::ReadColor<ColorValue>(J(5)), JsonException);
    // Round trip of every byte.
    for (uint32_t b = 0; b < 256; ++b)
        EXPECT_EQ(Json::ColorChannelByte(Json::ChannelComponent(b)), b);
}

TEST(JsonConverterTests, ChannelBytesWrapButNeverMisbehave)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The product with 255 is cut towards zero and its low byte kept. Out-of-range values give the
    // low byte of the nearest 32-bit limit: 0x7FFFFFFF ends in FF, 0x80000000 in 00.
    const std::pair<float, int> cases[] = {
        {0.5f, 127},  {1.0f, 255}, {2.0f, 254}, // 510 mod 256
        {-0.5f, 129},                           // -127 as a byte
        {nan, 0},     {inf, 255},  {1e10f, 255}, {-inf, 0}, {-1e10f, 0},
    };
    for (const auto& [component, byte] : cases)
        EXPECT_EQ(Json::ColorChannelByte(component), byte) << component;
}

TEST(JsonConverterTests, PointsAndRectangles)
{
    using Json::Point;
    using Json::Rect;
    using Json::RectF;
    EXPECT_EQ(Json::WritePoint(Point{5, -7}).dump(), R"({"x":5,"y":-7})");
    EXPECT_EQ(Json::WriteRect(Rect{1, 2, 3, 4}).dump(), R"({"left":1,"top":2,"right":3,"bottom":4})");
    // Floats are written with the shortest digits that identify the float, so 0.1f is not widened
    // to a long double value, and whole numbers have no ".0".
    EXPECT_EQ(Json::WriteRectF(RectF{0.1f, 2, -3.5f, 1e20f}).dump(),
              R"({"left":0.1,"top":2,"right":-3.5,"bottom":1e+20})");

    // Member names are case-sensitive here: "X" counts as unknown and is skipped, leaving x at 0.
    EXPECT_EQ(Json::ReadPoint<Point>(J::parse(R"({"X":5,"y":7})")), (Point{0, 7}));
    EXPECT_EQ(Json::ReadPoint<Point>(J::parse(R"({"y":7,"z":"skip me"})")), (Point{0, 7}));
    EXPECT_THROW(Json::ReadPoint<Point>(J::parse(R"({"x":"5"})")), JsonException);
    // A value of the wrong JSON type is a JsonException, while a number that does not fit an int,
    // by its fraction or its size (2^32 here), is a FormatException.
    EXPECT_THROW(Json::ReadPoint<Point>(J::parse(R"({"x":5.5})")), FormatException);
    EXPECT_THROW(Json::ReadPoint<Point>(J::parse(R"({"x":4294967296})")), FormatException);
    // An unknown member is skipped when it holds a simple value, but an object or array inside it
    // is refused.
    EXPECT_THROW(Json::ReadPoint<Point>(J::parse(R"({"other":{"x":1}})")), JsonException);
    EXPECT_THROW(Json::ReadRect<Rect>(J::parse(R"({"other":[1]})")), JsonException);
    // Caught by hand because the message matters too: it names the native structure even when the
    // target is a plain one. ADD_FAILURE reports the case where nothing is thrown.
    try {
        Json::ReadRectF<RectF>(J::parse("[1]"));
        ADD_FAILURE();
    } catch (const JsonException& e) {
        EXPECT_STREQ(e.what(), "Expected start of object for D2D_RECT_F.");
    }
    try {
        Json::ReadPoint<Point>(J(3));
        ADD_FAILURE();
    } catch (const JsonException& e) {
        EXPECT_STREQ(e.what(), "Expected start of object for POINT.");
    }
    // Members left out stay 0.
    EXPECT_EQ(Json::ReadRectF<RectF>(J::parse(R"({"left":1.5,"bottom":-2})")), (RectF{1.5f, 0, 0, -2}));
    EXPECT_THROW(Json::ReadRectF<RectF>(J::parse(R"({"left":1e300})")), FormatException);

    // Below the 32-bit range, so the reader must keep 64 bits.
    EXPECT_EQ(Json::ReadIntPtr(J(-9000000000LL)), -9000000000LL);
    try {
        Json::ReadIntPtr(J("12"));
        ADD_FAILURE();
    } catch (const JsonException& e) {
        EXPECT_STREQ(e.what(), "Expected number for IntPtr.");
    }
}

TEST(JsonContextTests, SettingsOfTheContext)
{
    // Both comment styles are accepted in the input, while the trailing commas below are refused.
    J parsed = JsonSourceGenerationContext::Parse("// comment\n{ /* inline */ \"Level\": \"error\", \"a\": [1, 2] }");
    // This lookup ignores case, unlike the member names of the point converter.
    EXPECT_EQ(JsonSourceGenerationContext::FindMember(parsed, "level")->get<std::string>(), "error");
    EXPECT_EQ(JsonSourceGenerationContext::FindMember(parsed, "missing"), nullptr);
    EXPECT_THROW(JsonSourceGenerationContext::Parse("{\"a\": 1,}"), JsonException);
    EXPECT_THROW(JsonSourceGenerationContext::Parse("[1, 2,]"), JsonException);
    // Nesting is allowed down to 64 levels; one more throws.
    std::string deep = std::string(64, '[') + std::string(64, ']');
    EXPECT_NO_THROW(JsonSourceGenerationContext::Parse(deep));
    std::string tooDeep = std::string(65, '[') + std::string(65, ']');
    EXPECT_THROW(JsonSourceGenerationContext::Parse(tooDeep), JsonException);

    // Output has CRLF line ends and two-space indents on each platform, and an empty object stays
    // on one line.
    EXPECT_EQ(JsonSourceGenerationContext::Serialize(J::parse(R"({"a":[1,2],"b":{}})")),
              "{\r\n  \"a\": [\r\n    1,\r\n    2\r\n  ],\r\n  \"b\": {}\r\n}");
    EXPECT_EQ(JsonSourceGenerationContext::CamelCase("Timestamp"), "timestamp");
    EXPECT_EQ(
        JsonSourceGenerationContext::EnumToJson(TraceLevel::Warning, JsonSourceGenerationContext::TraceLevelNames),
        "Warning");
    // A value without a name is written as its number, so nothing is lost. Reading takes a name in
    // any case or a number, and throws on an unknown name.
    EXPECT_EQ(JsonSourceGenerationContext::EnumToJson(static_cast<TraceLevel>(9),
                                                      JsonSourceGenerationContext::TraceLevelNames),
              9);
    EXPECT_EQ(JsonSourceGenerationContext::EnumFromJson(J("critical"), JsonSourceGenerationContext::TraceLevelNames),
              TraceLevel::Critical);
    EXPECT_EQ(JsonSourceGenerationContext::EnumFromJson(J(2), JsonSourceGenerationContext::TraceLevelNames),
              TraceLevel::Warning);
    EXPECT_THROW(JsonSourceGenerationContext::EnumFromJson(J("loud"), JsonSourceGenerationContext::TraceLevelNames),
                 JsonException);
}

TEST(JsonContextTests, AnyValuesByTheirTypes)
{
    // The type held in each std::any picks the form: bytes become base64, an empty optional
    // becomes null and an enum its name. A type the converter does not know throws.
    AnyMap map{{"flag", true},
               {"bytes", std::vector<uint8_t>{1, 2, 3, 4}},
               {"names", std::vector<std::optional<std::string>>{"a", std::nullopt}},
               {"level", TraceLevel::Error},
               {"ratio", 0.25f},
               {"nested", AnyMap{{"k", std::string("v")}}}};
    EXPECT_EQ(JsonSourceGenerationContext::ToJson(map).dump(),
              R"({"flag":true,"bytes":"AQIDBA==","names":["a",null],"level":"Error","ratio":0.25,"nested":{"k":"v"}})");
    struct Unknown {};
    EXPECT_THROW(JsonSourceGenerationContext::ToJson(std::any(Unknown{})), NotSupportedException);
}

TEST(JsonContextTests, ErrorTraceLeavesDefaultsOut)
{
    ErrorTrace verbose(TraceLevel::Verbose, {});
    // The constructor leaves an empty map in Values, which would be written as "values":{}; only
    // without it is the object empty.
    verbose.Values.reset();
    EXPECT_EQ(verbose.ToJson().dump(), "{}");
    auto stamp = Ostrel::Diagnostics::DateTimeOffset::Parse("2026-12-21T13:16:40.5+00:00");
    ErrorTrace trace(TraceLevel::Warning, *stamp);
    trace.Message = "m";
    EXPECT_EQ(trace.ToJson().dump(),
              R"({"level":"Warning","timestamp":"2026-12-21T13:16:40.5+00:00","message":"m","values":{}})");
    trace.Category = "c";
    // The lookups below use other spellings of this key, as it is found without regard to case.
    // After the round trip the value is held as a JSON node, no longer as an int, hence the
    // any_cast to J.
    trace.Values->Set("Dpi", 96);
    auto back = ErrorTrace::FromJson(
        JsonSourceGenerationContext::Parse(JsonSourceGenerationContext::Serialize(trace.ToJson())));
    EXPECT_EQ(back.Level, TraceLevel::Warning);
    EXPECT_EQ(back.Timestamp.Utc, stamp->Utc);
    EXPECT_EQ(back.Category, "c");
    EXPECT_EQ(back.Message, "m");
    EXPECT_FALSE(back.Id.has_value());
    ASSERT_TRUE(back.Values);
    ASSERT_NE(back.Values->Find("DPI"), nullptr);
    EXPECT_EQ(std::any_cast<J>(*back.Values->Find("dpi")), 96);
}

} // namespace
