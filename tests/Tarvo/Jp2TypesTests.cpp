// Options, budgets, samples and metadata records of the decoder's public vocabulary.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "Support/TraceCapture.h"
#include "Tarvo/Jp2DecodeException.h"
#include "Tarvo/Jp2DecodeOptions.h"
#include "Tarvo/Jp2Limits.h"
#include "Tarvo/Jp2Metadata.h"
#include "Tarvo/Jp2Samples.h"
#include "Tarvo/Jp2Trace.h"

using namespace Tarvo;

namespace {

// Runs f and hands back a copy of the exception, so a test can check its text and its hint after
// the handler has ended. If nothing is thrown, it records a failure and returns a placeholder,
// which lets the caller's next lines run. Exceptions of other types pass through.
template <typename F> Jp2DecodeException Catch(F f)
{
    try {
        f();
    } catch (const Jp2DecodeException& e) {
        return e;
    }
    ADD_FAILURE() << "no Jp2DecodeException";
    return Jp2DecodeException("none");
}

using SinkCapture = TarvoTests::TraceCapture;

} // namespace

TEST(Jp2DecodeOptionsTest, DefaultsEqualityAndText)
{
    const Jp2DecodeOptions& d = Jp2DecodeOptions::Default;
    EXPECT_EQ(d, Jp2DecodeOptions{});
    EXPECT_EQ(d.ToString(), "Jp2DecodeOptions { Reduce = 0, Layers = 0, MaxWidth = 0, MaxHeight = 0, "
                            "MaxDecodeSamples = 0, StretchHighDepth = True, ApplyColorProfile = True }");
    Jp2DecodeOptions o = d;
    o.ApplyColorProfile = false;
    EXPECT_NE(o, d);
    // Starts again from the defaults, so the next comparison differs in one field.
    o = d;
    o.MaxDecodeSamples = -3;
    // Equality compares the stored values: -3 and 0 count as different options although both lead
    // to the built-in budget of 2^30 samples.
    EXPECT_NE(o, d);
    EXPECT_EQ(o.EffectiveMaxDecodeSamples(), 1073741824);
    o.StretchHighDepth = false;
    o.Reduce = -2;
    // The text shows the values as they were set, not clamped or replaced by the effective ones.
    EXPECT_EQ(o.ToString(), "Jp2DecodeOptions { Reduce = -2, Layers = 0, MaxWidth = 0, MaxHeight = 0, "
                            "MaxDecodeSamples = -3, StretchHighDepth = False, ApplyColorProfile = True }");
}

TEST(Jp2DecodeOptionsTest, ComputeReduceTable)
{
    struct Case {
        // A width or height cap of 0 means no cap, while a sample budget of 0 means the built-in
        // one of 2^30.
        int32_t Reduce, MaxWidth, MaxHeight;
        int64_t MaxSamples;
        int64_t W, H;
        int32_t Levels, Expected;
    };
    // The reduce starts at the requested value, held to the range 0 to levels - 1, and rises until
    // width, height and sample count fit or the levels run out. Sizes round up at each step. With
    // a height cap of 249, reduce 2 gives 1000 / 4 = 250, one too many, so the answer is 3 with
    // 125. With a budget of 999,999, the full 1,000,000 samples miss by one and reduce 1 gives
    // 250,000.
    const Case cases[] = {
        {5, 0, 0, 0, 1000, 1000, 1, 0},     // one level: always 0
        {0, 0, 0, 0, 1000, 1000, 0, 0},     // no levels
        {-5, 0, 0, 0, 1000, 1000, 6, 0},    // negative reduce starts at 0
        {9, 0, 0, 0, 1000, 1000, 6, 5},     // clamped to levels - 1
        {0, 0, 0, 0, 100000, 100000, 6, 2}, // 50,000^2 over budget, 25,000^2 fits
        {0, 256, 0, 0, 1000, 1000, 6, 2},   // ceil(1000/4) = 250
        {0, 0, 250, 0, 1000, 1000, 6, 2},   // height cap, equal passes
        {0, 0, 249, 0, 1000, 1000, 6, 3},
        {0, 0, 0, 1000000, 1000, 1000, 6, 0}, // exactly the budget passes
        {0, 0, 0, 999999, 1000, 1000, 6, 1},
        {0, 1, 1, 0, 1000, 1000, 6, 5},           // never beyond levels - 1
        {0, 0, 0, 0, 16777216, 16777216, 33, 9},  // (2^15)^2 = 2^30 fits
        {0, 1, 0, 0, 16777216, 16777216, 33, 24}, // ceil(2^24 / 2^24) = 1
        {31, 0, 0, 0, 3, 3, 33, 31},              // deep reduce without overflow
    };
    for (const Case& c : cases) {
        Jp2DecodeOptions o;
        o.Reduce = c.Reduce;
        o.MaxWidth = c.MaxWidth;
        o.MaxHeight = c.MaxHeight;
        o.MaxDecodeSamples = c.MaxSamples;
        EXPECT_EQ(o.ComputeReduce(c.W, c.H, c.Levels), c.Expected)
            << c.W << "x" << c.H << " levels " << c.Levels << " reduce " << c.Reduce;
    }
}

