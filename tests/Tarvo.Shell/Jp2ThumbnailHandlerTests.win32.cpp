/*
 * Tests the thumbnail handler from initialization with a file or stream to the finished HBITMAP.
 * The bitmap loader is state shared by the handler class: the fixture installs TestLoader before
 * each test and resets it afterwards, so that sizes and pixels can be compared with a direct
 * decode. TestLoader decodes with the options it receives, the handler turns the result into a
 * premultiplied 32-bit DIB, and Read copies that DIB's pixels for comparison. The caller of
 * GetThumbnail owns the bitmap and deletes it once the pixels are copied.
 */
#include "Jp2TestFiles.h"
#include "ShellTestSupport.win32.h"
#include "Tarvo.Shell/Jp2ThumbnailHandler.h"
#include "Tarvo/Jp2Decoder.h"

namespace {

using namespace ShellTests;
using Tarvo::Shell::Jp2ThumbnailHandler;

// A stream over bytes that refuses to seek, as pipes and some shell streams do.
class ForwardOnlyStream final : public IStream {
  public:
    explicit ForwardOnlyStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    virtual ~ForwardOnlyStream() = default;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IStream) ||
            IsEqualIID(riid, IID_ISequentialStream)) {
            *ppv = static_cast<IStream*>(this);
            // The pointer handed out carries its own reference, which the receiver gives back
            // through Release.
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override
    {
        ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHODIMP Read(void* buffer, ULONG size, ULONG* read) override
    {
        // position_ never passes the end, so the subtraction cannot wrap. Asking for 10 bytes of a
        // 4-byte stream copies 4 and returns S_FALSE; a further call copies 0.
        ULONG n = static_cast<ULONG>(std::min<size_t>(size, bytes_.size() - position_));
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        if (read)
            *read = n;
        return n < size ? S_FALSE : S_OK;
    }
    STDMETHODIMP Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
    // Fails for every request, even a query of the current position, so a reader has to manage
    // with one forward pass.
    STDMETHODIMP Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return STG_E_INVALIDFUNCTION; }
    STDMETHODIMP SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP Commit(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    // The size is available even though seeking is not. The zeroed structure leaves the name null,
    // so the caller has none to free.
    STDMETHODIMP Stat(STATSTG* stat, DWORD) override
    {
        *stat = STATSTG{};
        stat->cbSize.QuadPart = bytes_.size();
        return S_OK;
    }
    STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

  private:
    std::vector<uint8_t> bytes_;
    size_t position_ = 0;
    // The creator holds the first reference and must release it; the object deletes itself when
    // the count reaches zero.
    ULONG refs_ = 1;
};

// A loader of the test's own: the decode the options ask for, as 8-bit BGRA with half alpha
// in the first column, so the premultiplication shows.
Microsoft::WRL::ComPtr<IWICBitmapSource> TestLoader(const std::optional<std::filesystem::path>& path,
                                                    const std::shared_ptr<Tarvo::Jp2Stream>& stream,
                                                    const Tarvo::Jp2DecodeOptions& options)
{
    // A path wins when there is one; the stream is used otherwise.
    auto samples =
        path ? Tarvo::Jp2Decoder::DecodeSamples(*path, options) : Tarvo::Jp2Decoder::DecodeSamples(stream, options);
    // Widened before multiplying, so the byte count is not computed in 32-bit int.
    std::vector<uint8_t> pixels(static_cast<size_t>(samples.Width) * samples.Height * 4);
    for (int32_t y = 0; y < samples.Height; ++y)
        for (int32_t x = 0; x < samples.Width; ++x) {
            size_t i = static_cast<size_t>(y) * samples.Width + x;
            // The planes come as red, green, blue and the pixel wants blue first: plane 0 goes to
            // offset 2, plane 2 to offset 0.
            for (int c = 0; c < 3; ++c)
                pixels[i * 4 + 2 - c] = static_cast<uint8_t>(samples.Planes[c][i]);
            pixels[i * 4 + 3] = x == 0 ? 128 : 255;
        }
    ComPtr<IWICImagingFactory> factory;
    CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory));
    ComPtr<IWICBitmap> bitmap;
    // WIC copies the memory, so the local pixel vector may go away when the function returns.
    factory->CreateBitmapFromMemory(samples.Width, samples.Height, GUID_WICPixelFormat32bppBGRA, samples.Width * 4,
                                    static_cast<UINT>(pixels.size()), pixels.data(), &bitmap);
    return bitmap;
}

struct Dib {
    int32_t Width = 0, Height = 0;
    std::vector<uint8_t> Pixels;
};

