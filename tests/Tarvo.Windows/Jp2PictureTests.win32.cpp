/*
 * Renders decoded JPEG 2000 samples to WIC bitmaps and compares the bytes: between the CPU and
 * Direct3D 11 roads, with stored digests, with PNM references, and with a direct call of the
 * shading code. Most checks follow one path: samples are decoded or made by Gradient, Render or a
 * Jp2Picture turns them into a bitmap, Pixels copies that out, and MaxDifference or plain equality
 * judges it against Reference or another road. The remaining tests cover refusals, error texts and
 * trace events. Render options and the trace writer are static state shared by all tests, so the
 * fixture resets them after each one, inside a COM initialisation that spans the test.
 */
#include <windows.h>

#include <wincodec.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>

#include "DisplayTestFiles.h"
#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/Rendering/D2DSharedDevice.h"
#include "Support/TestFiles.h"
#include "Tarvo.Windows/Jp2DisplayShading.h"
#include "Tarvo.Windows/Jp2DisplayTrace.h"
#include "Tarvo.Windows/Jp2Picture.h"
#include "Tarvo.Windows/WicJp2Utilities.h"
#include "Tarvo/Jp2Decoder.h"

namespace {

using Microsoft::WRL::ComPtr;
using Ostrel::Peekora::Core::Rendering::D2DSharedDevice;
using namespace Tarvo;
using namespace Tarvo::Windows;

class Jp2PictureTests : public ::testing::Test {
  protected:
    // WIC objects are COM objects, so the thread joins the multithreaded apartment before a test
    // body runs; TearDown leaves it again.
    void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    void TearDown() override
    {
        Jp2RenderOptions::SetCurrent({});
        // Writers set by the tests capture vectors local to the test body by reference. Those
        // vectors are gone by now, so a writer left in place would append to destroyed memory when
        // a later test traces something.
        Jp2DisplayTrace::SetWriter(nullptr);
        CoUninitialize();
    }

    // Copies the whole bitmap into rows with no padding, four bytes a pixel in B, G, R, A order.
    // With a stride of w * 4, a bitmap 769 wide takes 3076 bytes a row, and two results can be
    // compared byte by byte without knowing their strides.
    static std::vector<uint8_t> Pixels(IWICBitmap* bitmap)
    {
        UINT w = 0, h = 0;
        EXPECT_EQ(bitmap->GetSize(&w, &h), S_OK);
        WICPixelFormatGUID format{};
        bitmap->GetPixelFormat(&format);
        // The byte comparisons and the channel indexes used by the callers hold for this layout
        // only.
        EXPECT_TRUE(IsEqualGUID(format, GUID_WICPixelFormat32bppPBGRA));
        std::vector<uint8_t> bytes(size_t{w} * h * 4);
        WICRect all{0, 0, static_cast<INT>(w), static_cast<INT>(h)};
        EXPECT_EQ(bitmap->CopyPixels(&all, w * 4, static_cast<UINT>(bytes.size()), bytes.data()), S_OK);
        return bytes;
    }

    // The picture's bytes on one road; road reports the road that ran.
    static std::vector<uint8_t> Render(const Jp2Samples& samples, Jp2RenderOptions options, bool stretch = true,
                                       bool icc = false, bool* tiled = nullptr)
    {
        auto device = D2DSharedDevice::Current().D2D1Device();
        EXPECT_TRUE(device);
        Jp2Picture picture(device.Get(), options);
        // A null result means that the picture was rendered whole and has to be fetched with
        // ToBitmap. A non-null result is already the assembled bitmap.
        auto parts = picture.RenderParts(samples, stretch, icc);
        if (tiled)
            *tiled = parts != nullptr;
        // The picture's own tile record must agree with the road taken: tiled exactly when parts
        // came back and the first level holds more than one tile.
        EXPECT_EQ(picture.Bitmap()->IsTiled(), parts != nullptr && picture.Bitmap()->Levels[0].Tiles.size() > 1);
        return Pixels(parts ? parts.Get() : picture.ToBitmap().Get());
    }