TEST(Jp2LimitsTest, GroupedNumbers)
{
    EXPECT_EQ(Jp2Limits::FormatGrouped(0), "0");
    EXPECT_EQ(Jp2Limits::FormatGrouped(999), "999");
    EXPECT_EQ(Jp2Limits::FormatGrouped(1000), "1,000");
    EXPECT_EQ(Jp2Limits::FormatGrouped(1073741825), "1,073,741,825");
    EXPECT_EQ(Jp2Limits::FormatGrouped(-1234567), "-1,234,567");
    // The smallest 64-bit value has no positive counterpart in the same type, so a formatter that
    // negates first and then takes digits would overflow here.
    EXPECT_EQ(Jp2Limits::FormatGrouped(std::numeric_limits<int64_t>::min()), "-9,223,372,036,854,775,808");
}

TEST(Jp2LimitsTest, OverLimitMessage)
{
    EXPECT_EQ(Jp2Limits::OverLimitMessage(1073741825, 1073741824),
              "decode needs a 1,073,741,825-sample (1073-megapixel) buffer, over the current limit of 1,073,741,824. "
              "Decode at a lower resolution with the 'reduce' parameter (e.g. reduce: 3), or raise "
              "Jp2DecodeOptions.MaxDecodeSamples if you have the memory.");
    // Megapixels are whole millions rounded down: 1,073,741,825 gives 1073 and 999,999 gives 0.
    EXPECT_NE(Jp2Limits::OverLimitMessage(999999, 10).find("(0-megapixel)"), std::string::npos);
}

TEST(Jp2LimitsTest, CheckBufferTable)
{
    // The limit is inclusive, and a limit of 0 selects the built-in 2^30. One sample more is
    // refused below.
    EXPECT_NO_THROW(Jp2Limits::CheckBuffer(1073741824, 0));
    EXPECT_NO_THROW(Jp2Limits::CheckBuffer(0, 0));
    EXPECT_NO_THROW(Jp2Limits::CheckBuffer(50, 50));
    // The last argument works out to 2,000,000,000, equal to the size. This is above the built-in
    // limit, so a limit given by the caller can raise it as well as lower it.
    EXPECT_NO_THROW(Jp2Limits::CheckBuffer(2000000000, -1 + 2000000001));

    auto over = Catch([] { Jp2Limits::CheckBuffer(1073741825, 0); });
    EXPECT_EQ(std::string(over.what()), Jp2Limits::OverLimitMessage(1073741825, 1073741824));
    // A bare sample count says nothing about the image's sides or levels, so no reduce can be
    // suggested.
    EXPECT_FALSE(over.MinimumReduce().has_value());

    auto small = Catch([] { Jp2Limits::CheckBuffer(51, 50); });
    EXPECT_EQ(std::string(small.what()), Jp2Limits::OverLimitMessage(51, 50));

    auto negative = Catch([] { Jp2Limits::CheckBuffer(-1, 0); });
    // A negative size has its own message, since comparing it with the limit alone would let it
    // pass.
    EXPECT_STREQ(negative.what(), "negative decode buffer size (corrupt stream).");
}

