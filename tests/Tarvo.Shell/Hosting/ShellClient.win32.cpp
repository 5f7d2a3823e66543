// A client of the registered Tarvo.Shell.dll that uses it only the way Explorer and WIC clients
// do: classes by CLSID through CoCreateInstance, and WIC finding the decoder by its patterns.
//   ShellClient FIXTURES
// Prints each failed check and a closing "N passed, M failed" line; exit code 1 on a failure.
#include <windows.h>

#include <propsys.h>
#include <shlwapi.h>
#include <shobjidl.h>
#include <thumbcache.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Ostrel.Peekora.Core/Utilities/ImagePropertyVariant.h"
#include "Ostrel.Peekora.Core/Utilities/PropertyKey.h"
#include "Tarvo.Windows/Jp2Picture.h"
#include "Tarvo/Jp2Decoder.h"

using Microsoft::WRL::ComPtr;

namespace {

// Expect updates both counters, and wmain derives the exit code from the second.
int passed = 0;
int failed = 0;

// A failed check does not stop the run, so a caller has to return or test the pointer itself
// before it uses an object that may be missing.
void Expect(bool ok, const std::string& what)
{
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAIL: %s\n", what.c_str());
    }
}

std::string Hex(HRESULT hr)
{
    char buf[16];
    // The cast matches %lX, since HRESULT is signed. Eight digits are padded with zeros, so S_OK
    // prints as 0x00000000, and ten characters with the terminator fit the 16 bytes.
    std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(hr));
    return buf;
}

// {A7F3C921-6D48-4E2B-9F5C-1B8E3D07A264}, {3F412179-...}, {2F67EACB-...}, {BB2ED6E8-...}
constexpr CLSID PropertyClsid = {0xa7f3c921, 0x6d48, 0x4e2b, {0x9f, 0x5c, 0x1b, 0x8e, 0x3d, 0x07, 0xa2, 0x64}};
constexpr CLSID ThumbnailClsid = {0x3f412179, 0x69d2, 0x41e8, {0x95, 0xb6, 0xec, 0x04, 0x76, 0x9b, 0x02, 0x4a}};
constexpr CLSID PreviewClsid = {0x2f67eacb, 0x839c, 0x4804, {0xbc, 0x7c, 0x8f, 0x85, 0x02, 0xec, 0x40, 0x77}};
constexpr CLSID DecoderClsid = {0xbb2ed6e8, 0x7b0a, 0x445f, {0x93, 0x49, 0x08, 0x4d, 0xf0, 0x77, 0x3a, 0xf7}};
// The container format that tells the checks which decoder WIC chose.
constexpr GUID Jp2Container = {0x7e65d296, 0xc4a2, 0x498c, {0x8e, 0x57, 0xd0, 0x0b, 0xc4, 0x30, 0xc4, 0x49}};

PROPERTYKEY Key(const char* name)
{
    auto key = Ostrel::Peekora::Core::Utilities::FindPropertyKey(name);
    return key ? Ostrel::Peekora::Core::Utilities::ToPropertyKey(*key) : PROPERTYKEY{};
}

// Expects four bytes per pixel in rows without padding. A failed copy is answered with an empty
// vector, which callers have to test for.
std::vector<uint8_t> Pixels(IWICBitmapSource* source, UINT& width, UINT& height)
{
    width = height = 0;
    source->GetSize(&width, &height);
    // Widening the width first keeps the product from wrapping at 32 bits for a large image.
    std::vector<uint8_t> bytes(size_t{width} * height * 4);
    if (FAILED(source->CopyPixels(nullptr, width * 4, static_cast<UINT>(bytes.size()), bytes.data())))
        bytes.clear();
    return bytes;
}

