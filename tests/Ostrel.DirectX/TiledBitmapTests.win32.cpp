/*
 * Runs tiled pictures against a real Direct2D device and compares bytes. Build cuts a pixel buffer
 * into bitmaps of at most 768 a side, and DrawInto draws the result into a fresh target and reads
 * it back. The low limit makes a 1300 x 900 picture need many tiles without a huge test image. The
 * last test covers RenderedPicture, which keeps its picture between renders of one size and
 * disposes it when the size changes.
 */
#include "Ostrel.DirectX/TiledBitmap.h"

#include <gtest/gtest.h>

#include "DirectXTestDevice.h"
#include "Ostrel.DirectX/RenderedPicture.h"
#include "Ostrel.Peekora.Core/ArgumentErrors.h"

namespace {

using namespace DirectXTest;
using Ostrel::DirectX::RenderedPicture;
using Ostrel::DirectX::TiledBitmap;

class TiledBitmapTests : public ::testing::Test {
  protected:
    // A successful CoInitializeEx must be matched by one CoUninitialize, so the pair brackets each
    // test.
    void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    void TearDown() override { CoUninitialize(); }

    Device device;

    // The lambda is handed to Create as its bitmap factory, so the size of a tile is decided there
    // and not here.
    std::shared_ptr<TiledBitmap> Build(uint32_t w, uint32_t h, const std::vector<uint8_t>& pixels)
    {
        return TiledBitmap::Create(
            [&](uint32_t tw, uint32_t th) { return device.Bitmap(tw, th, nullptr, D2D1_BITMAP_OPTIONS_NONE); }, w, h,
            768, pixels.data());
    }