TEST(Jp2LimitsTest, CheckTileBufferHints)
{
    // The arguments are the two sides, the limit, the current reduce and the levels still
    // available. 40,000 squared is 1.6 billion, over 2^30; one halving gives 20,000 squared, 400
    // million, so the hint is 1.
    auto hinted = Catch([] { Jp2Limits::CheckTileBuffer(40000, 40000, 0, 0, 5); });
    EXPECT_EQ(hinted.MinimumReduce(), std::optional<int32_t>(1));
    EXPECT_EQ(std::string(hinted.what()), Jp2Limits::OverLimitMessage(1600000000, 1073741824));

    auto noLevels = Catch([] { Jp2Limits::CheckTileBuffer(40000, 40000, 0, 0, 0); });
    EXPECT_FALSE(noLevels.MinimumReduce().has_value());

    // The hint counts from the current reduce; a tight budget needs several levels.
    auto deeper = Catch([] { Jp2Limits::CheckTileBuffer(1000, 1000, 1000, 2, 6); });
    // The sixth halving gives ceil(1000 / 64) = 16 and 256 samples, which fits. It uses up exactly
    // the six levels left, and the hint adds the 2 already applied.
    EXPECT_EQ(deeper.MinimumReduce(), std::optional<int32_t>(2 + 6)); // ceil(1000/32)^2 = 1024 > 1000

    // Not enough levels left to fit.
    auto tooFew = Catch([] { Jp2Limits::CheckTileBuffer(1000, 1000, 1000, 2, 4); });
    // Four halvings give 63 by 63 = 3,969 samples, still over 1,000. A hint that could not work is
    // not given.
    EXPECT_FALSE(tooFew.MinimumReduce().has_value());

    EXPECT_NO_THROW(Jp2Limits::CheckTileBuffer(32768, 32768, 0, 0, 5)); // exactly 2^30

    auto negative = Catch([] { Jp2Limits::CheckTileBuffer(-5, 10, 0, 0, 5); });
    EXPECT_STREQ(negative.what(), "negative decode buffer size (corrupt stream).");

    // A product beyond 64 bits is over the limit, not wrapped into a small or negative size.
    auto huge = Catch([] { Jp2Limits::CheckTileBuffer(int64_t{1} << 40, int64_t{1} << 40, 0, 0, 40); });
    // Each side shrinks from 2^40 to 2^15 after 25 halvings, and 2^15 squared is exactly 2^30.
    // After 24 the product would still be 2^32.
    EXPECT_EQ(huge.MinimumReduce(), std::optional<int32_t>(25));
}

TEST(Jp2SamplesTest, CropOverlapAndRefusal)
{
    Jp2Samples s;
    s.Width = 4;
    s.Height = 3;
    // Each value tells where it came from: row * 10 + column, plus 100 in the second plane. A crop
    // that mixes up rows, columns or planes therefore shows wrong numbers and not just a wrong
    // size.
    s.Planes = {{0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23},
                {100, 101, 102, 103, 110, 111, 112, 113, 120, 121, 122, 123}};
    s.BitDepths = {8, 8};
    s.Signed = {false, true};
    s.IccProfile = std::vector<uint8_t>{1, 2, 3};
    s.ColorSpace = 101;
    s.Red = 0;
    s.Green = 0;
    s.Blue = 0;
    s.Alpha = 1;

    // The region is cut to the image: columns 2 and 3 and rows 1 and 2 remain of the ten asked
    // for. Depths, signs, profile and channel roles must carry over unchanged.
    Jp2Samples c = s.Crop({2, 1, 10, 10});
    EXPECT_EQ(c.Width, 2);
    EXPECT_EQ(c.Height, 2);
    EXPECT_EQ(c.Planes[0], (std::vector<int32_t>{12, 13, 22, 23}));
    EXPECT_EQ(c.Planes[1], (std::vector<int32_t>{112, 113, 122, 123}));
    EXPECT_EQ(c.BitDepths, s.BitDepths);
    EXPECT_EQ(c.Signed, s.Signed);
    EXPECT_EQ(c.IccProfile, s.IccProfile);
    EXPECT_EQ(c.ColorSpace, 101);
    EXPECT_EQ(c.Alpha, 1);

    // A negative origin is cut off, not moved to 0. The region covers -1 and 0 on each axis, so
    // one sample is left and the width shrinks from 2 to 1.
    Jp2Samples neg = s.Crop({-1, -1, 2, 2});
    EXPECT_EQ(neg.Width, 1);
    EXPECT_EQ(neg.Planes[0], (std::vector<int32_t>{0}));

    // The first two start right at the edge and the third ends at column 0, so none of them
    // touches a sample. The fourth and fifth have a zero and a negative side. The last has a right
    // edge that would wrap to -2 in 32 bits.
    const Jp2Region outside[] = {
        {4, 0, 5, 5}, {0, 3, 1, 1},  {-5, 0, 5, 3},
        {1, 1, 0, 1}, {1, 1, 1, -1}, {std::numeric_limits<int32_t>::max(), 0, std::numeric_limits<int32_t>::max(), 3}};
    for (const Jp2Region& r : outside) {
        auto e = Catch([&] { (void)s.Crop(r); });
        EXPECT_STREQ(e.what(), "region is empty or outside the image bounds.") << r.X << "," << r.Y;
    }
    // X + Width beyond 32 bits must not wrap to a region inside.
    Jp2Samples wide = s.Crop({1, 0, std::numeric_limits<int32_t>::max(), 1});
    // 1 + 2147483647 is 2^31, just past a signed 32-bit number. Computed in a wider type, the end
    // is cut to 4, which leaves columns 1 to 3.
    EXPECT_EQ(wide.Width, 3);
}