void CheckProperties(const std::filesystem::path& file)
{
    ComPtr<IPropertyStore> store;
    HRESULT hr = ::CoCreateInstance(PropertyClsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&store));
    Expect(SUCCEEDED(hr), "CoCreateInstance(property handler) " + Hex(hr));
    if (!store)
        return;
    ComPtr<IInitializeWithFile> init;
    Expect(SUCCEEDED(store.As(&init)), "property handler answers IInitializeWithFile");
    // The stream interface is merely asked for here; the handler is then initialized once, through
    // the file interface.
    ComPtr<IInitializeWithStream> initStream;
    Expect(SUCCEEDED(store.As(&initStream)), "property handler answers IInitializeWithStream");
    if (!init)
        return;
    Expect(init->Initialize(file.c_str(), STGM_READ) == S_OK, "property handler Initialize");
    PROPVARIANT v;
    // An initialized variant can be cleared even when GetValue fails and writes nothing.
    PropVariantInit(&v);
    hr = store->GetValue(Key("System.Image.HorizontalSize"), &v);
    // The type is tested before ulVal, because the value is a union and ulVal has meaning only for
    // VT_UI4.
    Expect(hr == S_OK && v.vt == VT_UI4 && v.ulVal == 640, "System.Image.HorizontalSize is 640");
    PropVariantClear(&v);
    DWORD count = 0;
    Expect(store->GetCount(&count) == S_OK && count == 6, "the property store holds 6 values, as in-process");
}

void CheckThumbnail(const std::filesystem::path& file)
{
    ComPtr<IInitializeWithStream> init;
    HRESULT hr = ::CoCreateInstance(ThumbnailClsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&init));
    Expect(SUCCEEDED(hr), "CoCreateInstance(thumbnail handler) " + Hex(hr));
    if (!init)
        return;
    ComPtr<IStream> stream;
    ::SHCreateStreamOnFileEx(file.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, 0, FALSE, nullptr, &stream);
    Expect(init->Initialize(stream.Get(), STGM_READ) == S_OK, "thumbnail handler Initialize(stream)");
    ComPtr<IThumbnailProvider> provider;
    Expect(SUCCEEDED(init.As(&provider)), "thumbnail handler answers IThumbnailProvider");
    if (!provider)
        return;
    HBITMAP bitmap = nullptr;
    WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
    Expect(provider->GetThumbnail(256, &bitmap, &alpha) == S_OK && bitmap, "GetThumbnail(256)");
    BITMAP info{};
    // The expected width is a quarter of the fixture's 640: one halving gives 320, above the 256
    // asked for, and the next gives 160. The absolute value accepts a height of either sign.
    if (bitmap && ::GetObjectW(bitmap, sizeof info, &info))
        Expect(info.bmWidth == 160 && std::abs(info.bmHeight) == 120 && info.bmBitsPixel == 32,
               "the thumbnail is 160x120 at 32 bits, as in-process");
    // The bitmap returned by GetThumbnail belongs to the caller.
    if (bitmap)
        ::DeleteObject(bitmap);
}

void CheckPreview(const std::filesystem::path& file)
{
    ComPtr<IInitializeWithFile> init;
    HRESULT hr = ::CoCreateInstance(PreviewClsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&init));
    Expect(SUCCEEDED(hr), "CoCreateInstance(preview handler) " + Hex(hr));
    if (!init)
        return;
    ComPtr<IPreviewHandler> preview;
    Expect(SUCCEEDED(init.As(&preview)), "preview handler answers IPreviewHandler");
    Expect(init->Initialize(file.c_str(), STGM_READ) == S_OK, "preview handler Initialize(file)");
    // The system's STATIC class needs no registration, and without WS_VISIBLE the host window is
    // not shown.
    HWND parent = ::CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                                    nullptr, nullptr);
    if (!preview || !parent)
        return;
    RECT rect{0, 0, 400, 300};
    Expect(preview->SetWindow(parent, &rect) == S_OK, "preview SetWindow");
    Expect(preview->DoPreview() == S_OK, "preview DoPreview");
    // GW_CHILD finds the first child of the host, which had none before the handler was given it
    // as parent.
    Expect(::GetWindow(parent, GW_CHILD) != nullptr, "the preview made its child window");
    MSG msg;
    // PeekMessageW does not wait, and the cap of 50 keeps a window that goes on producing messages
    // from holding up the run.
    for (int i = 0; i < 50 && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i)
        ::DispatchMessageW(&msg);
    Expect(preview->Unload() == S_OK, "preview Unload");
    // Both references are released before the parent window goes, so this function no longer holds
    // the handler when its host is destroyed.
    preview.Reset();
    init.Reset();
    ::DestroyWindow(parent);
}

