// The viewer with the real decoder and the display layer's CPU road: what it draws for a view
// equals the decoder's own region decode of that window at that reduction, shaded the same way.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "Quarnel/Controls/CpuPicture.h"
#include "Quarnel/Controls/Jp2RegionDecoder.h"
#include "Support/TestFiles.h"
#include "Tarvo/Jp2ImageDecoder.h"
#include "Tarvo/Jp2ViewMath.h"
#include "ViewerFakes.h"

namespace QuarnelTests {
namespace {

// Four bytes per pixel in B, G, R, A order, rows packed without padding, so pixel (x, y) starts at
// (y * Width + x) * 4.
struct Canvas {
    int32_t Width = 0, Height = 0;
    std::vector<uint8_t> Bgra;
};

// Places a picture's pixels on a canvas: each device pixel takes the picture pixel under its centre.
void Place(Canvas& canvas, const CpuPicture& picture, const RectF& d)
{
    // The width alone gives the scale for both axes, so the destination must keep the picture's
    // proportions.
    double scale = (d.Right - d.Left) / picture.Width();
    for (int32_t y = 0; y < canvas.Height; ++y)
        for (int32_t x = 0; x < canvas.Width; ++x) {
            // With Left 10 and scale 2, device pixel 13 gives (13.5 - 10) / 2 = 1.75, so picture
            // pixel 1. Floor matters left of the picture: a cast would turn -0.25 into 0 and paint
            // outside the edge.
            double sx = std::floor((x + 0.5 - d.Left) / scale), sy = std::floor((y + 0.5 - d.Top) / scale);
            if (sx < 0 || sy < 0 || sx >= picture.Width() || sy >= picture.Height())
                continue;
            size_t from = (static_cast<size_t>(sy) * picture.Width() + static_cast<size_t>(sx)) * 4;
            size_t to = (static_cast<size_t>(y) * canvas.Width + x) * 4;
            // Copies all four bytes without blending; pixels outside the picture keep what the
            // canvas held.
            std::copy_n(picture.Pixels().begin() + static_cast<std::ptrdiff_t>(from), 4, canvas.Bgra.begin() + static_cast<std::ptrdiff_t>(to));
        }
}

// Two canvases as surfaces, drawn the way the composition shows the front one.
class CanvasHost : public FakeHost {
  public:
    void ResizeBackSurface(int32_t w, int32_t h) override
    {
        // The base class gets the call as well, so what the fake itself tracks stays in step with
        // the canvas.
        FakeHost::ResizeBackSurface(w, h);
        // Only the back canvas is replaced, with zeroed pixels; the front keeps showing the last
        // frame until the swap.
        back_ = {w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, 0)};
    }
    void Clear() override { std::fill(back_.Bgra.begin(), back_.Bgra.end(), 0); }
    void DrawPicture(IViewerPicture& picture, const RectF& destination, DrawInterpolation mode) override
    {
        FakeHost::DrawPicture(picture, destination, mode);
        // The cast holds because the test gives the image a CpuPictureFactory. The interpolation
        // mode is not applied: placing takes the nearest pixel.
        Place(back_, static_cast<CpuPicture&>(picture), destination);
    }
    float DeviceScale(IViewerPicture& picture, const RectF& d) override
    {
        // Device pixels per picture pixel, from the width alone as in Place.
        return (d.Right - d.Left) / static_cast<float>(picture.Width());
    }
    void SwapSurfaces() override
    {
        FakeHost::SwapSurfaces();
        // The old front becomes the next back canvas with its old pixels still in it, until it is
        // cleared or resized.
        std::swap(front_, back_);
    }
    const Canvas& Front() const { return front_; }

