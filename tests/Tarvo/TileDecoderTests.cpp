#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Tarvo/FixturesReference.h"
#include "Tarvo/Internal/Fault.h"
#include "Tarvo/Internal/TileDecoder.h"
#include "Tarvo/Jp2DecodeException.h"
#include "Tarvo/Support/TileHarness.h"

using namespace Tarvo;
using namespace Tarvo::Internal;
using namespace TarvoTests;

namespace {

std::filesystem::path Fixture(const std::string& name) { return SharedDir() / "fixtures" / name; }

std::vector<RefPlane> DecodeFixture(const std::string& name, int reduce, bool parallel)
{
    const LoadedTile loaded = LoadFirstTile(Fixture(name));
    TcdTile tile = ReadTile(loaded, reduce);
    return ToRef(TileDecoder::Decode(loaded.Header.Image, tile, *loaded.Parameters, 0, parallel, reduce));
}

std::vector<RefPlane> DecodeFixtureWindow(const std::string& name, int reduce, int x0, int y0, int x1, int y1)
{
    const LoadedTile loaded = LoadFirstTile(Fixture(name));
    TcdTile tile = ReadTile(loaded, reduce);
    SetWindow(tile, reduce, x0, y0, x1, y1);
    return ToRef(TileDecoder::DecodeWindow(loaded.Header.Image, tile, *loaded.Parameters, 0, nullptr, {}));
}

RefPlane Crop(const RefPlane& p, int x0, int y0, int x1, int y1)
{
    RefPlane c{{}, x1 - x0, y1 - y0};
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            c.Samples.push_back(p.Samples[static_cast<size_t>(y) * p.Width + x]);
    return c;
}

std::vector<RefPlane> ReadReferences(const std::string& names)
{
    std::vector<RefPlane> planes;
    for (const auto& name : SplitSpaces(names))
        for (auto& p : ReadReference(Fixture(name)))
            planes.push_back(std::move(p));
    return planes;
}

} // namespace