    // The expected bytes, made without Jp2Picture or a device: the full area is packed as one
    // upload and shaded on the CPU with the upload's constants. There are four packed elements to
    // a pixel, hence the pixel count of packed.size() / 4.
    static std::vector<uint8_t> Reference(const Jp2Samples& samples, bool stretch = true)
    {
        auto upload = Jp2DisplayUpload::Create(samples, stretch);
        auto packed = Jp2DisplayUpload::Pack(upload, samples, 0, 0, samples.Width, samples.Height);
        std::vector<uint8_t> bgra(packed.size());
        Jp2DisplayShading::Shade(upload.Constants(), packed.data(), packed.size() / 4, bgra.data());
        return bgra;
    }

    // Three unsigned 12-bit planes of diagonal ramps, offset by 1000 from one channel to the next
    // so that swapped channels show. At x = 10, y = 2 in plane 1 the sample is 70 + 6 + 1000 =
    // 1076. The remainder keeps values below 4096: x = 300, y = 0 in plane 2 gives 4100, which
    // wraps to 4.
    static Jp2Samples Gradient(int32_t width, int32_t height)
    {
        Jp2Samples s;
        s.Width = width;
        s.Height = height;
        s.ColorSpace = 16;
        for (int c = 0; c < 3; ++c) {
            s.BitDepths.push_back(12);
            s.Signed.push_back(false);
            Tarvo::SamplePlane plane(size_t(width) * height);
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x)
                    plane[size_t(y) * width + x] = (x * 7 + y * 3 + c * 1000) % 4096;
            s.Planes.push_back(std::move(plane));
        }
        s.Red = 0;
        s.Green = 1;
        s.Blue = 2;
        return s;
    }
};

int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    // Two bytes differ by at most 255, so 256 for unequal sizes exceeds every tolerance a caller
    // can sensibly allow.
    if (a.size() != b.size())
        return 256;
    int d = 0;
    for (size_t i = 0; i < a.size(); ++i)
        d = std::max(d, std::abs(int(a[i]) - int(b[i])));
    return d;
}

TEST_F(Jp2PictureTests, ShaderAndCpuRoadsGiveTheSameBytesOnEveryFile)
{
    // Digests of the CPU road's bytes by file name, read as hexadecimal. The lookup below uses
    // operator[], so a file without a line in the table is compared with 0.
    std::map<std::string, uint64_t> digests;
    {
        std::ifstream in(std::filesystem::path(__FILE__).parent_path() / "Data" / "cpu-shading-digests.tsv");
        std::string name, digest;
        while (in >> name >> digest)
            digests[name] = std::stoull(digest, nullptr, 16);
    }
    auto device = D2DSharedDevice::Current().D2D1Device();
    ASSERT_TRUE(device);
    {
        Jp2Picture automatic(device.Get(), {});
        // Wine's Direct2D cannot run custom effects: the pass takes over.
        EXPECT_NE(automatic.Road(), Jp2DisplayRoad::Cpu);
    }
    for (const auto& file : DisplayTest::RoadFiles()) {
        SCOPED_TRACE(file.filename().string());
        // ForWic without options caps both sides at 8192, so both roads get the same samples at a
        // size limited for display.
        Jp2Samples samples = Jp2Decoder::DecodeSamples(file, WicJp2Utilities::ForWic(std::nullopt));
        auto cpu = Render(samples, {Jp2DisplayRoad::Cpu, 0});
        auto pass = Render(samples, {Jp2DisplayRoad::Direct3D11, 0});
        // The two roads may round differently by one step. The CPU bytes must match their digest
        // exactly, which also pins the Direct3D 11 result to within one step of the stored output.
        EXPECT_LE(MaxDifference(cpu, pass), 1);
        EXPECT_EQ(DisplayTest::Digest(cpu), digests[file.filename().string()]);
    }
}