TEST(Jp2RegionTest, Equals)
{
    EXPECT_TRUE((Jp2Region{1, 2, 3, 4}).Equals({1, 2, 3, 4}));
    EXPECT_FALSE((Jp2Region{1, 2, 3, 4}).Equals({1, 2, 3, 5}));
}

TEST(Jp2MetadataTest, DerivedFacts)
{
    Jp2Metadata m;
    EXPECT_EQ(m.UniformBitDepth(), std::nullopt);
    m.BitDepths = {8, 8, 8};
    EXPECT_EQ(m.UniformBitDepth(), 8);
    m.BitDepths = {8, 8, 16};
    // One differing component is enough to give no uniform depth, and so is an empty list above.
    EXPECT_EQ(m.UniformBitDepth(), std::nullopt);

    const std::pair<int32_t, std::optional<std::string>> spaces[] = {
        {0, std::nullopt},         {16, "sRGB"}, {17, "Grayscale"}, {18, "sYCC"},
        {100, "ICC (restricted)"}, {101, "ICC"}, {12, std::nullopt}};
    for (const auto& [code, text] : spaces) {
        m.ColorSpace = code;
        EXPECT_EQ(m.ColorSpaceText(), text) << code;
    }
}

TEST(Jp2MetadataTest, FirstTextComment)
{
    auto text = [](const std::string& s) {
        // The first argument is the segment's registration value: 1 marks Latin-1 text and 0 marks
        // binary data. The value decides, not the content, so the readable bytes "hi" below stay
        // binary and are never offered as text.
        return Jp2Comment::FromSegment(1, reinterpret_cast<const uint8_t*>(s.data()), s.size());
    };
    Jp2Metadata m;
    EXPECT_EQ(m.FirstTextComment(), std::nullopt);
    const uint8_t binary[] = {'h', 'i'};
    m.Comments.push_back(Jp2Comment::FromSegment(0, binary, 2));
    m.Comments.push_back(text(" \t\r\n "));
    m.Comments.push_back(text("\xA0 "));
    // Comments that are blank after trimming are passed over. 0xA0, the no-break space of Latin-1,
    // counts as blank too.
    EXPECT_EQ(m.FirstTextComment(), std::nullopt);
    m.Comments.push_back(text("  Caf\xE9 \xA0\n"));
    m.Comments.push_back(text("second"));
    // The Latin-1 byte E9 becomes the two UTF-8 bytes C3 A9, and the comment that follows is not
    // looked at.
    EXPECT_EQ(m.FirstTextComment(), "Caf\xC3\xA9");

    const Jp2Comment& b = m.Comments[0];
    EXPECT_FALSE(b.IsText);
    EXPECT_FALSE(b.Text.has_value());
    EXPECT_EQ(b.Bytes, (std::vector<uint8_t>{'h', 'i'}));
    EXPECT_TRUE(m.Comments[3].IsText);
    // Bytes keeps the segment as it was stored, before trimming and conversion: two blanks, four
    // letters, a blank, 0xA0 and a newline.
    EXPECT_EQ(m.Comments[3].Bytes.size(), 9u);
}

