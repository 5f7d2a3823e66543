/*
 * Follows samples along the CPU display path: Create picks shifts, offsets and mode, Pack turns a
 * rectangle into four 16-bit slots per pixel, and Shade turns these into B, G, R, A bytes using
 * the upload's constants. The upload must come from the same samples that are packed, since its
 * shifts depend on their depth and sign. Further tests check the fields, the stretch range and the
 * refusal of bad rectangles on their own.
 */
#include "Tarvo.Windows/Jp2DisplayUpload.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Tarvo.Windows/Jp2DisplayShading.h"

namespace {

using Tarvo::Jp2Samples;
using Tarvo::Windows::Jp2DisplayUpload;
namespace Shading = Tarvo::Windows::Jp2DisplayShading;

// Samples of one row: planes[c][x]; grey when one plane.
Jp2Samples Make(std::vector<std::vector<int32_t>> planes, int32_t depth, bool isSigned, bool alpha = false,
                int32_t colorSpace = 16)
{
    Jp2Samples s;
    s.Width = static_cast<int32_t>(planes[0].size());
    s.Height = 1;
    s.ColorSpace = colorSpace;
    for (size_t i = 0; i < planes.size(); ++i) {
        s.BitDepths.push_back(depth);
        s.Signed.push_back(isSigned);
    }
    for (const auto& plane : planes)
        s.Planes.emplace_back(plane.begin(), plane.end());
    // Alpha, if present, is the last plane and does not count as a colour. With fewer than three
    // colour planes, green and blue point at plane 0 as well, which makes the picture grey; -1
    // stands for no alpha.
    int32_t colour = static_cast<int32_t>(s.Planes.size()) - (alpha ? 1 : 0);
    s.Red = 0;
    s.Green = colour >= 3 ? 1 : 0;
    s.Blue = colour >= 3 ? 2 : 0;
    s.Alpha = alpha ? colour : -1;
    return s;
}

// B, G, R, A bytes of every pixel, as the CPU road writes them.
std::vector<std::array<uint8_t, 4>> Shade(const Jp2Samples& s, bool stretch)
{
    auto upload = Jp2DisplayUpload::Create(s, stretch);
    auto packed = Jp2DisplayUpload::Pack(upload, s, 0, 0, s.Width, s.Height);
    std::vector<uint8_t> bgra(packed.size());
    // Shade counts pixels, not values, hence the division by the four slots.
    Shading::Shade(upload.Constants(), packed.data(), packed.size() / 4, bgra.data());
    std::vector<std::array<uint8_t, 4>> pixels;
    for (size_t i = 0; i < bgra.size(); i += 4)
        pixels.push_back({bgra[i], bgra[i + 1], bgra[i + 2], bgra[i + 3]});
    return pixels;
}

using Px = std::array<uint8_t, 4>;
Px Grey(uint8_t v, uint8_t a = 255)
{
    return {v, v, v, a};
}

// Stretch is what the caller asks for and Mode is what Create makes of it; the two can differ, as
// for a constant image.
struct Case {
    std::string Name;
    Jp2Samples Samples;
    bool Stretch;
    int32_t Mode;
    std::vector<Px> Expected;
};

TEST(Jp2DisplayUploadTests, EdgeCasesShadeAsTheDisplayShowsThem)
{
    // Unstretched samples are scaled by powers of two and cut off: 25855 / 256 = 100.99 gives 100,
    // and a 4-bit 15 gives 15 * 16 = 240. Stretched ones are rounded: -1000 in the range
    // -2048..2047 gives 1048 * 255 / 4095 = 65.26, so 65, and 0 gives 127.53, so 128. Alpha 128
    // turns red 200 into 200 * 128 / 255 = 100. Up to 8 bits, or with a constant image, asking for
    // a stretch still yields mode 0.
    const std::vector<Case> cases = {
        {"8-bit identity",
         Make({{0, 1, 128, 255}, {10, 20, 30, 40}, {255, 254, 0, 7}}, 8, false),
         true,
         0,
         {{255, 10, 0, 255}, {254, 20, 1, 255}, {0, 30, 128, 255}, {7, 40, 255, 255}}},
        {"16-bit without stretch is floor(s / 256)",
         Make({{0, 255, 256, 65535, 25855}}, 16, false),
         false,
         0,
         {Grey(0), Grey(0), Grey(1), Grey(255), Grey(100)}},
        {"1-bit shows 128", Make({{0, 1}}, 1, false), true, 0, {Grey(0), Grey(128)}},
        {"4-bit 15 shows 240", Make({{15, 1}}, 4, false), true, 0, {Grey(240), Grey(16)}},
        {"20-bit packs s >> 4",
         Make({{(1 << 20) - 1, 4096, 4095}}, 20, false),
         false,
         0,
         {Grey(255), Grey(1), Grey(0)}},
        {"12-bit signed stretched spans 0..255",
         Make({{-2048, 0, 2047, -1000}}, 12, true),
         true,
         1,
         {Grey(0), Grey(128), Grey(255), Grey(65)}},
        {"12-bit signed unstretched clamps negatives",
         Make({{-2048, -1, 0, 2047}}, 12, true),
         false,
         0,
         {Grey(0), Grey(0), Grey(0), Grey(127)}},
        {"constant stretched image keeps its value", Make({{4095, 4095}}, 12, false), true, 0, {Grey(255), Grey(255)}},
        {"sYCC grey",
         Make({{128, 0, 255}, {128, 128, 128}, {128, 128, 128}}, 8, false, false, 18),
         false,
         2,
         {Grey(128), Grey(0), Grey(255)}},
        {"no alpha is opaque", Make({{50}}, 8, false), false, 0, {Grey(50)}},
        {"16-bit opaque RGBA stays opaque when stretched",
         Make({{0, 65535}, {0, 65535}, {0, 65535}, {65535, 65535}}, 16, false, true),
         true,
         1,
         {Grey(0), Grey(255)}},
        {"8-bit alpha premultiplies",
         Make({{200, 200}, {100, 100}, {0, 0}, {128, 0}}, 8, false, true),
         false,
         0,
         {{0, 50, 100, 128}, {0, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Jp2DisplayUpload::Create(c.Samples, c.Stretch).Mode, c.Mode);
        EXPECT_EQ(Shade(c.Samples, c.Stretch), c.Expected);
    }
}

TEST(Jp2DisplayUploadTests, FieldsFollowDepthAndSign)
{
    auto u = Jp2DisplayUpload::Create(Make({{0}}, 20, true), false);
    // 20 bits lose 20 - 16 = 4 to fit a 16-bit slot. The sign offset is 2^19 before that shift and
    // 2^15 after it, and Shift is the 16 - 8 = 8 bits still to drop for display.
    EXPECT_EQ(u.SampleShifts[0], 4);
    EXPECT_EQ(u.SampleOffsets[0], -(1 << 19));
    EXPECT_EQ(u.Offset[0], static_cast<float>(-(1 << 15)));
    EXPECT_EQ(u.Shift[0], 8.0f);
    EXPECT_EQ(u.Shift[3], 0.0f); // absent alpha slot
    EXPECT_FALSE(u.HasAlpha);
    // Negative shifts scale up: 1 - 8 = -7 multiplies by 128.
    EXPECT_EQ(Jp2DisplayUpload::Create(Make({{0}}, 1, false), false).Shift[0], -7.0f);

    auto k = Jp2DisplayUpload::Create(Make({{0, 4095}}, 12, false), true).Constants();
    EXPECT_EQ(k[8], 1.0f);
    EXPECT_EQ(k[9], 0.0f);
    // The stretch scale for samples spanning 0 to 4095.
    EXPECT_FLOAT_EQ(k[10], 255.0f / 4095.0f);
    EXPECT_EQ(k[14], 0.0f);
    EXPECT_EQ(k[15], 0.0f);
}

TEST(Jp2DisplayUploadTests, PlanesDeeperThan31BitsAreShownAs31Bits)
{
    for (int32_t depth : {31, 32, 38, 128}) {
        SCOPED_TRACE(depth);
        // These values are the ends of the signed 31-bit range, so a stretch must reach 0 and 255
        // whatever larger depth is declared. The shift stays at 31 - 16 = 15.
        auto s = Make({{-(1 << 30), -1, 0, (1 << 30) - 1}}, depth, true);
        auto u = Jp2DisplayUpload::Create(s, false);
        EXPECT_EQ(u.SampleShifts[0], 15);
        EXPECT_EQ(u.Shift[0], 8.0f);
        auto pixels = Shade(s, true);
        EXPECT_EQ(pixels.front(), Grey(0));
        EXPECT_EQ(pixels.back(), Grey(255));
    }
    // At the other end a depth of 0 is treated as 1 bit, giving 1 - 8 = -7.
    auto u = Jp2DisplayUpload::Create(Make({{0}}, 0, false), false);
    EXPECT_EQ(u.Shift[0], -7.0f);
}

TEST(Jp2DisplayUploadTests, RangeCountsAGreyPlaneOnceAndShiftsLow)
{
    auto s = Make({{-100, 300}}, 12, true);
    // Range returns the low end and the factor that maps the span to 255; here the span is 300 -
    // (-100) = 400.
    auto [low, scale] = Jp2DisplayUpload::Range(s, {0, 0, 0}, 0);
    EXPECT_EQ(low, -100.0);
    EXPECT_DOUBLE_EQ(scale, 255.0 / 400.0);
    auto [low4, scale4] = Jp2DisplayUpload::Range(s, {0}, 4);
    // -100 / 16 = -6.25 goes down to -7, not towards zero. The scale grows by 16 because the
    // shifted samples are that much smaller.
    EXPECT_EQ(low4, -7.0); // arithmetic shift
    EXPECT_DOUBLE_EQ(scale4, 255.0 / 400.0 * 16);
    // A span of zero gives scale 0 in place of a division by zero.
    EXPECT_EQ(Jp2DisplayUpload::Range(Make({{5, 5}}, 8, false), {0}, 0).second, 0.0);
    // A plane index that does not exist is skipped rather than refused, leaving an empty range.
    EXPECT_EQ(Jp2DisplayUpload::Range(s, {7}, 0), (std::pair<double, double>{0.0, 0.0}));
}

TEST(Jp2DisplayUploadTests, PackTakesTheRectangleAndRefusesWhatLiesOutside)
{
    Jp2Samples s = Make({{0, 1, 2, 3, 4, 5}}, 8, false);
    // Refolds the single row into two rows, 0 1 2 and 3 4 5. The rectangle at (1, 1) with size 2
    // by 1 then covers 4 and 5, each repeated for the three colours, with 0 in the unused alpha
    // slot.
    s.Width = 3;
    s.Height = 2;
    auto u = Jp2DisplayUpload::Create(s, false);
    auto packed = Jp2DisplayUpload::Pack(u, s, 1, 1, 2, 1);
    EXPECT_EQ(packed, (std::vector<uint16_t>{4, 4, 4, 0, 5, 5, 5, 0}));
    // Starts inside, but 2 + 2 passes the width of 3.
    EXPECT_THROW(Jp2DisplayUpload::Pack(u, s, 2, 0, 2, 1), Ostrel::Peekora::Core::ArgumentOutOfRangeException);
    EXPECT_THROW(Jp2DisplayUpload::Pack(u, s, 0, -1, 1, 1), Ostrel::Peekora::Core::ArgumentOutOfRangeException);
    // Four samples are fewer than the 3 * 2 the size promises. The upload was made before the cut,
    // so Pack has to check the plane itself.
    s.Planes[0].resize(4);
    EXPECT_THROW(Jp2DisplayUpload::Pack(u, s, 0, 0, 3, 2), Ostrel::Peekora::Core::ArgumentOutOfRangeException);
    // A channel that points past the planes is refused earlier, in Create.
    s.Red = 5;
    EXPECT_THROW(Jp2DisplayUpload::Create(s, false), Ostrel::Peekora::Core::ArgumentOutOfRangeException);
}

TEST(Jp2DisplayUploadTests, LargeRectanglesPackInParallelToTheSameValues)
{
    Jp2Samples s;
    s.Width = 256;
    s.Height = 256;
    s.BitDepths = {16};
    s.Signed = {false};
    s.Red = s.Green = s.Blue = 0;
    s.Planes.emplace_back(65536);
    // Every sample equals its own position, so a row or block written to the wrong place shows up
    // as a wrong value.
    for (int32_t i = 0; i < 65536; ++i)
        s.Planes[0][static_cast<size_t>(i)] = i;
    auto u = Jp2DisplayUpload::Create(s, false);
    auto whole = Jp2DisplayUpload::Pack(u, s, 0, 0, 256, 256);
    auto part = Jp2DisplayUpload::Pack(u, s, 0, 0, 255, 256);
    // The two results have different row lengths, so the same pixel sits at y * 255 + x in one and
    // y * 256 + x in the other, times four slots.
    for (int32_t y = 0; y < 256; ++y)
        for (int32_t x = 0; x < 255; ++x)
            ASSERT_EQ(part[static_cast<size_t>(y * 255 + x) * 4], whole[static_cast<size_t>(y * 256 + x) * 4]);
    // The very last pixel is outside the narrower rectangle, so it is checked here; it also holds
    // the largest 16-bit value.
    EXPECT_EQ(whole[65535 * 4], 65535);
}

} // namespace