  private:
    Canvas front_, back_;
};

void WritePpm(const std::filesystem::path& path, const Canvas& canvas)
{
    // Binary mode keeps pixel bytes equal to a newline from being translated.
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << canvas.Width << " " << canvas.Height << "\n255\n";
    for (size_t i = 0; i < canvas.Bgra.size(); i += 4) {
        // The format wants R, G, B, so the order is reversed and alpha is dropped; the comparison
        // below therefore sees colour only.
        char rgb[3] = {static_cast<char>(canvas.Bgra[i + 2]), static_cast<char>(canvas.Bgra[i + 1]),
                       static_cast<char>(canvas.Bgra[i])};
        out.write(rgb, 3);
    }
}

TEST(Jp2ImageViewport, DrawnViewsEqualTheDecodersRegionDecodes)
{
    auto path = std::filesystem::path(TARVO_SHARED_DIR) / "fixtures" / "photo_97_t128.j2k";
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    TestSupport::ScratchFolder folder;
    InstallTestStrings();

    ManualDispatcher dispatcher(std::make_shared<ManualClock>());
    auto pool = std::make_shared<ManualPool>();
    auto host = std::make_shared<CanvasHost>();
    host->Width = 320, host->Height = 240;
    AppState state(std::make_shared<MemoryAppSettings>());
    Jp2Image image(ViewerServices{dispatcher.Ui, pool, std::make_shared<Jp2DecoderFactory>(),
                                  std::make_shared<CpuPictureFactory>()},
                   host, state);
    image.OnLoaded();
    image.OnImageSizeChanged(320, 240);
    image.SetSource(path.string());
    // Nothing runs by itself here. Each round runs the queued jobs, handing their results to the
    // UI queue after each one, then moves the clock by 100 so that due timers can queue more work
    // for the next round.
    auto settle = [&] {
        for (int i = 0; i < 20; ++i) {
            while (pool->RunNext())
                dispatcher.Drain();
            dispatcher.Advance(100);
        }
    };
    settle();
    ASSERT_EQ(image.FullWidth(), 640);

    // A decoder of its own, so the expected pixels do not depend on what the viewer's decoder has
    // done.
    auto reference = Tarvo::Jp2ImageDecoder::Open(path);
    struct View {
        const char* Name;
        double Zoom;
        std::optional<std::pair<double, double>> Pan; // pointer drag in DIPs
        // The fit scale is 320 / 640 = 0.5, so zoom 1 shows two samples per pixel and reduction 1
        // halves the image to match; at zoom 4 a sample covers two pixels and needs full
        // resolution.
        int32_t Reduce;
    };
    // The views run in order on one image, so each starts from the zoom and offsets the last one
    // left.
    for (const View& v : {View{"zoom1", 1, {}, 1}, View{"zoom4", 4, {}, 0}, View{"zoommax", 1e9, {}, 0},
                          View{"pan", 4, std::make_pair(-37.0, 21.0), 0}}) {
        image.ZoomAt(v.Zoom, {160, 120});
        if (v.Pan) {
            ASSERT_TRUE(image.OnImagePointerPressed(PointerButton::Left, {100, 100}));
            // The drag of (-37, 21) moves the offset by +37 and -21, because the image follows the
            // pointer.
            image.OnImagePointerMoved({100 + v.Pan->first, 100 + v.Pan->second});
            image.OnImagePointerReleased();
        }
        settle();
        // The drawn frame must belong to the current view; without this, a frame of an older view
        // could be compared with the new region.
        ASSERT_EQ(image.RenderedView(), (RenderView{320, 240, image.Zoom(), image.OffsetX(), image.OffsetY()})) << v.Name;

        auto tile = Tarvo::Jp2ViewMath::ComputeTile(640, 480, image.Levels(), 320, 240, image.Zoom(), image.OffsetX(),
                                                    image.OffsetY(), 0);
        EXPECT_EQ(tile.Reduce, v.Reduce) << v.Name;
        CpuPicture picture(reference->DecodeRegion(tile.Reduce, tile.Region), true);
        Canvas expected{320, 240, std::vector<uint8_t>(320 * 240 * 4, 0)};
        // The region is measured in samples of the reduced image, so its size times DestScale
        // gives device pixels.
        Place(expected, picture,
              {static_cast<float>(tile.DestX), static_cast<float>(tile.DestY),
               static_cast<float>(tile.DestX + tile.Region.Width * tile.DestScale),
               static_cast<float>(tile.DestY + tile.Region.Height * tile.DestScale)});

        auto drawnPath = folder.Path() / (std::string(v.Name) + "-drawn.ppm");
        auto expectedPath = folder.Path() / (std::string(v.Name) + "-expected.ppm");
        WritePpm(drawnPath, host->Front());
        WritePpm(expectedPath, expected);
        auto drawn = TestSupport::ReadAll(drawnPath);
        EXPECT_EQ(drawn.size(), TestSupport::ReadAll(expectedPath).size());
        EXPECT_TRUE(drawn == TestSupport::ReadAll(expectedPath)) << v.Name;
        // The header "P6", "320 240", "255" with its newlines takes 15 bytes, none of them zero.
        // An all black frame would thus have exactly size - 15 zero bytes.
        EXPECT_NE(std::count(drawn.begin(), drawn.end(), '\0'), static_cast<std::ptrdiff_t>(drawn.size()) - 15)
            << v.Name << ": something was drawn";
        if (v.Zoom > 64) {
            EXPECT_EQ(image.Zoom(), 64) << "the maximum: 16 device pixels per sample would need 32";
        }
    }
}

} // namespace
} // namespace QuarnelTests