// Copies the pixels out, so the result outlives DeleteObject. The bitmap must be a DIB section:
// for a device-dependent bitmap GetObjectW fills just the smaller BITMAP part and the size check
// fails.
Dib Read(HBITMAP bitmap)
{
    DIBSECTION section{};
    EXPECT_EQ(GetObjectW(bitmap, sizeof section, &section), static_cast<int>(sizeof section));
    Dib dib{section.dsBm.bmWidth, section.dsBm.bmHeight, {}};
    EXPECT_EQ(section.dsBm.bmBitsPixel, 32);
    auto* bits = static_cast<const uint8_t*>(section.dsBm.bmBits);
    // Rows of 32-bit pixels need no padding, so width x height x 4 covers the whole image.
    dib.Pixels.assign(bits, bits + static_cast<size_t>(dib.Width) * dib.Height * 4);
    return dib;
}

class ThumbnailHandler : public ComTest {
  protected:
    void SetUp() override
    {
        ComTest::SetUp();
        Jp2ThumbnailHandler::SetBitmapLoader(TestLoader);
    }
    void TearDown() override
    {
        // Passing null brings back the default loader, which keeps TestLoader from leaking into
        // other tests.
        Jp2ThumbnailHandler::SetBitmapLoader(nullptr);
        ComTest::TearDown();
    }
    // Returns the provider even when initialization is expected to fail, so that a test can check
    // what GetThumbnail does afterwards.
    ComPtr<IThumbnailProvider> FromFile(const std::filesystem::path& path, HRESULT expected = S_OK)
    {
        auto init = Query<IInitializeWithFile>(new Jp2ThumbnailHandler());
        EXPECT_EQ(init->Initialize(path.c_str(), STGM_READ), expected);
        ComPtr<IThumbnailProvider> provider;
        EXPECT_EQ(init.As(&provider), S_OK);
        return provider;
    }
};

TEST_F(ThumbnailHandler, FirstReductionThatFitsWithoutFurtherScaling)
{
    struct Case {
        UINT Cx;
        int32_t Width, Height;
    };
    auto provider = FromFile(Fixture("photo_97_ict_4bpp_srgb.jp2"));
    // Each reduction halves 640 x 480. For 256, 320 is still too wide and 160 fits; for 64 it
    // takes four halvings to reach 40. A request of 1000 gets the full 640, since nothing is
    // enlarged.
    for (auto c : {Case{256, 160, 120}, Case{64, 40, 30}, Case{640, 640, 480}, Case{1000, 640, 480}}) {
        HBITMAP bitmap = nullptr;
        WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
        ASSERT_EQ(provider->GetThumbnail(c.Cx, &bitmap, &alpha), S_OK) << c.Cx;
        EXPECT_EQ(alpha, WTSAT_ARGB);
        auto dib = Read(bitmap);
        EXPECT_EQ(dib.Width, c.Width) << c.Cx;
        EXPECT_EQ(dib.Height, c.Height) << c.Cx;
        // Top row first, and premultiplied: the half-transparent first column is darkened.
        Tarvo::Jp2DecodeOptions options = Jp2ThumbnailHandler::OptionsFor(c.Cx, true);
        auto samples = Tarvo::Jp2Decoder::DecodeSamples(Fixture("photo_97_ict_4bpp_srgb.jp2"), options);
        // The second pixel of the bottom row. Column 1 is opaque, so its red value survives
        // premultiplication and can be compared exactly; for 160 x 120 the index is 119 x 160 + 1
        // = 19041.
        size_t last = static_cast<size_t>(dib.Height - 1) * dib.Width + 1;
        EXPECT_EQ(dib.Pixels[4 * 1 + 2], samples.Planes[0][1]);
        EXPECT_EQ(dib.Pixels[4 * last + 2], samples.Planes[0][last]);
        EXPECT_EQ(dib.Pixels[3], 128);
        // A red of 200 at alpha 128 becomes about 100; the tolerance of 1 allows for either way of
        // rounding.
        EXPECT_NEAR(dib.Pixels[2], samples.Planes[0][0] * 128 / 255, 1);
        DeleteObject(bitmap);
    }
}