TEST_F(Jp2PictureTests, ConformanceFilesMatchTheirReferences)
{
    // Any trace event fails the test, so a file that displays correctly but with a warning does
    // not pass.
    Jp2DisplayTrace::SetWriter([](auto, const std::string& text) { ADD_FAILURE() << text; });
    for (int n = 1; n <= 9; ++n) {
        SCOPED_TRACE(n);
        const auto folder = DisplayTest::Shared() / "conformance";
        Jp2DecodeOptions options;
        options.StretchHighDepth = false; // the references scale depth by the plain shift
        ComPtr<IWICBitmap> bitmap;
        auto failure = WicJp2Utilities::TryLoadBitmap(folder / "jp2" / ("file" + std::to_string(n) + ".jp2"), options,
                                                      bitmap.GetAddressOf());
        ASSERT_FALSE(failure) << failure->what();
        auto pixels = Pixels(bitmap.Get());
        std::string pnm = TestSupport::ReadAll(folder / "reference" / ("jp2_" + std::to_string(n) + ".pnm"));
        // "P6\nW H\n255\n" then R, G, B.
        std::istringstream header(pnm);
        std::string magic;
        int w = 0, h = 0, maxval = 0;
        header >> magic >> w >> h >> maxval;
        // Reading maxval stops at the newline after it, and the one extra byte skips that newline.
        // For "P6\n768 512\n255\n" tellg gives 14 and the samples start at 15. Skipping all white
        // space instead could swallow sample bytes that happen to look like it.
        const size_t start = static_cast<size_t>(header.tellg()) + 1;
        ASSERT_EQ(magic, "P6");
        // This has to hold before the loop, which indexes both buffers by the header's width and
        // height.
        ASSERT_EQ(pixels.size(), size_t(w) * h * 4);
        int peak = 0;
        for (size_t p = 0; p < size_t(w) * h; ++p) {
            ASSERT_EQ(pixels[p * 4 + 3], 255);
            // The bitmap stores B, G, R and the reference R, G, B, so 2 - c picks the matching
            // byte: c = 0 reads offset 2, red, and c = 2 reads offset 0, blue. The cast to uint8_t
            // keeps a reference byte of 255 from turning into -1 where char is signed.
            for (int c = 0; c < 3; ++c)
                peak = std::max(peak, std::abs(int(pixels[p * 4 + 2 - c]) - int(uint8_t(pnm[start + p * 3 + c]))));
        }
        // file8's profile is a grey one, which the display leaves unmanaged.
        if (n == 8)
            EXPECT_GT(peak, 4);
        else
            EXPECT_LE(peak, 4);
    }
}

TEST_F(Jp2PictureTests, SamplesOfTheMaximumSideRenderWholeAndOneMoreInParts)
{
    for (auto road : {Jp2DisplayRoad::Direct3D11, Jp2DisplayRoad::Cpu}) {
        SCOPED_TRACE(std::string(Jp2RenderOptions::RoadName(road)));
        auto device = D2DSharedDevice::Current().D2D1Device();
        // The second option forces the largest side rendered in one piece. The test then takes the
        // limit itself, 768, and the first width beyond it, 769.
        Jp2Picture picture(device.Get(), {road, 768});
        EXPECT_EQ(picture.MaximumSide(), 768u);
        auto whole = Gradient(768, 300);
        // Null here still leaves a rendered picture behind: Bitmap and ToBitmap work on it
        // afterwards.
        EXPECT_FALSE(picture.RenderParts(whole, true, false));
        EXPECT_FALSE(picture.Bitmap()->IsTiled());
        // The CPU road must equal the reference exactly, as Reference shades on the CPU too. The
        // Direct3D 11 road is allowed one step.
        EXPECT_LE(MaxDifference(Pixels(picture.ToBitmap().Get()), Reference(whole)),
                  road == Jp2DisplayRoad::Cpu ? 0 : 1);

        auto wider = Gradient(769, 300);
        auto parts = picture.RenderParts(wider, true, false);
        ASSERT_TRUE(parts);
        EXPECT_TRUE(picture.Bitmap()->IsTiled());
        EXPECT_EQ(picture.Bitmap()->Levels.size(), 2u);
        EXPECT_EQ(picture.Width, 769);
        EXPECT_LE(MaxDifference(Pixels(parts.Get()), Reference(wider)), road == Jp2DisplayRoad::Cpu ? 0 : 1);
        // After a render in parts, ToBitmap must give the same joined picture that RenderParts
        // returned.
        EXPECT_EQ(Pixels(parts.Get()), Pixels(picture.ToBitmap().Get()));
    }
}