TEST(TileDecoder, SingleTileFixturesMatchTheirReferences)
{
    if (!std::filesystem::exists(Fixture("fixtures.tsv")))
        GTEST_SKIP() << "no fixtures";
    struct Case {
        const char* File;
        const char* Reference;
        int Reduce;
        int64_t Peak; // what the reference decoders themselves differ by
    } cases[] = {
        {"photo_53_rct_lossless.j2k", "src/photo.ppm", 0, 0},
        {"photo_yuv420_53.j2k", "src/photo420_0.pgx src/photo420_1.pgx src/photo420_2.pgx", 0, 0},
        {"photo_rgba.jp2", "src/photo_rgba_0.pgx src/photo_rgba_1.pgx src/photo_rgba_2.pgx src/photo_rgba_3.pgx", 0, 0},
        {"photo_53_0levels.j2k", "src/photo.ppm", 0, 0},
        {"photo_53_cb_allstyles_3layers.j2k", "src/photo.ppm", 0, 0},
        {"dem_s16_lossless.j2k", "src/dem_s16.pgx", 0, 0},
        {"dem_s16_lossless.j2k", "ref/dem_s16_lossless_r2.pgx", 2, 0},
        {"dem_u12_lossless.j2k", "src/dem_u12.pgm", 0, 0},
        {"photo_ht_lossless.j2c", "src/photo.ppm", 0, 0},
        {"photo_ht_rpcl_6levels.j2c", "ref/photo_ht_rpcl_6levels_r2.ppm", 2, 0},
        {"dem_u16_ht_lossless.j2c", "src/dem_u16.pgm", 0, 0},
        {"dem_u12_ht_grk.j2k", "src/dem_u12.pgm", 0, 0},
        {"photo_97_ict_1bpp.j2c", "ref/photo_97_ict_1bpp.ppm", 0, 0},
        {"photo_97_ict_4bpp_srgb.jp2", "ref/photo_97_ict_4bpp_srgb_r2.ppm", 2, 0},
        {"photo_97_1level_gb1.j2k", "ref/photo_97_1level_gb1.ppm", 0, 0},
        {"photo_97_roi_maxshift.j2k", "ref/photo_97_roi_maxshift.ppm", 0, 0},
        {"dem_u16_97_2bpp.j2k", "ref/dem_u16_97_2bpp.pgm", 0, 0},
        {"photo_grey_97.jp2", "ref/photo_grey_97.pgm", 0, 0},
        {"photo_ht_lossy.j2c", "ref/photo_ht_lossy.ppm", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        const auto expected = ReadReferences(c.Reference);
        for (bool parallel : {false, true}) {
            const Difference d = Compare(expected, DecodeFixture(c.File, c.Reduce, parallel));
            EXPECT_EQ(d.Problem, "");
            EXPECT_LE(d.Peak, c.Peak) << "parallel " << parallel << " mse " << d.Mse;
        }
    }
}

TEST(TileDecoder, WindowsEqualTheWholeTileCropped)
{
    if (!std::filesystem::exists(Fixture("fixtures.tsv")))
        GTEST_SKIP() << "no fixtures";
    std::mt19937 rng(113);
    struct Case {
        const char* File;
        int Reduce;
    } cases[] = {{"photo_53_rct_lossless.j2k", 0}, {"photo_97_ict_1bpp.j2c", 0}, {"photo_97_ict_1bpp.j2c", 1},
                 {"photo_ht_lossless.j2c", 2},      {"dem_s16_lossless.j2k", 0}, {"photo_97_roi_maxshift.j2k", 0},
                 {"photo_53_0levels.j2k", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        const auto whole = DecodeFixture(c.File, c.Reduce, true);
        const int w = whole[0].Width, h = whole[0].Height;
        for (int trial = 0; trial < 6; ++trial) {
            auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
            // Include one-sample windows at the right and bottom edges.
            const int x0 = trial == 0 ? w - 1 : uni(0, w - 1), y0 = trial == 0 ? h - 1 : uni(0, h - 1);
            const int x1 = trial == 0 ? w : uni(x0 + 1, std::min(w, x0 + 150));
            const int y1 = trial == 0 ? h : uni(y0 + 1, std::min(h, y0 + 150));
            std::vector<RefPlane> expected;
            for (const auto& p : whole)
                expected.push_back(Crop(p, x0, y0, x1, y1));
            const Difference d = Compare(expected, DecodeFixtureWindow(c.File, c.Reduce, x0, y0, x1, y1));
            EXPECT_EQ(d.Problem, "");
            EXPECT_EQ(d.Peak, 0) << "window " << x0 << "," << y0 << " - " << x1 << "," << y1;
        }
    }
}

TEST(TileDecoder, WindowReferencesOfTheFixtures)
{
    if (!std::filesystem::exists(Fixture("fixtures.tsv")))
        GTEST_SKIP() << "no fixtures";
    const Difference d = Compare(ReadReferences("ref/dem_s16_lossless_region.pgx"),
                                 DecodeFixtureWindow("dem_s16_lossless.j2k", 0, 163, 201, 363, 351));
    EXPECT_EQ(d.Problem, "");
    EXPECT_EQ(d.Peak, 0);
    const Difference ht = Compare(ReadReferences("ref/photo_ht_rpcl_6levels_region.ppm"),
                                  DecodeFixtureWindow("photo_ht_rpcl_6levels.j2c", 0, 357, 283, 557, 433));
    EXPECT_EQ(ht.Problem, "");
    EXPECT_EQ(ht.Peak, 0);
}

TEST(TileDecoder, CancelledWindowDecodeThrows)
{
    if (!std::filesystem::exists(Fixture("fixtures.tsv")))
        GTEST_SKIP() << "no fixtures";
    const LoadedTile loaded = LoadFirstTile(Fixture("photo_53_rct_lossless.j2k"));
    TcdTile tile = ReadTile(loaded, 0);
    SetWindow(tile, 0, 10, 10, 90, 90);
    CancellationSource cancel;
    cancel.Cancel();
    EXPECT_THROW(TileDecoder::DecodeWindow(loaded.Header.Image, tile, *loaded.Parameters, 0, nullptr, cancel.Token()),
                 OperationCanceledException);
}

TEST(TileDecoder, OutputRoundingShiftAndSaturation)
{
    const auto u8 = TileDecoder::SampleRange::Of({1, 1, 8, 0});
    const auto s12 = TileDecoder::SampleRange::Of({1, 1, 12, 1});
    const auto u31 = TileDecoder::SampleRange::Of({1, 1, 31, 0});
    struct Case {
        float Value;
        TileDecoder::SampleRange Range;
        int32_t Expected;
    } cases[] = {
        {127.5f, u8, 255},  {126.5f, u8, 254},  {-128.5f, u8, 0},  {-127.5f, u8, 0}, {0.49999997f, u8, 128},
        {-2048.6f, s12, -2048}, {2046.5f, s12, 2046}, {-0.5f, s12, 0}, {-1.5f, s12, -2},
        {NAN, u8, 128}, {3e9f, u31, 2147483647}, {-3e9f, u31, 0}, {INFINITY, s12, 2047},
        {8388609.0f, u31, 8388609 + 1073741824}, {-6291456.5f, u31, 1073741824 - 6291456},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TileDecoder::IrreversibleSample(c.Value, c.Range), c.Expected) << c.Value;
    // A bright value past 32 bits after the shift stays bright (a 32-bit sum would turn it black).
    EXPECT_EQ(TileDecoder::ReversibleSample(1073741824 + 5, u31), 2147483647);
    EXPECT_EQ(TileDecoder::ReversibleSample(std::numeric_limits<int32_t>::max(), u31), 2147483647);
    EXPECT_EQ(TileDecoder::ReversibleSample(-1073741825, u31), 0);
    EXPECT_EQ(TileDecoder::ReversibleSample(-3, s12), -3);
    EXPECT_EQ(TileDecoder::ReversibleSample(5000, s12), 2047);
}