TEST(Jp2MetadataTest, TryGetDpi)
{
    Jp2Metadata m;
    // The outputs start at -1 to show that a failed call still writes 0 to both.
    double x = -1, y = -1;
    EXPECT_FALSE(m.TryGetDpi(x, y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);

    m.CaptureResolution = Jp2Resolution{3779.5, 0};
    // One known axis is enough for success, and the other comes back as 0. The values are pixels
    // per metre, so 3779.5 * 0.0254 is about 96 per inch.
    ASSERT_TRUE(m.TryGetDpi(x, y));
    EXPECT_NEAR(x, 96.0, 0.01);
    EXPECT_EQ(y, 0);

    m.DisplayResolution = Jp2Resolution{1000, 2000};
    ASSERT_TRUE(m.TryGetDpi(x, y));
    // With both resolutions set, the display one takes precedence: 1000 * 0.0254 = 25.4.
    EXPECT_DOUBLE_EQ(x, 25.4);
    EXPECT_DOUBLE_EQ(y, 50.8);
}

TEST(Jp2GuidTest, WindowsLayout)
{
    const uint8_t xmp[16] = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                             0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};
    const Jp2Guid g = Jp2Guid::FromBytes(xmp);
    // The first four bytes are read as a little-endian number, so BE 7A CF CB becomes CBCF7ABE.
    EXPECT_EQ(g.Data1, 0xCBCF7ABEu);
    EXPECT_EQ(g.ToString(), "cbcf7abe-a997-e842-9c71-999491e3afac");
}

TEST(Jp2TraceTest, LinesSinkAndFailures)
{
    // The sink is shared by the whole process, so the test clears it first and does not rely on
    // what ran before.
    Jp2Trace::SetSink(nullptr);
    EXPECT_FALSE(Jp2Trace::HasSink());
    Jp2Trace::Warning("dropped", "Member"); // no sink: nothing happens

    {
        SinkCapture capture;
        Jp2Trace::Warning("The palette box is truncated: x", "ReadPclr", "/src/Tarvo/Internal/Jp2Container.cpp");
        // The class name in a line is the file name without its folders and its last extension.
        // Backslashes separate folders as well, and "Foo.win32" keeps its inner dot. The call
        // after this one gives no path, so the name of this test file is used.
        Jp2Trace::Write("INFO", "text", "Go", "C:\\src\\Foo.win32.cpp");
        Jp2Trace::Warning("here", "Member");
        ASSERT_EQ(capture.Lines.size(), 3u);
        EXPECT_EQ(capture.Lines[0], "[WARNING] Jp2Container::ReadPclr The palette box is truncated: x");
        EXPECT_EQ(capture.Lines[1], "[INFO] Foo.win32::Go text");
        EXPECT_EQ(capture.Lines[2], "[WARNING] Jp2TypesTests::Member here");
    }

    Jp2Trace::SetSink([](const std::string&) { throw std::runtime_error("sink broke"); });
    // Tracing must not disturb decoding, so an exception from the sink ends inside the call.
    EXPECT_NO_THROW(Jp2Trace::Warning("ignored", "Member"));
    // Removes the throwing sink so that it does not stay active for the tests that follow.
    Jp2Trace::SetSink(nullptr);
}

TEST(Jp2TraceTest, ConcurrentWarnings)
{
    // The capture is installed before the threads start and outlives them. Four threads of 200
    // warnings must give 800 lines, none lost when calls overlap.
    SinkCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i)
                Jp2Trace::Warning("w", "M");
        });
    // Joining comes before reading Lines, so no thread is still adding to the list when it is
    // counted.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(capture.Lines.size(), 800u);
}