void CheckWicDecode(IWICImagingFactory* factory, const std::filesystem::path& file)
{
    const std::string name = file.filename().string();
    ComPtr<IWICBitmapDecoder> decoder;
    // No preferred vendor is named, so WIC makes the choice, and the container format read below
    // shows which decoder it took.
    HRESULT hr = factory->CreateDecoderFromFilename(file.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                    &decoder);
    Expect(SUCCEEDED(hr), name + ": CreateDecoderFromFilename " + Hex(hr));
    if (!decoder)
        return;
    GUID container{};
    decoder->GetContainerFormat(&container);
    Expect(IsEqualGUID(container, Jp2Container), name + ": our decoder was picked");
    ComPtr<IWICBitmapFrameDecode> frame;
    Expect(decoder->GetFrame(0, &frame) == S_OK, name + ": GetFrame(0)");
    ComPtr<IWICBitmapFrameDecode> second;
    // The index is zero-based and a file offers one frame, so 1 is already out of range.
    Expect(decoder->GetFrame(1, &second) == E_INVALIDARG, name + ": GetFrame(1) is E_INVALIDARG");
    if (!frame)
        return;
    UINT w = 0;
    UINT h = 0;
    auto pixels = Pixels(frame.Get(), w, h);
    // The reference is decoded in-process from the same file and read through the same Pixels
    // helper, so a difference points to the path through the registered decoder.
    auto expected = Tarvo::Windows::Jp2Picture::ToBitmap(Tarvo::Jp2Decoder::DecodeSamples(file), true, false);
    UINT ew = 0;
    UINT eh = 0;
    auto reference = Pixels(expected.Get(), ew, eh);
    // Two failed copies would both be empty and compare equal, hence the separate test for an
    // empty result.
    Expect(w == ew && h == eh && !pixels.empty() && pixels == reference,
           name + ": CopyPixels gives the display layer's bytes");

    auto metadata = Tarvo::Jp2Decoder::ReadMetadata(file);
    double dx = 0;
    double dy = 0;
    frame->GetResolution(&dx, &dy);
    double mx = 0;
    double my = 0;
    bool hasDpi = metadata.TryGetDpi(mx, my) && mx > 0 && my > 0;
    // A file with no usable resolution must report 96 by 96. Otherwise the doubles are compared
    // exactly, because the frame should pass on the same values that TryGetDpi gives.
    Expect(hasDpi ? (dx == mx && dy == my) : (dx == 96 && dy == 96), name + ": GetResolution");

    ComPtr<IWICMetadataQueryReader> reader;
    Expect(frame->GetMetadataQueryReader(&reader) == S_OK && reader, name + ": GetMetadataQueryReader");
    // The fact queries run only for files without XMP.
    if (reader && !metadata.Xmp) {
        PROPVARIANT v;
        PropVariantInit(&v);
        // The query is written in capitals although the enumerator below lists /jp2/Width, so it
        // also checks that names match without regard to case.
        Expect(reader->GetMetadataByName(L"/JP2/WIDTH", &v) == S_OK && v.vt == VT_UI4 &&
                   v.ulVal == static_cast<ULONG>(metadata.Width),
               name + ": the flat reader's width");
        // The variant is cleared before it is used for the next query, since a value may own
        // memory that would otherwise be lost.
        PropVariantClear(&v);
        // The fact has to be absent, not zero, when the file gives no usable resolution.
        Expect(reader->GetMetadataByName(L"/jp2/HorizontalResolution", &v) ==
                   (hasDpi ? S_OK : WINCODEC_ERR_PROPERTYNOTFOUND),
               name + ": the resolution fact follows the boxes");
        PropVariantClear(&v);
        ComPtr<IEnumString> names;
        reader->GetEnumerator(&names);
        LPOLESTR first[4] = {};
        ULONG fetched = 0;
        // The order of the conditions matters: the strings are read only after the call has
        // reported that all four were fetched.
        Expect(names && names->Next(4, first, &fetched) == S_OK && fetched == 4 &&
                   std::wstring(first[0]) == L"/jp2/Width" && std::wstring(first[3]) == L"/jp2/ResolutionLevels",
               name + ": the facts start with the size");
        // The enumerator allocates the strings and the caller frees them. Going by fetched also
        // covers a call that returned fewer than four.
        for (ULONG i = 0; i < fetched; ++i)
            ::CoTaskMemFree(first[i]);
        WCHAR location[4] = {};
        UINT length = 0;
        // The length counts the terminating zero, so "/" gives 2.
        Expect(reader->GetLocation(4, location, &length) == S_OK && length == 2 && std::wstring(location) == L"/",
               name + ": GetLocation is /");
    }

    // The start value is neither of the expected answers 0 and 1, so a call that leaves it
    // unwritten fails the check.
    UINT actual = 5;
    frame->GetColorContexts(0, nullptr, &actual);
    bool hasProfile = metadata.IccProfile && !metadata.IccProfile->empty();
    Expect(actual == (hasProfile ? 1u : 0u), name + ": the count of colour contexts");
    if (hasProfile) {
        ComPtr<IWICColorContext> context;
        factory->CreateColorContext(&context);
        // The caller creates the contexts and the frame fills them in place. Comparing the pointer
        // afterwards shows that the slot was not replaced by another object.
        IWICColorContext* slots[1] = {context.Get()};
        actual = 0;
        Expect(frame->GetColorContexts(1, slots, &actual) == S_OK && actual == 1 && slots[0] == context.Get(),
               name + ": GetColorContexts fills the caller's context");
        UINT size = 0;
        WICColorContextType type{};
        context->GetType(&type);
        // Called without a buffer, this reports the size of the profile, which is then compared
        // with the size in the metadata.
        context->GetProfileBytes(0, nullptr, &size);
        Expect(type == WICColorContextProfile && size == metadata.IccProfile->size(),
               name + ": the caller's context holds the profile");
    }

    ComPtr<IWICBitmapSource> thumbnail;
    Expect(frame->GetThumbnail(&thumbnail) == S_OK && thumbnail, name + ": GetThumbnail");
    if (thumbnail) {
        UINT tw = 0;
        UINT th = 0;
        thumbnail->GetSize(&tw, &th);
        // The lower bound matters as well, since a size of 0 by 0 would otherwise count as
        // fitting.
        Expect(tw <= 256 && th <= 256 && tw > 0 && th > 0, name + ": the thumbnail fits 256");
    }
}