    // The picture is stretched over the whole target, so w and h also set the device scale and
    // with it the level drawn. The target is cleared to transparent first, which makes undrawn
    // pixels read back as 0.
    std::vector<uint8_t> DrawInto(const TiledBitmap& picture, uint32_t w, uint32_t h)
    {
        auto target = device.Bitmap(w, h, nullptr, D2D1_BITMAP_OPTIONS_TARGET);
        device.Context->SetTarget(target.Get());
        device.Context->BeginDraw();
        device.Context->Clear(D2D1::ColorF(0, 0, 0, 0));
        picture.Draw(device.Context.Get(), D2D1::RectF(0, 0, float(w), float(h)), std::nullopt,
                     D2D1_INTERPOLATION_MODE_NEAREST_NEIGHBOR, 1.0f);
        // Direct2D reports errors of the drawing calls only here, so a failed tile would show in
        // this result.
        EXPECT_EQ(device.Context->EndDraw(), S_OK);
        device.Context->SetTarget(nullptr);
        return device.Read(target.Get());
    }
};

TEST_F(TiledBitmapTests, APictureTiledAt768DrawsAndReadsBackByteExact)
{
    const uint32_t w = 1300, h = 900;
    auto pixels = Pattern(w, h);
    auto picture = Build(w, h, pixels);
    ASSERT_TRUE(picture->IsTiled());
    // 1300 x 900 exceeds 768 and is halved once to 650 x 450, which fits, so there is no third
    // level.
    ASSERT_EQ(picture->Levels.size(), 2u);
    EXPECT_EQ(picture->Levels[0].Tiles.size(), 24u);
    EXPECT_EQ(picture->Levels[1].Width, 650u);
    // A level that fits the limit is a single tile, although cores of a tiled level lie only 256
    // apart.
    EXPECT_EQ(picture->Levels[1].Tiles.size(), 1u);
    for (const auto& tile : picture->Levels[0].Tiles) {
        EXPECT_LE(tile.Bitmap->GetPixelSize().width, 768u);
        EXPECT_LE(tile.Bitmap->GetPixelSize().height, 768u);
    }

    std::vector<uint8_t> copy(pixels.size());
    picture->CopyPixels(device.Context.Get(), copy.data(), w * 4);
    EXPECT_EQ(copy, pixels);
    // At one to one any seam, shift or doubled edge between the 24 tiles would change bytes.
    EXPECT_EQ(DrawInto(*picture, w, h), pixels);

    // At half size the halved level is drawn one to one.
    auto halved = Ostrel::DirectX::TiledBitmapLayout::Halve(pixels.data(), w, h);
    EXPECT_EQ(DrawInto(*picture, 650, 450), halved);
    // 650 / 1300 and 450 / 900 are both 0.5, the scale at which level 1 takes over.
    EXPECT_FLOAT_EQ(picture->GetDeviceScale(device.Context.Get(), D2D1::RectF(0, 0, 650, 450)), 0.5f);

    auto wic = picture->ToBitmap(device.Context.Get(), GUID_WICPixelFormat32bppPBGRA);
    std::vector<uint8_t> fromWic(pixels.size());
    WICRect all{0, 0, int(w), int(h)};
    ASSERT_EQ(wic->CopyPixels(&all, w * 4, UINT(fromWic.size()), fromWic.data()), S_OK);
    EXPECT_EQ(fromWic, pixels);

    picture->Dispose();
    EXPECT_TRUE(picture->Levels.empty());
    // Drawing a disposed picture is allowed and draws nothing: the 4 x 4 target keeps its 64
    // cleared bytes.
    EXPECT_EQ(DrawInto(*picture, 4, 4), std::vector<uint8_t>(64, 0));
}

TEST_F(TiledBitmapTests, ArgumentsAreChecked)
{
    auto pixels = Pattern(8, 8);
    auto make = [&](uint32_t tw, uint32_t th) { return device.Bitmap(tw, th, nullptr, D2D1_BITMAP_OPTIONS_NONE); };
    // Answers the name of the refused parameter, or "none" when the call went through, so a
    // missing check shows as a plain mismatch.
    auto param = [](auto call) {
        try {
            call();
        } catch (const Ostrel::Peekora::Core::ArgumentException& e) {
            return e.ParamName;
        }
        return std::string("none");
    };
    EXPECT_EQ(param([&] { TiledBitmap::Create(nullptr, 8, 8, 768, pixels.data()); }), "createBitmap");
    EXPECT_EQ(param([&] { TiledBitmap::Create(make, 8, 8, 768, nullptr); }), "pixels");
    // With both sides 0 the width is the one reported, which fixes the order of the checks.
    EXPECT_EQ(param([&] { TiledBitmap::Create(make, 0, 0, 768, pixels.data()); }), "pixelWidth");
    EXPECT_EQ(param([&] { TiledBitmap::Create(make, 8, 0, 768, pixels.data()); }), "pixelHeight");
    EXPECT_EQ(param([&] { TiledBitmap::Create(make, 8, 8, 767, pixels.data()); }), "maximumSide");
    EXPECT_EQ(param([&] { TiledBitmap::FromBitmap(nullptr, 4); }), "bitmap");
    auto one = TiledBitmap::FromBitmap(make(8, 8), 4);
    EXPECT_FALSE(one->IsTiled());
    EXPECT_EQ(param([&] { one->Draw(nullptr, D2D1::RectF(0, 0, 1, 1)); }), "context");
}

TEST_F(TiledBitmapTests, RenderedPictureTakesTheMaximumSideAndNotOneMore)
{
    RenderedPicture picture(device.D2D.Get(), 768);
    EXPECT_EQ(picture.MaximumSide(), 768u);
    // Asking for the picture before the first render is an error and not a null answer.
    try {
        picture.Picture();
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "The picture is not rendered yet.");
    }
    // The source is one column wider than the limit, so rendering 768 columns of it must crop and
    // not scale.
    auto pixels = Pattern(769, 4);
    auto source = device.Bitmap(769, 4, pixels.data(), D2D1_BITMAP_OPTIONS_NONE);
    picture.Render(source.Get(), 768, 4);
    auto first = picture.Picture();
    ID2D1Bitmap1* bitmap = picture.Bitmap();
    picture.Render(source.Get(), 768, 4);
    // A second render of the same size reuses the bitmap and the picture object, so pointers held
    // by a caller stay valid.
    EXPECT_EQ(picture.Bitmap(), bitmap);
    EXPECT_EQ(picture.Picture(), first);
    std::vector<uint8_t> expected;
    // Each expected row is the first 768 * 4 bytes of a source row of 769 * 4, which leaves out
    // the last pixel.
    for (uint32_t y = 0; y < 4; ++y)
        expected.insert(expected.end(), pixels.begin() + y * 769 * 4, pixels.begin() + y * 769 * 4 + 768 * 4);
    EXPECT_EQ(device.Read(picture.Bitmap()), expected);

    try {
        picture.Render(source.Get(), 769, 4);
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "The picture is 769x4 pixels, the graphics device takes 768 a side.");
    }
    EXPECT_EQ(picture.Picture(), first); // unchanged by the refused render

    picture.Render(source.Get(), 10, 4);
    EXPECT_NE(picture.Picture(), first);
    // The test's own shared pointer keeps the old object alive, so its emptied levels can still be
    // looked at.
    EXPECT_TRUE(first->Levels.empty()); // the earlier picture was disposed

    EXPECT_THROW(picture.Render(nullptr, 1, 1), Ostrel::Peekora::Core::ArgumentNullException);
    EXPECT_THROW(picture.Render(source.Get(), 0, 1), Ostrel::Peekora::Core::ArgumentOutOfRangeException);

    // Copying no rows maps and unmaps and touches nothing.
    auto readable = device.Bitmap(4, 4, nullptr, D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW);
    // The buffer is shorter than one 16 byte row, so copying even a single row would write past
    // its end.
    uint8_t untouched[4] = {1, 2, 3, 4};
    Ostrel::DirectX::ID2D1Bitmap1Extensions::CopyPixels(readable.Get(), 16, 0, untouched, 16);
    EXPECT_EQ(untouched[0], 1);
    Ostrel::DirectX::ID2D1Bitmap1Extensions::CopyPixels(readable.Get(), 16, 0, untouched, 16);
}

} // namespace