TEST_F(Jp2PictureTests, AForcedMaximumSideGivesTheWholeRoadsBitmap)
{
    Jp2Samples samples = Jp2Decoder::DecodeSamples(DisplayTest::Shared() / "conformance" / "part1" / "p0_05.j2k");
    // With a width of 768 or less the forced limit might not split the picture, and the comparison
    // would prove nothing.
    ASSERT_GT(samples.Width, 768);
    // Both flags start at the opposite of what is expected, so the checks pass only if Render has
    // written them.
    bool tiled = false, whole = true;
    auto parts = Render(samples, {Jp2DisplayRoad::Auto, 768}, true, false, &tiled);
    auto single = Render(samples, {Jp2DisplayRoad::Auto, 0}, true, false, &whole);
    EXPECT_TRUE(tiled);
    EXPECT_FALSE(whole);
    // No tolerance is given: splitting the picture must not change a single byte, seams between
    // tiles included.
    EXPECT_EQ(parts, single);
}

TEST_F(Jp2PictureTests, OnlyRgbProfilesAreManaged)
{
    // Zeroed buffers that carry just the colour space signature, four bytes at offset 16. The
    // signature therefore needs 20 bytes, and the 19-byte copy below ends inside it and must be
    // refused without reading past the end.
    std::vector<uint8_t> rgb(132, 0), grey(132, 0);
    std::memcpy(rgb.data() + 16, "RGB ", 4);
    std::memcpy(grey.data() + 16, "GRAY", 4);
    EXPECT_TRUE(Jp2Picture::IsRgbProfile(rgb));
    EXPECT_FALSE(Jp2Picture::IsRgbProfile(grey));
    EXPECT_FALSE(Jp2Picture::IsRgbProfile(std::vector<uint8_t>(rgb.begin(), rgb.begin() + 19)));
    EXPECT_FALSE(Jp2Picture::IsRgbProfile(std::nullopt));

    // A malformed profile that says "RGB " shows the picture unmanaged, with the warning.
    std::vector<std::string> warnings;
    Jp2DisplayTrace::SetWriter([&](auto, const std::string& text) { warnings.push_back(text); });
    auto samples = Gradient(40, 30);
    samples.IccProfile = rgb;
    // Management is asked for, but the profile holds nothing except its signature. The fallback
    // must give exactly the unmanaged bytes and write one warning.
    auto managed = Render(samples, {Jp2DisplayRoad::Auto, 0}, true, true);
    EXPECT_EQ(managed, Reference(samples));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("|Warning|The color management effect could not be made"), std::string::npos);
    // Cleared, the flag ignores even a good profile.
    warnings.clear();
    // The samples still carry the malformed profile. If it were tried, a warning would appear, so
    // silence shows that the flag alone stops the attempt.
    Render(samples, {}, true, false);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(Jp2PictureTests, EmptySamplesAreRefused)
{
    auto device = D2DSharedDevice::Current().D2D1Device();
    Jp2Picture picture(device.Get());
    // There is no bitmap to return until something has been rendered.
    EXPECT_THROW(picture.Bitmap(), std::logic_error);
    auto samples = Gradient(4, 4);
    samples.Width = 0;
    // A try block is used because the test reads ParamName, which has to name the offending field
    // and not just the argument.
    try {
        picture.RenderParts(samples, true, true);
        FAIL();
    } catch (const Ostrel::Peekora::Core::ArgumentOutOfRangeException& e) {
        EXPECT_EQ(e.ParamName, "samples.Width");
    }
    // The width is made valid again so that the height alone causes the second refusal, this time
    // with a negative value instead of zero.
    samples.Width = 4;
    samples.Height = -1;
    EXPECT_THROW(picture.RenderParts(samples, true, true), Ostrel::Peekora::Core::ArgumentOutOfRangeException);
    EXPECT_THROW(Jp2Picture(nullptr), Ostrel::Peekora::Core::ArgumentNullException);
}