void CheckStreams(IWICImagingFactory* factory, const std::filesystem::path& file)
{
    ComPtr<IStream> stream;
    ::SHCreateStreamOnFileEx(file.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, 0, FALSE, nullptr, &stream);
    ComPtr<IWICBitmapDecoder> decoder;
    HRESULT hr = factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand, &decoder);
    Expect(SUCCEEDED(hr) && decoder, "CreateDecoderFromStream " + Hex(hr));
    GUID container{};
    if (decoder)
        decoder->GetContainerFormat(&container);
    Expect(IsEqualGUID(container, Jp2Container), "CreateDecoderFromStream picked our decoder");

    // A stream that does not start at the file: everything is read from where the client left it.
    std::vector<uint8_t> bytes(7, 0xEE);
    // The file's bytes go behind seven filler bytes, so its data starts at offset 7 and a decoder
    // that rewinds to 0 would not find it.
    std::FILE* in = _wfopen(file.c_str(), L"rb");
    // The character is kept in an int so that EOF stays distinct from the byte 0xFF.
    for (int c; in && (c = std::fgetc(in)) != EOF;)
        bytes.push_back(static_cast<uint8_t>(c));
    if (in)
        std::fclose(in);
    ComPtr<IStream> shifted;
    // SHCreateMemStream copies the bytes and returns a reference owned by the caller; Attach takes
    // it over without adding another.
    shifted.Attach(::SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size())));
    LARGE_INTEGER seven{};
    seven.QuadPart = 7;
    shifted->Seek(seven, STREAM_SEEK_SET, nullptr);
    ComPtr<IWICBitmapDecoder> ours;
    ::CoCreateInstance(DecoderClsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&ours));
    DWORD capability = 0;
    Expect(ours && ours->QueryCapability(shifted.Get(), &capability) == S_OK && capability == 2,
           "QueryCapability at the stream's position");
    // The stream is not positioned again after QueryCapability, so that call has to leave it at
    // offset 7 for this one to succeed.
    Expect(ours && ours->Initialize(shifted.Get(), WICDecodeMetadataCacheOnDemand) == S_OK,
           "Initialize at the stream's position");
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICMetadataQueryReader> reader;
    if (ours && ours->GetFrame(0, &frame) == S_OK)
        frame->GetMetadataQueryReader(&reader);
    PROPVARIANT v;
    PropVariantInit(&v);
    // The width of 640 is the one CheckProperties expects for the same fixture. The reader is
    // tested first because it stays null when an earlier step failed.
    Expect(reader && reader->GetMetadataByName(L"/jp2/Width", &v) == S_OK && v.ulVal == 640,
           "the metadata is read from the stream's position too");
    PropVariantClear(&v);
}

