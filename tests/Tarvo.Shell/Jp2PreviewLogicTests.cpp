/*
 * Exercises how a preview chooses its decode reduction and how menu commands turn into scales and
 * back. Each image is built from a stub decoder, a callback for the decoder's minimum reduction
 * and a picture factory, so no real codec or display takes part. RenderFrame drives these
 * callbacks, and the tests judge the returned frame together with what the stubs recorded. The
 * command tests need no object: they follow a percentage into a menu id and out again through
 * ScaleOf.
 */
#include <gtest/gtest.h>

#include "Ostrel.Peekora.Core/Handlers/PreviewMath.h"
#include "Tarvo.Shell/Jp2PreviewCommands.h"
#include "Tarvo.Shell/Jp2PreviewImage.h"
#include "Tarvo/Jp2DecodeException.h"

namespace {

using Tarvo::Jp2DecodeException;
using Tarvo::Jp2Region;
using Tarvo::Jp2Samples;
using Tarvo::Shell::Jp2PreviewCommands;
using Tarvo::Shell::Jp2PreviewImage;
using View = Ostrel::Peekora::Core::Handlers::PreviewView;

// An empty picture is enough: the tests look at a frame's geometry and emptiness, not at what it
// draws.
struct FakePicture : Ostrel::Peekora::Core::Handlers::PreviewPicture {};

// The planes stay unset because the picture factories here ignore their samples; just the size
// reaches the frame.
Jp2Samples SamplesOf(const Jp2Region& region)
{
    Jp2Samples s;
    s.Width = region.Width;
    s.Height = region.Height;
    return s;
}

TEST(Jp2PreviewImage, MaxScaleFollowsTheImageAndTheWindow)
{
    // The image is 20 times the window both ways, and the expected limit is 16 times that ratio,
    // 320. A small image and a window of zero size both get 64.
    EXPECT_FLOAT_EQ(Jp2PreviewImage::MaxScale(10000, 8000, 500, 400), 320.0f);
    EXPECT_FLOAT_EQ(Jp2PreviewImage::MaxScale(100, 100, 500, 400), 64.0f);
    EXPECT_FLOAT_EQ(Jp2PreviewImage::MaxScale(100, 100, 0, 0), 64.0f);
}

TEST(Jp2PreviewImage, BudgetFailuresRetryAtTheNamedCoarserReduction)
{
    std::vector<int32_t> reduces;
    // Shared by reference between the decoder stub and the minimum callback, so the image can see
    // the limit after the first failure.
    int32_t minimumOnDecoder = 0;
    auto decode = [&](int32_t reduce, const Jp2Region& region, const Tarvo::CancellationToken&) {
        reduces.push_back(reduce);
        if (reduce < 3) {
            minimumOnDecoder = 3; // the decoder learns its limit
            throw Jp2DecodeException("the image exceeds the sample limit.", 3);
        }
        return SamplesOf(region);
    };
    Jp2PreviewImage image(
        1000, 800, 5, decode, [&] { return minimumOnDecoder; },
        [](const Jp2Samples&, bool, const std::string&) { return std::make_shared<FakePicture>(); });
    // Fitting 1000 x 800 into 500 x 400 gives 0.5, so reduction 1 is tried first. The exception
    // names 3, and the retry goes straight there without trying 2.
    auto frame = image.RenderFrame(View{true, 1.0f, 0, 0, 500, 400, 1}, "a.jp2", {});
    EXPECT_EQ(reduces, (std::vector<int32_t>{1, 3}));
    ASSERT_FALSE(frame->IsEmpty());
    EXPECT_FLOAT_EQ(frame->Scale, 4.0f); // 0.5 view pixels per sample, times 2^3
    // Reduction 3 divides by 8: 1000 / 8 = 125 and 800 / 8 = 100.
    EXPECT_EQ(frame->Width, 125);
    EXPECT_EQ(frame->Height, 100);

    // The same region again comes from the cache.
    image.RenderFrame(View{false, 1.0f, 0, 0, 500, 400, 1}, "a.jp2", {});
    // The refused attempt counts as well, so 2 is one failure plus one success; a cache miss on
    // the second frame would make it 3.
    EXPECT_EQ(image.Decodes(), 2);
}

TEST(Jp2PreviewImage, FailuresThatNameNoCoarserReductionPropagateOrGiveAnEmptyFrame)
{
    struct Case {
        std::optional<int32_t> Minimum;
        bool Throws;
    };
    // The first attempt is at reduction 1, so naming 1 offers nothing coarser. With 5, a retry at
    // 5 would fail again with the same number. A failure without a number ends in an empty frame
    // instead of an exception.
    for (auto c : {Case{1, true}, Case{5, true}, Case{std::nullopt, false}}) {
        auto decode = [&](int32_t, const Jp2Region&, const Tarvo::CancellationToken&) -> Jp2Samples {
            throw Jp2DecodeException("too large.", c.Minimum);
        };
        Jp2PreviewImage image(
            1000, 800, 5, decode, [] { return 0; },
            [](const Jp2Samples&, bool, const std::string&) { return std::make_shared<FakePicture>(); });
        View view{true, 1.0f, 0, 0, 500, 400, 1};
        if (c.Throws)
            EXPECT_THROW(image.RenderFrame(view, "a.jp2", {}), Jp2DecodeException);
        else
            EXPECT_TRUE(image.RenderFrame(view, "a.jp2", {})->IsEmpty());
    }
}

TEST(Jp2PreviewImage, NoPictureOrAnEmptyRegionGivesAnEmptyFrame)
{
    auto decode = [](int32_t, const Jp2Region& r, const Tarvo::CancellationToken& token) {
        token.ThrowIfCancellationRequested();
        return SamplesOf(r);
    };
    // Without a picture factory there is nothing to draw with, and that counts as an empty frame,
    // not an error.
    Jp2PreviewImage noDevice(
        1000, 800, 5, decode, [] { return 0; }, nullptr);
    EXPECT_TRUE(noDevice.RenderFrame(View{true, 1.0f, 0, 0, 500, 400, 1}, "a.jp2", {})->IsEmpty());
    Jp2PreviewImage image(
        1000, 800, 5, decode, [] { return 0; },
        [](const Jp2Samples&, bool, const std::string&) { return std::make_shared<FakePicture>(); });
    // The offset of 100000 lies far outside the 1000 x 800 image, so no region is left to decode.
    EXPECT_TRUE(image.RenderFrame(View{true, 2.0f, 100000, 100000, 500, 400, 1}, "a.jp2", {})->IsEmpty());
    // The source is gone once the lambda returns, so the token has to carry the cancelled state
    // itself. The stub decoder then throws on it.
    EXPECT_THROW(image.RenderFrame(View{true, 1.0f, 0, 0, 500, 400, 1}, "a.jp2",
                                   [] {
                                       Tarvo::CancellationSource s;
                                       s.Cancel();
                                       return s.Token();
                                   }()),
                 std::exception)
        << "a cancelled decode propagates";
}

TEST(Jp2PreviewCommands, ZoomMenuAroundTheScale)
{
    auto atOne = Jp2PreviewCommands::ZoomMenu(1.0f, 64.0f);
    ASSERT_EQ(atOne.size(), 14u);
    // An id is 200 plus the percentage, so 10 % becomes 210 and 100 % becomes 300.
    EXPECT_EQ(atOne[0], (Jp2PreviewCommands::MenuItem{10, 210, false, "10 %"}));
    EXPECT_EQ(atOne[4], (Jp2PreviewCommands::MenuItem{100, 300, true, "100 %"}));
    EXPECT_EQ(atOne[13].Text, "6400 %");

    // 119.7 % is cut to 119, not rounded. As no preset matches, a checked item is inserted in
    // order between 100 and 125, which raises the count from 14 to 15.
    auto odd = Jp2PreviewCommands::ZoomMenu(1.197f, 64.0f);
    ASSERT_EQ(odd.size(), 15u);
    EXPECT_EQ(odd[5], (Jp2PreviewCommands::MenuItem{119, 319, true, "119 %"}));
    EXPECT_EQ(odd[6].Percent, 125);
    // Choosing the inserted item gives 1.19, not the 1.197 it was made from, since the id holds
    // whole percents.
    EXPECT_FLOAT_EQ(*Jp2PreviewCommands::ScaleOf(319), 1.19f);

    // Presets above the maximum are left out, so a limit of 8 ends the menu at 800 %.
    auto small = Jp2PreviewCommands::ZoomMenu(1.0f, 8.0f);
    EXPECT_EQ(small.back().Percent, 800);
    // Above every preset: neither inserted nor checked.
    for (const auto& item : Jp2PreviewCommands::ZoomMenu(100.0f, 320.0f))
        EXPECT_FALSE(item.Checked);
    // A tiny scale is never offered as "0 %".
    for (const auto& item : Jp2PreviewCommands::ZoomMenu(0.004f, 64.0f))
        EXPECT_GT(item.Percent, 0);
    // Percentages are truncated in single precision: 0.29f x 100 is 29.
    EXPECT_EQ(Jp2PreviewCommands::ZoomMenu(0.29f, 64.0f)[2].Percent, 29);
}

TEST(Jp2PreviewCommands, CommandIdsAndTheOpenArgument)
{
    EXPECT_EQ(Jp2PreviewCommands::ScaleOf(199), std::nullopt);
    EXPECT_EQ(Jp2PreviewCommands::ScaleOf(100), std::nullopt);
    EXPECT_FLOAT_EQ(*Jp2PreviewCommands::ScaleOf(200), 0.0f); // refused by the scale setter
    // The highest id that still maps to a scale: (65534 - 200) / 100 = 653.34.
    EXPECT_FLOAT_EQ(*Jp2PreviewCommands::ScaleOf(65534), 653.34f);
    EXPECT_EQ(Jp2PreviewCommands::ScaleOf(65535), std::nullopt);
    // A path is quoted when it contains a space; otherwise it passes through unchanged, and no
    // path gives no argument.
    EXPECT_EQ(Jp2PreviewCommands::OpenArgument(std::string("C:\\My Pictures\\a b.jp2")),
              "\"C:\\My Pictures\\a b.jp2\"");
    EXPECT_EQ(Jp2PreviewCommands::OpenArgument(std::string("C:\\x.jp2")), "C:\\x.jp2");
    EXPECT_EQ(Jp2PreviewCommands::OpenArgument(std::nullopt), std::nullopt);
    EXPECT_FALSE(
        Ostrel::Peekora::Core::Handlers::PreviewMath::AcceptsScale(1.0f, *Jp2PreviewCommands::ScaleOf(200), 64.0f));
}

} // namespace