TEST_F(Jp2PictureTests, TryLoadBitmapAnswersDecodeErrorsUnchangedAndWritesOneEvent)
{
    std::vector<std::string> events;
    Jp2DisplayTrace::SetWriter([&](auto, const std::string& text) { events.push_back(text); });
    TestSupport::ScratchFolder folder;
    auto junk = folder.Path() / "junk.jp2";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the decoder opens it.
    std::ofstream(junk) << "not a JPEG 2000 file at all";
    // A pointer that is neither null nor valid. It is never dereferenced; it shows that a failed
    // load writes null to the output instead of leaving it untouched.
    IWICBitmap* bitmap = reinterpret_cast<IWICBitmap*>(1);
    auto failure = WicJp2Utilities::TryLoadBitmap(junk, std::nullopt, &bitmap);
    ASSERT_TRUE(failure);
    EXPECT_EQ(bitmap, nullptr);
    EXPECT_EQ(std::string(failure->what()).back(), '.');
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find("|TryLoadBitmap|Error|Cannot decode '"), std::string::npos);
    // The event must carry the same text that the caller receives, so a log entry can be matched
    // to the reported error.
    EXPECT_NE(events[0].find(failure->what()), std::string::npos);

    Jp2DecodeOptions small;
    small.MaxWidth = small.MaxHeight = 256;
    ComPtr<IWICBitmap> thumbnail;
    failure = WicJp2Utilities::TryLoadBitmap(DisplayTest::Shared() / "conformance" / "jp2" / "file1.jp2", small,
                                             thumbnail.GetAddressOf());
    ASSERT_FALSE(failure);
    UINT w = 0, h = 0;
    thumbnail->GetSize(&w, &h);
    EXPECT_LE(w, 256u);
    EXPECT_LE(h, 256u);
    // The count is still one: a successful load adds no event.
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(Jp2PictureTests, WithoutAnyDeviceTheBitmapIsRefusedWithItsMessage)
{
    auto creators = Ostrel::Peekora::Core::Rendering::D2DDeviceCreators::Default();
    // Creation fails for every driver type, so neither hardware nor WARP can supply a device. The
    // value has its top bit set, which makes the HRESULT a failure.
    creators.CreateD3D11Device = [](D3D_DRIVER_TYPE, ID3D11Device**) { return static_cast<HRESULT>(0x887A0004); };
    D2DSharedDevice none(creators);
    try {
        Jp2Picture::ToBitmap(Gradient(4, 4), true, true, none);
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "No graphics device, hardware or WARP, is available.");
    }
    // The failing creators belong to the local device object only. The overload without a device
    // must still work afterwards.
    auto bitmap = Jp2Picture::ToBitmap(Gradient(4, 4), true, true);
    EXPECT_EQ(Pixels(bitmap.Get()), Reference(Gradient(4, 4)));
}

TEST_F(Jp2PictureTests, TheStreamFormDecodesLikeThePathForm)
{
    const auto file = DisplayTest::Shared() / "conformance" / "jp2" / "file9.jp2";
    std::string bytes = TestSupport::ReadAll(file);
    // The second argument makes the stream unseekable, so this also checks that a bitmap can be
    // loaded from a source that can't go back.
    auto stream = std::make_shared<Jp2MemoryStream>(std::vector<uint8_t>(bytes.begin(), bytes.end()), false);
    ComPtr<IWICBitmap> fromStream, fromPath;
    ASSERT_FALSE(WicJp2Utilities::TryLoadBitmap(stream, std::nullopt, fromStream.GetAddressOf()));
    ASSERT_FALSE(WicJp2Utilities::TryLoadBitmap(file, std::nullopt, fromPath.GetAddressOf()));
    EXPECT_EQ(Pixels(fromStream.Get()), Pixels(fromPath.Get()));

    std::vector<std::string> events;
    Jp2DisplayTrace::SetWriter([&](auto, const std::string& text) { events.push_back(text); });
    auto empty = std::make_shared<Jp2MemoryStream>(std::vector<uint8_t>{});
    // ReleaseAndGetAddressOf drops the bitmap from the first half before its pointer is
    // overwritten. GetAddressOf would leak it.
    auto failure = WicJp2Utilities::TryLoadBitmap(empty, std::nullopt, fromStream.ReleaseAndGetAddressOf());
    ASSERT_TRUE(failure);
    EXPECT_FALSE(fromStream);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find("|TryLoadBitmap|Error|Cannot decode the stream: "), std::string::npos);
}

} // namespace