void CheckPngRefused(IWICImagingFactory* factory)
{
    // A PNG made by the system's encoder.
    ComPtr<IStream> png;
    // With no initial data the stream starts empty and grows as the encoder writes.
    png.Attach(::SHCreateMemStream(nullptr, 0));
    ComPtr<IWICBitmapEncoder> encoder;
    factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder);
    encoder->Initialize(png.Get(), WICBitmapEncoderNoCache);
    ComPtr<IWICBitmapFrameEncode> frame;
    encoder->CreateNewFrame(&frame, nullptr);
    frame->Initialize(nullptr);
    frame->SetSize(2, 2);
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    frame->SetPixelFormat(&format);
    // A row holds 2 pixels of 3 bytes, 6 in all, padded to a stride of 8; two rows make 16 bytes.
    uint8_t pixels[2 * 8] = {};
    frame->WritePixels(2, 8, sizeof pixels, pixels);
    // The frame has to be committed before the encoder, and the PNG is complete only after both.
    frame->Commit();
    encoder->Commit();
    LARGE_INTEGER zero{};
    // Writing has moved the position, and the decoder reads from where the stream stands, so it
    // must be set back to the PNG's start.
    png->Seek(zero, STREAM_SEEK_SET, nullptr);

    ComPtr<IWICBitmapDecoder> ours;
    HRESULT hr = ::CoCreateInstance(DecoderClsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&ours));
    Expect(SUCCEEDED(hr), "CoCreateInstance(WIC decoder) " + Hex(hr));
    if (!ours)
        return;
    // Starts at a value other than the expected 0, so the check proves that the call wrote its
    // answer.
    DWORD capability = 7;
    // A foreign format is not an error for the query: it succeeds and reports no capability,
    // whereas Initialize has to fail.
    Expect(ours->QueryCapability(png.Get(), &capability) == S_OK && capability == 0, "a PNG is not ours");
    hr = ours->Initialize(png.Get(), WICDecodeMetadataCacheOnDemand);
    Expect(hr == static_cast<HRESULT>(0x88982F50), "Initialize refuses a PNG with 0x88982F50, not " + Hex(hr));
    ComPtr<IWICBitmapFrameDecode> none;
    // The refused Initialize must leave the decoder without a usable state, and the output pointer
    // must stay null.
    Expect(ours->GetFrame(0, &none) == WINCODEC_ERR_NOTINITIALIZED && !none, "GetFrame then is NOTINITIALIZED");
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        std::printf("usage: ShellClient FIXTURES\n");
        // A separate code keeps wrong usage apart from the 1 of a failed check.
        return 2;
    }
    std::filesystem::path fixtures = argv[1];
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        CheckProperties(fixtures / "photo_97_ict_4bpp_srgb.jp2");
        CheckThumbnail(fixtures / "photo_97_ict_4bpp_srgb.jp2");
        CheckPreview(fixtures / "photo_97_ict_4bpp_srgb.jp2");

        // The factory lives in a block that closes before CoUninitialize; a COM pointer released
        // after that could call into a library already unloaded.
        ComPtr<IWICImagingFactory> factory;
        ::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory));
        Expect(factory != nullptr, "the imaging factory");
        if (factory) {
            int files = 0;
            for (const auto& entry : std::filesystem::directory_iterator(fixtures)) {
                auto ext = entry.path().extension().wstring();
                // The comparison is case-sensitive, so a fixture named with .JP2 would be skipped
                // and not counted.
                if (ext == L".jp2" || ext == L".j2k" || ext == L".j2c") {
                    CheckWicDecode(factory.Get(), entry.path());
                    ++files;
                }
            }
            // Without this lower bound, a folder with few images would leave most of the decoding
            // unchecked and still report success.
            Expect(files >= 40, "the fixtures are there");
            CheckStreams(factory.Get(), fixtures / "photo_97_ict_4bpp_srgb.jp2");
            CheckPngRefused(factory.Get());
        }
    }
    ::CoUninitialize();
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
