/*
 * Runs the colour, point and rectangle converters on the Windows and Direct2D structures
 * themselves, in both directions, so that the templates are shown to compile and work with the
 * real field names and types.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <d2d1.h>

#include "Ostrel.Peekora.Core/JsonConverters.h"

using namespace Ostrel::Peekora::Core;
using J = nlohmann::ordered_json;

namespace {

// The converters take the platform's own structures.
TEST(JsonWin32ConverterTests, PlatformStructures)
{
    D3DCOLORVALUE colour{1.0f, 0.5f, 0.0f, 1.0f};
    EXPECT_EQ(Json::WriteColor(colour), "#FFFF7F00");
    auto back = Json::ReadColor<D3DCOLORVALUE>(J("#80FF0000"));
    EXPECT_FLOAT_EQ(back.r, 1.0f);
    EXPECT_FLOAT_EQ(back.a, 128.0f / 255.0f);

    POINT p{3, -4};
    EXPECT_EQ(Json::WritePoint(p).dump(), R"({"x":3,"y":-4})");
    EXPECT_EQ(Json::ReadPoint<POINT>(J::parse(R"({"y":7})")).y, 7);

    RECT r{1, 2, 3, 4};
    EXPECT_EQ(Json::ReadRect<RECT>(Json::WriteRect(r)).bottom, 4);

    // These values are exact in binary, so the round trip can be compared without a tolerance.
    D2D_RECT_F f{0.5f, 1.0f, 1920.0f, 1080.25f};
    EXPECT_EQ(Json::WriteRectF(f).dump(), R"({"left":0.5,"top":1,"right":1920,"bottom":1080.25})");
    auto g = Json::ReadRectF<D2D_RECT_F>(Json::WriteRectF(f));
    EXPECT_EQ(g.right, 1920.0f);
    EXPECT_EQ(g.bottom, 1080.25f);
}

} // namespace