TEST_F(ThumbnailHandler, TheDisplayLayersBitmapUnchanged)
{
    // Drops the fixture's TestLoader so that the default loader runs.
    Jp2ThumbnailHandler::SetBitmapLoader(nullptr);
    auto provider = FromFile(Fixture("photo_97_ict_4bpp_srgb.jp2"));
    HBITMAP bitmap = nullptr;
    WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
    ASSERT_EQ(provider->GetThumbnail(256, &bitmap, &alpha), S_OK);
    EXPECT_EQ(alpha, WTSAT_ARGB);
    auto dib = Read(bitmap);
    DeleteObject(bitmap);
    EXPECT_EQ(dib.Width, 160);
    EXPECT_EQ(dib.Height, 120);
    // The reference comes from the same loader with the same options, so a difference in the bytes
    // can come only from the handler's own steps.
    auto reference = Jp2ThumbnailHandler::CurrentBitmapLoader()(Fixture("photo_97_ict_4bpp_srgb.jp2"), nullptr,
                                                                Jp2ThumbnailHandler::OptionsFor(256, true));
    ASSERT_TRUE(reference);
    ComPtr<IWICBitmapSource> premultiplied;
    // The handler delivers premultiplied alpha, so the reference needs the same conversion before
    // the bytes can be compared.
    ASSERT_EQ(WICConvertBitmapSource(GUID_WICPixelFormat32bppPBGRA, reference.Get(), &premultiplied), S_OK);
    std::vector<uint8_t> expected(dib.Pixels.size());
    ASSERT_EQ(premultiplied->CopyPixels(nullptr, 160 * 4, static_cast<UINT>(expected.size()), expected.data()), S_OK);
    EXPECT_EQ(dib.Pixels, expected);
}

TEST_F(ThumbnailHandler, ZeroSizeAndBadFilesFail)
{
    auto provider = FromFile(Fixture("photo_97_ict_4bpp_srgb.jp2"));
    // Both outputs start with values that a failure must replace. Were they null and unknown from
    // the start, the checks below would prove nothing.
    HBITMAP bitmap = reinterpret_cast<HBITMAP>(1);
    WTS_ALPHATYPE alpha = WTSAT_RGB;
    EXPECT_EQ(provider->GetThumbnail(0, &bitmap, &alpha), E_FAIL);
    EXPECT_EQ(bitmap, nullptr);
    EXPECT_EQ(alpha, WTSAT_UNKNOWN);

    auto text = folder.Path() / "not.jp2";
    TestSupport::WriteAll(text, "this is no JPEG 2000 file");
    // Initialize already rejects the text file, and the provider then keeps failing instead of
    // returning some placeholder bitmap.
    auto rejected = FromFile(text, E_FAIL);
    EXPECT_EQ(rejected->GetThumbnail(64, &bitmap, &alpha), E_FAIL);
    EXPECT_EQ(alpha, WTSAT_UNKNOWN);

    auto init = Query<IInitializeWithFile>(new Jp2ThumbnailHandler());
    EXPECT_EQ(init->Initialize(nullptr, STGM_READ), E_INVALIDARG);
}

TEST_F(ThumbnailHandler, StreamsThatCannotSeekAreReadOnce)
{
    auto init = Query<IInitializeWithStream>(new Jp2ThumbnailHandler());
    auto* stream = new ForwardOnlyStream(ReadBytes(Fixture("photo_97_ict_4bpp_srgb.jp2")));
    ASSERT_EQ(init->Initialize(stream, STGM_READ), S_OK);
    // The test gives up its reference before asking for a thumbnail, so the handler must have kept
    // either the stream or its bytes.
    stream->Release();
    ComPtr<IThumbnailProvider> provider;
    ASSERT_EQ(init.As(&provider), S_OK);
    HBITMAP bitmap = nullptr;
    WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
    ASSERT_EQ(provider->GetThumbnail(256, &bitmap, &alpha), S_OK);
    EXPECT_EQ(Read(bitmap).Width, 160);
    DeleteObject(bitmap);
    // And twice from a seekable one.
    auto file = OpenFileStream(Fixture("photo_97_ict_4bpp_srgb.jp2"));
    // The same handler is initialized again, and the provider obtained earlier now serves the new
    // stream. Two requests in a row show that the first does not use up the source.
    ASSERT_EQ(init->Initialize(file.Get(), STGM_READ), S_OK);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(provider->GetThumbnail(64, &bitmap, &alpha), S_OK);
        EXPECT_EQ(Read(bitmap).Width, 40);
        DeleteObject(bitmap);
    }
    // A rejected stream leaves nothing behind.
    auto* text = new ForwardOnlyStream({'n', 'o', 'p', 'e'});
    // The handler still held a working image before this call. The failure below shows that a
    // rejected stream also clears the earlier one, so no stale picture is returned.
    EXPECT_EQ(init->Initialize(text, STGM_READ), E_FAIL);
    text->Release();
    EXPECT_EQ(provider->GetThumbnail(64, &bitmap, &alpha), E_FAIL);
}

} // namespace
