/*
 * Decodes fixture files and hand-built tiles to sample planes and compares them with reference
 * files, with crops of a whole decode or with values worked out in the test. A fixture is loaded,
 * its tile built and its packets read, then it is decoded whole or through a window. Synthetic
 * tiles skip those first stages by encoding values straight into one code-block per component.
 * Other tests take single steps by themselves: rounding and clamping of output samples, loading
 * and releasing indexed bytes, and choosing the code-blocks a window needs. A window must be set
 * on the tile before the window decode.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Tarvo/FixturesReference.h"
#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Internal/Common/LargeBuffer.h"
#include "Tarvo/Internal/Packets/Tier2.h"
#include "Tarvo/Internal/Tile/TileBuilder.h"
#include "Tarvo/Internal/Tile/TileDecoder.h"
#include "Tarvo/Jp2DecodeException.h"
#include "Tarvo/Threading.h"
#include "Tarvo/Support/EbcotEncoder.h"
#include "Tarvo/Support/TileHarness.h"

using namespace Tarvo;
using namespace Tarvo::Internal;
using namespace TarvoTests;

namespace {

std::filesystem::path Fixture(const std::string& name)
{
    return SharedDir() / "fixtures" / name;
}

// largePackets: the packet bytes in a block of their own, which gives its parts back as the
// blocks are decoded, and the buffers handed in with the first one's pages touched, as the only
// tile of a whole decode has them: the later ones are touched and the wavelets of all but the
// last run in the block loop.
std::vector<RefPlane> DecodeFixture(const std::string& name, int reduce, bool parallel, bool largePackets = false)
{
    const LoadedTile loaded = LoadFirstTile(Fixture(name));
    if (largePackets) {
        // The blocks read their bytes from the tile's packet data, as in a whole decode.
        TcdTile tile = TileBuilder::BuildTile(loaded.Header.Coding, loaded.Header.Image, *loaded.Parameters, 0, reduce);
        // Reserving first gives the buffer the threshold size even when the fixture's packet bytes
        // are few; assigning alone would size it by the data.
        tile.PacketData.reserve(LargeBuffer::Threshold);
        tile.PacketData.assign(loaded.Data.begin(), loaded.Data.end());
        // The packets are parsed from the tile's own buffer, not from the loaded data, so the
        // buffer must stay as it is until the decode has used it.
        Tier2::DecodePackets(tile, loaded.Header.Image, *loaded.Parameters, tile.PacketData, 0,
                             static_cast<int64_t>(tile.PacketData.size()), loaded.Parameters->Layers, false,
                             std::nullopt, true);
        // The same reduce goes into the build, the sizes and the decode. It fixes the plane
        // dimensions, and buffers sized for another value would not fit.
        const auto sizes = TileDecoder::BufferSizes(tile, 0, reduce);
        return ToRef(TileDecoder::Decode(loaded.Header.Image, tile, *loaded.Parameters, 0, parallel, reduce,
                                         TileDecoder::AllocateBuffers(sizes, parallel, 1), 1));
    }
    TcdTile tile = ReadTile(loaded, reduce);
    return ToRef(TileDecoder::Decode(loaded.Header.Image, tile, *loaded.Parameters, 0, parallel, reduce));
}

// Window coordinates count samples of the reduced planes, not of the full image. The source is
// null because reading the packets has already given the blocks their bytes.
std::vector<RefPlane> DecodeFixtureWindow(const std::string& name, int reduce, int x0, int y0, int x1, int y1)
{
    const LoadedTile loaded = LoadFirstTile(Fixture(name));
    TcdTile tile = ReadTile(loaded, reduce);
    SetWindow(tile, reduce, x0, y0, x1, y1);
    return ToRef(TileDecoder::DecodeWindow(loaded.Header.Image, tile, *loaded.Parameters, 0, nullptr, {}));
}

// Copies the half-open window row by row out of a row-major plane. The window must lie inside the
// plane, since nothing here checks it.
RefPlane Crop(const RefPlane& p, int x0, int y0, int x1, int y1)
{
    RefPlane c{{}, x1 - x0, y1 - y0};
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            c.Samples.push_back(p.Samples[static_cast<size_t>(y) * p.Width + x]);
    return c;
}

// One file may hold several planes, as a colour ppm does, so the planes are strung together in the
// order of the names, which must be the component order.
std::vector<RefPlane> ReadReferences(const std::string& names)
{
    std::vector<RefPlane> planes;
    for (const auto& name : SplitSpaces(names))
        for (auto& p : ReadReference(Fixture(name)))
            planes.push_back(std::move(p));
    return planes;
}

} // namespace

// Every fixture is decoded in four ways and each must match the same reference, so threads and the
// origin of the buffers may not change a sample. Files decoded with a reduce of 2 are compared
// with references of that reduced size.
TEST(TileDecoder, SingleTileFixturesMatchTheirReferences)
{
    ASSERT_TRUE(std::filesystem::exists(Fixture("fixtures.tsv"))) << "the shared fixtures are missing";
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
        // The last run on a pool of one thread, which populates the buffers' pages instead of
        // touching them.
        for (int run = 0; run < 4; ++run) {
            // Run 0 is serial, run 1 parallel, run 2 adds the large packet buffer, and run 3
            // repeats run 2 on a pool of one thread.
            const bool parallel = run > 0, largePackets = run >= 2, alone = run == 3;
            if (alone)
                ThreadPool::SetSharedConcurrency(1);
            const Difference d = Compare(expected, DecodeFixture(c.File, c.Reduce, parallel, largePackets));
            // The pool is shared by the whole process, so the setting is undone before the checks;
            // otherwise the next fixture would also run on one thread.
            if (alone)
                ThreadPool::SetSharedConcurrency(0);
            EXPECT_EQ(d.Problem, "");
            EXPECT_LE(d.Peak, c.Peak) << "parallel " << parallel << " large packets " << largePackets << " one thread "
                                      << alone << " mse " << d.Mse;
        }
    }
}

// A window decode visits only some of the code-blocks, yet has to give the very samples of the
// whole decode. Both sides come from the same decoder, so the difference allowed is 0 for the
// lossy files too.
TEST(TileDecoder, WindowsEqualTheWholeTileCropped)
{
    ASSERT_TRUE(std::filesystem::exists(Fixture("fixtures.tsv"))) << "the shared fixtures are missing";
    // The fixed seed brings the same windows back on a rerun with the same standard library.
    std::mt19937 rng(113);
    struct Window {
        int X0, Y0, X1, Y1;
    };
    struct Case {
        const char* File;
        int Reduce;
        std::vector<Window> Windows; // besides random ones
    } cases[] = {
        {"photo_53_rct_lossless.j2k", 0, {}},
        {"photo_97_ict_1bpp.j2c", 0, {}},
        {"photo_97_ict_1bpp.j2c", 1, {}},
        {"photo_ht_lossless.j2c", 2, {}},
        {"dem_s16_lossless.j2k", 0, {}},
        {"photo_97_roi_maxshift.j2k", 0, {}},
        {"photo_53_0levels.j2k", 0, {}},
        // Windows whose edges need 9/7 coefficients 4 band samples away.
        {"photo_97_cb32x8.j2k", 0, {{228, 337, 343, 435}}},
        {"photo_97_rpcl_precincts.j2k", 2, {{58, 16, 108, 105}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        const auto whole = DecodeFixture(c.File, c.Reduce, true);
        // The size of plane 0 serves for all planes, so a fixture with sub-sampled components
        // would not fit this table.
        const int w = whole[0].Width, h = whole[0].Height;
        std::vector<Window> windows = c.Windows;
        windows.push_back({w - 1, h - 1, w, h}); // one sample at the right and bottom edges
        auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        for (int trial = 0; trial < 5; ++trial) {
            const int x0 = uni(0, w - 1), y0 = uni(0, h - 1);
            // Both ends of uni are inclusive, so a window has at least one and at most 150 samples
            // a side: x0 = w - 1 leaves w as the sole choice. The braces evaluate from left to
            // right, which keeps the order of the draws.
            windows.push_back({x0, y0, uni(x0 + 1, std::min(w, x0 + 150)), uni(y0 + 1, std::min(h, y0 + 150))});
        }
        for (const Window& win : windows) {
            std::vector<RefPlane> expected;
            for (const auto& p : whole)
                expected.push_back(Crop(p, win.X0, win.Y0, win.X1, win.Y1));
            const Difference d =
                Compare(expected, DecodeFixtureWindow(c.File, c.Reduce, win.X0, win.Y0, win.X1, win.Y1));
            EXPECT_EQ(d.Problem, "");
            EXPECT_EQ(d.Peak, 0) << "window " << win.X0 << "," << win.Y0 << " - " << win.X1 << "," << win.Y1;
        }
    }
}

// Compares windows with region files instead of the decoder's own whole decode, which would hide
// an error common to both paths. Both regions are 200 x 150 samples.
TEST(TileDecoder, WindowReferencesOfTheFixtures)
{
    ASSERT_TRUE(std::filesystem::exists(Fixture("fixtures.tsv"))) << "the shared fixtures are missing";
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
    ASSERT_TRUE(std::filesystem::exists(Fixture("fixtures.tsv"))) << "the shared fixtures are missing";
    const LoadedTile loaded = LoadFirstTile(Fixture("photo_53_rct_lossless.j2k"));
    TcdTile tile = ReadTile(loaded, 0);
    // The packets are already read at this point, so the cancelled token can only take effect in
    // the window decode.
    SetWindow(tile, 0, 10, 10, 90, 90);
    CancellationSource cancel;
    cancel.Cancel();
    EXPECT_THROW(TileDecoder::DecodeWindow(loaded.Header.Image, tile, *loaded.Parameters, 0, nullptr, cancel.Token()),
                 OperationCanceledException);
}

TEST(TileDecoder, OutputRoundingShiftAndSaturation)
{
    // Unsigned ranges are shifted up by half their size, signed ones are not: u8 adds 128 and
    // clamps to 0..255, s12 clamps to -2048..2047, and u31 adds 2^30 = 1073741824 and clamps to
    // 0..2147483647.
    const auto u8 = TileDecoder::SampleRange::Of({1, 1, 8, 0});
    const auto s12 = TileDecoder::SampleRange::Of({1, 1, 12, 1});
    const auto u31 = TileDecoder::SampleRange::Of({1, 1, 31, 0});
    // Halves round to the even neighbour, then the shift is added and the sum clamped: 126.5
    // becomes 126 + 128 = 254, 127.5 becomes 128 + 128 = 256 and so 255. 0.49999997 must give 0,
    // whereas adding 0.5 in float would reach 1. NaN counts as 0. For 8388609 the shift has to be
    // added as an integer, because a float cannot hold 1082130433.
    struct Case {
        float Value;
        TileDecoder::SampleRange Range;
        int32_t Expected;
    } cases[] = {
        {127.5f, u8, 255},
        {126.5f, u8, 254},
        {-128.5f, u8, 0},
        {-127.5f, u8, 0},
        {0.49999997f, u8, 128},
        {-2048.6f, s12, -2048},
        {2046.5f, s12, 2046},
        {-0.5f, s12, 0},
        {-1.5f, s12, -2},
        {NAN, u8, 128},
        {3e9f, u31, 2147483647},
        {-3e9f, u31, 0},
        {INFINITY, s12, 2047},
        {8388609.0f, u31, 8388609 + 1073741824},
        {-6291456.5f, u31, 1073741824 - 6291456},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TileDecoder::IrreversibleSample(c.Value, c.Range), c.Expected) << c.Value;
        // The plane loop (vectorised) agrees, wherever in a run the value falls.
        for (size_t at = 0; at < 7; ++at) {
            // Seven values leave a remainder for a loop that takes 2 or 4 at a time, so the
            // positions reach both its vector part and its tail.
            std::vector<float> run(7, 1.0f);
            run[at] = c.Value;
            std::vector<int32_t> out(7);
            TileDecoder::IrreversibleSamples(run, out, c.Range);
            EXPECT_EQ(out[at], c.Expected) << c.Value << " at " << at;
        }
    }
    // Every kind of float, scalar against the plane loop.
    std::mt19937 rng(31);
    // 4099 = 4096 + 3, which again leaves a tail for the usual vector widths.
    std::vector<float> values(4099);
    // About a third of the values keep all 32 random bits, infinities and NaNs included. The mask
    // limits the others to an exponent field of at most 150, thus to magnitudes below 2^24, where
    // fractions and rounding matter.
    for (auto& v : values)
        v = std::bit_cast<float>(static_cast<uint32_t>(rng()) & (rng() % 3 == 0 ? 0xFFFFFFFFu : 0xCB7FFFFFu));
    for (const auto& range : {u8, s12, u31}) {
        std::vector<int32_t> out(values.size());
        TileDecoder::IrreversibleSamples(values, out, range);
        for (size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(out[i], TileDecoder::IrreversibleSample(values[i], range)) << values[i];
    }
    // A bright value past 32 bits after the shift stays bright (a 32-bit sum would turn it black).
    EXPECT_EQ(TileDecoder::ReversibleSample(1073741824 + 5, u31), 2147483647);
    EXPECT_EQ(TileDecoder::ReversibleSample(std::numeric_limits<int32_t>::max(), u31), 2147483647);
    // -1073741825 + 1073741824 = -1, one below the range, so it clamps to 0. The signed 12-bit
    // values after it get no shift and are merely clamped.
    EXPECT_EQ(TileDecoder::ReversibleSample(-1073741825, u31), 0);
    EXPECT_EQ(TileDecoder::ReversibleSample(-3, s12), -3);
    EXPECT_EQ(TileDecoder::ReversibleSample(5000, s12), 2047);
}

// Hand-built tiles of one resolution level, each component one code-block holding given values.
namespace {

// Eight bit planes hold magnitudes up to 255, which covers the random values of -200 to 200 used
// below.
constexpr int SynthPlanes = 8;

TcdCodeBlock EncodedBlock(const std::vector<int32_t>& values, int w, int h)
{
    // The top bit plane has a single coding pass and each of the other seven has three, hence 3 *
    // 8 - 2 = 22 passes. With all of them present the block decodes to the exact values.
    const auto enc = Tarvo::TestSupport::EbcotEncoder::Encode(values, w, h, 0, 0, SynthPlanes, 0, 3 * SynthPlanes - 2);
    TcdCodeBlock block;
    block.X1 = w;
    block.Y1 = h;
    block.BitPlanes = SynthPlanes;
    block.Data = enc.Data;
    // DataLength must equal the sum of the segment lengths. It and DataSegmentCount are what the
    // decoder goes by: with either at 0 the block is skipped, even if its data is there.
    for (const auto& s : enc.Segments) {
        block.Segments.push_back({s.Length, s.Passes, s.Passes, 0, 0, 0});
        block.DataLength += s.Length;
    }
    block.SegmentCount = block.DataSegmentCount = static_cast<int32_t>(block.Segments.size());
    return block;
}

// All rectangles run from the origin to w x h, so tile, component, level, band, precinct and block
// share the same coordinates. Each inner vector must hold w * h values.
TcdTile SynthTile(const std::vector<std::vector<int32_t>>& values, int w, int h)
{
    TcdTile tile;
    tile.X1 = w;
    tile.Y1 = h;
    tile.ComponentCount = static_cast<int32_t>(values.size());
    for (const auto& v : values) {
        TcdTileComponent c;
        c.X1 = w;
        c.Y1 = h;
        // One resolution means no wavelet step, so the block's values reach the component
        // transform and the output range directly.
        c.ResolutionCount = c.DecodedResolutions = 1;
        TcdResolution r;
        r.X1 = w;
        r.Y1 = h;
        r.BandCount = 1;
        TcdBand b;
        b.X1 = w;
        b.Y1 = h;
        b.BitPlanes = SynthPlanes;
        // A step of 1 leaves the coefficients unscaled.
        b.StepSize = 1.0f;
        TcdPrecinct p;
        p.X1 = w;
        p.Y1 = h;
        p.BlocksAcross = p.BlocksDown = 1;
        p.CodeBlocks.push_back(EncodedBlock(v, w, h));
        b.Precincts.push_back(std::move(p));
        r.Bands.push_back(std::move(b));
        c.Resolutions.push_back(std::move(r));
        tile.Components.push_back(std::move(c));
    }
    return tile;
}

// Takes one transform per component, 1 for reversible and 0 for irreversible, so that tests can
// mix them. A non-zero mct asks for the component transform.
std::shared_ptr<TileCodingParameters> SynthParameters(std::vector<int> transforms, int mct)
{
    auto tcp = TileCodingParameters::NewTcp(static_cast<int32_t>(transforms.size()));
    tcp->Mct = mct;
    for (size_t k = 0; k < transforms.size(); ++k) {
        TileComponentCodingParameters p;
        p.Resolutions = 1;
        p.Transform = transforms[k];
        tcp->SetComponent(static_cast<int32_t>(k), p);
    }
    return tcp;
}

// Components are identical and not sub-sampled. Precision and sign decide the level shift and the
// clamping of the expected samples.
Image SynthImage(size_t components, int w, int h, int precision, int isSigned)
{
    Image image;
    image.X1 = static_cast<uint32_t>(w);
    image.Y1 = static_cast<uint32_t>(h);
    image.ComponentCount = static_cast<int32_t>(components);
    image.Components.assign(components, ImageComponent{1, 1, precision, isSigned});
    return image;
}

std::vector<int32_t> RandomValues(std::mt19937& rng, size_t n)
{
    std::vector<int32_t> v(n);
    for (auto& x : v)
        x = std::uniform_int_distribution<int32_t>(-200, 200)(rng);
    return v;
}

// With one resolution the window is the same in component and level coordinates, so both get equal
// values; further levels would need scaled ones.
void SetSynthWindow(TcdTile& tile, int x0, int y0, int x1, int y1)
{
    for (auto& c : tile.Components) {
        c.WindowX0 = c.Resolutions[0].WindowX0 = x0;
        c.WindowY0 = c.Resolutions[0].WindowY0 = y0;
        c.WindowX1 = c.Resolutions[0].WindowX1 = x1;
        c.WindowY1 = c.Resolutions[0].WindowY1 = y1;
    }
}

// Bytes at absolute offsets, for code-blocks of an indexed tile.
class MemorySource final : public CodestreamSource {
  public:
    explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    int64_t Length() const override { return static_cast<int64_t>(bytes_.size()); }
    void ReadExact(int64_t offset, std::span<uint8_t> destination) const override
    {
        // The range is checked first because copy_n checks nothing itself. The counter goes up
        // after the copy, so it counts completed reads.
        CheckRange(offset, static_cast<int64_t>(destination.size()), Length());
        std::copy_n(bytes_.begin() + offset, destination.size(), destination.begin());
        ++Reads;
    }
    // Mutable because ReadExact is const. A plain int counts correctly only while reads do not run
    // at the same time, which holds for the single block loaded here.
    mutable int Reads = 0;

  private:
    std::vector<uint8_t> bytes_;
};

} // namespace

TEST(TileDecoder, ComponentTransformCoversTheFirstThreeComponentsOnly)
{
    std::mt19937 rng(4);
    const int w = 5, h = 3;
    std::vector<std::vector<int32_t>> values;
    for (int k = 0; k < 4; ++k)
        values.push_back(RandomValues(rng, w * h));
    // Signed 12 bits means no level shift and no clamping: with inputs up to 200, g stays within
    // 300 and the sums within 500.
    const Image image = SynthImage(4, w, h, 12, 1);
    for (bool window : {false, true}) {
        // The tile is built anew for each path, so neither sees what the other left in it.
        TcdTile tile = SynthTile(values, w, h);
        const auto tcp = SynthParameters({1, 1, 1, 1}, 1);
        std::vector<ComponentPlane> planes;
        if (window) {
            SetSynthWindow(tile, 0, 0, w, h);
            planes = TileDecoder::DecodeWindow(image, tile, *tcp, 0, nullptr, {});
        } else {
            planes = TileDecoder::Decode(image, tile, *tcp, 0, false, 0);
        }
        ASSERT_EQ(planes.size(), 4u);
        for (int i = 0; i < w * h; ++i) {
            const int32_t y0 = values[0][i], y1 = values[1][i], y2 = values[2][i];
            // The shift rounds down for negative sums, as the reversible transform requires: y1 +
            // y2 = -3 gives -1, where a division by 4 would give 0.
            const int32_t g = y0 - ((y1 + y2) >> 2);
            EXPECT_EQ(planes[0].Data[i], y2 + g);
            EXPECT_EQ(planes[1].Data[i], g);
            EXPECT_EQ(planes[2].Data[i], y1 + g);
            // The fourth component passes through unchanged.
            EXPECT_EQ(planes[3].Data[i], values[3][i]);
        }
    }
}

TEST(TileDecoder, ComponentTransformNeedsMatchingComponents)
{
    std::mt19937 rng(5);
    const std::vector<std::vector<int32_t>> values(3, RandomValues(rng, 16));
    const Image image = SynthImage(3, 4, 4, 8, 0);
    TcdTile tile = SynthTile(values, 4, 4);
    // The message is part of what is tested, so the exception is caught by hand instead of with
    // EXPECT_THROW.
    try {
        TileDecoder::Decode(image, tile, *SynthParameters({1, 1, 0}, 1), 0, false, 0);
        FAIL() << "no failure";
    } catch (const Jp2DecodeException& e) {
        EXPECT_STREQ(e.what(), "MCT requires 3 components with the same transform and size.");
    }
    // The same mix of transforms decodes once the component transform is off, so it is the
    // combination that gets refused. The sample is shifted by 128 and clamped: -200 gives -72 and
    // so 0.
    const auto planes = TileDecoder::Decode(image, tile, *SynthParameters({1, 1, 0}, 0), 0, false, 0);
    EXPECT_EQ(planes[0].Data[0], std::clamp(values[0][0] + 128, 0, 255));
}

TEST(TileDecoder, UnknownWaveletTransformIsMalformed)
{
    const Image image = SynthImage(1, 4, 4, 8, 0);
    TcdTile tile = SynthTile({std::vector<int32_t>(16, 3)}, 4, 4);
    try {
        // Transform 2 is neither of the two known kinds. It ends in a fault of kind
        // InvalidArgument, not in the decode exception of the previous test.
        TileDecoder::Decode(image, tile, *SynthParameters({2}, 0), 0, false, 0);
        FAIL() << "no failure";
    } catch (const DecoderFault& f) {
        EXPECT_EQ(f.Kind(), FaultKind::InvalidArgument);
    }
}

TEST(TileDecoder, BlocksWithoutBytesOrSegmentsAreNotDecoded)
{
    const Image image = SynthImage(1, 4, 4, 8, 0);
    for (int variant = 0; variant < 2; ++variant) {
        TcdTile tile = SynthTile({std::vector<int32_t>(16, 50)}, 4, 4);
        auto& block = tile.Components[0].Resolutions[0].Bands[0].Precincts[0].CodeBlocks[0];
        // Data itself stays in place, which shows that the counts decide. A decoded block would
        // give 50 + 128 = 178; a skipped one leaves zeros, which the level shift turns into 128.
        if (variant == 0)
            block.DataLength = 0;
        else
            block.DataSegmentCount = 0;
        const auto planes = TileDecoder::Decode(image, tile, *SynthParameters({1}, 0), 0, false, 0);
        EXPECT_EQ(planes[0].Data, std::vector<int32_t>(16, 128)) << variant;
    }
}

TEST(TileDecoder, IndexedBlocksLoadOnceFromTheSource)
{
    std::mt19937 rng(6);
    const int w = 8, h = 8;
    const auto values = RandomValues(rng, w * h);
    const Image image = SynthImage(1, w, h, 8, 1);
    const auto tcp = SynthParameters({1}, 0);
    TcdTile tile = SynthTile({values}, w, h);
    // Move the block's bytes into a source, in two pieces with a gap between them.
    auto& block = tile.Components[0].Resolutions[0].Bands[0].Precincts[0].CodeBlocks[0];
    const int32_t n = block.DataLength, first = n / 2;
    // The filler byte makes a wrong offset show up in the decoded samples. The pieces cover 10 to
    // 10 + first and 60 + first to 60 + n, which leaves a gap of 50 bytes for any n.
    std::vector<uint8_t> bytes(100 + n, 0xEE);
    std::copy_n(block.Data.begin(), first, bytes.begin() + 10);
    std::copy_n(block.Data.begin() + first, n - first, bytes.begin() + 60 + first);
    // Empty data together with source ranges makes this a block whose bytes are still to be
    // fetched.
    block.Data.clear();
    block.SourceRanges = {{10, first}, {60 + first, n - first}};
    SetSynthWindow(tile, 2, 2, 6, 5);

    // The attempt without a source comes first, while nothing is loaded. Once the bytes are in
    // memory, a missing source could go unnoticed.
    try {
        TileDecoder::DecodeWindow(image, tile, *tcp, 0, nullptr, {});
        FAIL() << "no failure";
    } catch (const DecoderFault& f) {
        EXPECT_EQ(f.Kind(), FaultKind::InvalidOperation);
        EXPECT_STREQ(f.what(), "an indexed code block needs a source to read its data from.");
    }
    const MemorySource source(bytes);
    // The second pass finds the bytes already in the block: the count stays at 2 reads, one per
    // range, and LoadedBytes is not added to again. That total is two bytes more than the ranges
    // hold.
    for (int pass = 0; pass < 2; ++pass) {
        const auto planes = TileDecoder::DecodeWindow(image, tile, *tcp, 0, &source, {});
        ASSERT_EQ(planes[0].Width, 4);
        ASSERT_EQ(planes[0].Height, 3);
        // Window sample (0, 0) is tile sample (2, 2), index 2 * 8 + 2 = 18. The clamp is needed
        // because the values reach 200 either way while the image has signed 8 bits.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(planes[0].Data[y * 4 + x], std::clamp(values[(y + 2) * w + x + 2], -128, 127));
        EXPECT_EQ(source.Reads, 2) << "pass " << pass;
        EXPECT_EQ(tile.LoadedBytes, n + 2);
    }
}

TEST(TileDecoder, ReleaseDropsOnlyUnusedIndexedDataAboveTheLimit)
{
    TcdTile tile = SynthTile({std::vector<int32_t>(4, 1), std::vector<int32_t>(4, 2)}, 2, 2);
    auto& kept = tile.Components[0].Resolutions[0].Bands[0].Precincts[0].CodeBlocks[0];
    auto& dropped = tile.Components[1].Resolutions[0].Bands[0].Precincts[0].CodeBlocks[0];
    // Source ranges mean that the bytes can be fetched again. Both blocks have them, so the list
    // of blocks in use alone decides which one loses its data.
    kept.SourceRanges = dropped.SourceRanges = {{0, 1}};
    const auto droppedSize = static_cast<int64_t>(dropped.Data.size());
    // The total is set by hand, so the limit can be tested without holding that many bytes.
    tile.LoadedBytes = TileDecoder::LoadedBytesLimit;
    TileDecoder::ReleaseUnusedData(tile, {&kept});
    EXPECT_FALSE(dropped.Data.empty()) << "at the limit nothing is released";
    tile.LoadedBytes = TileDecoder::LoadedBytesLimit + 1;
    TileDecoder::ReleaseUnusedData(tile, {&kept});
    EXPECT_FALSE(kept.Data.empty());
    EXPECT_TRUE(dropped.Data.empty());
    // The total falls by the size of the dropped data, which keeps it in step with what is still
    // loaded.
    EXPECT_EQ(tile.LoadedBytes, TileDecoder::LoadedBytesLimit + 1 - droppedSize);
}

TEST(TileDecoder, CodeblocksOfInterestIncludeTheMargin)
{
    // A component of 3 resolutions with the window [40, 48) x [40, 48): that is [10, 12) in the
    // bands of levels 0 and 1 (nb = 2) and [20, 24) in those of level 2 (nb = 1), before the margin.
    TcdTileComponent c;
    c.ResolutionCount = 3;
    c.WindowX0 = c.WindowY0 = 40;
    c.WindowX1 = c.WindowY1 = 48;
    // Bands 1, 2 and 3 are HL, LH and HH. At level 1 a margin of 2 widens [10, 12) to [8, 14): a
    // block over [13, 14) is needed, while [14, 16) and [6, 8) just touch and are not. A margin of
    // 3 gives [7, 15) and takes [14, 16) in. At level 2 it turns [20, 24) into [17, 27). A block
    // must meet the window in both x and y.
    struct Case {
        int Level, Band;
        int64_t X0, X1, Y0, Y1;
        int Margin;
        bool Expected;
    } cases[] = {
        {1, 1, 12, 14, 10, 11, 2, true},  {1, 1, 13, 14, 10, 11, 2, true},  {1, 1, 14, 16, 10, 11, 2, false},
        {1, 1, 6, 9, 10, 11, 2, true},    {1, 1, 6, 8, 10, 11, 2, false},   {1, 1, 14, 16, 10, 11, 3, true},
        {1, 2, 12, 14, 14, 15, 2, false}, {0, 0, 7, 8, 13, 14, 2, false},   {0, 0, 8, 9, 13, 14, 2, true},
        {2, 3, 20, 22, 20, 21, 2, true},  {2, 3, 24, 26, 25, 26, 2, true},  {2, 3, 26, 27, 20, 21, 2, false},
        {2, 3, 26, 27, 20, 21, 3, true},  {2, 3, 20, 22, 10, 11, 3, false},
    };
    // The table lists both x edges and then both y edges, but the function takes the corner X0, Y0
    // before X1, Y1.
    for (const Case& k : cases)
        EXPECT_EQ(TileDecoder::CodeblockOfInterest(c, k.Level, k.Band, k.X0, k.Y0, k.X1, k.Y1, k.Margin), k.Expected)
            << "level " << k.Level << " band " << k.Band << " x " << k.X0 << ".." << k.X1 << " margin " << k.Margin;
}
