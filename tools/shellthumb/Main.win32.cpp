// Development tool (Windows build, run under Wine): asks Tarvo.Shell.dll for a file's thumbnail
// the way Explorer does, through its class object, and writes it as a PNG.
//   shellthumb DLL INPUT OUTPUT.png [SIZE]
#include <windows.h>

#include <shlwapi.h>
#include <thumbcache.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cstdio>
#include <string>

using Microsoft::WRL::ComPtr;

namespace {

// The class requested from the DLL's class object function; a DLL that does not serve it fails at
// the first step of the chain.
constexpr CLSID ThumbnailClsid = {0x3f412179, 0x69d2, 0x41e8, {0x95, 0xb6, 0xec, 0x04, 0x76, 0x9b, 0x02, 0x4a}};

// Returns the exit code for a failure, so that a caller can report and leave in one statement.
int Fail(const char* what, HRESULT hr)
{
    std::fprintf(stderr, "%s failed: 0x%08lX\n", what, static_cast<unsigned long>(hr));
    return 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: shellthumb DLL INPUT OUTPUT.png [SIZE]\n");
        return 2;
    }
    // Without the argument the thumbnail is requested at 256 pixels. _wtoi gives 0 for text that
    // is not a number.
    UINT size = argc > 4 ? static_cast<UINT>(_wtoi(argv[4])) : 256;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HMODULE dll = LoadLibraryW(argv[1]);
    if (!dll)
        return Fail("LoadLibrary", HRESULT_FROM_WIN32(GetLastError()));
    using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    // Calling the export directly means the DLL need not be registered.
    auto get = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
    if (!get)
        return Fail("DllGetClassObject", E_NOINTERFACE);
    int code = 0;
    {
        // The inner block releases these interfaces before CoUninitialize.
        ComPtr<IClassFactory> factory;
        ComPtr<IInitializeWithStream> init;
        ComPtr<IStream> stream;
        ComPtr<IThumbnailProvider> provider;
        HBITMAP bitmap = nullptr;
        WTS_ALPHATYPE alpha{};
        // hr carries the first failure through the chain: each later step is skipped and the code
        // is reported once at the end.
        HRESULT hr = get(ThumbnailClsid, IID_PPV_ARGS(&factory));
        if (SUCCEEDED(hr))
            hr = factory->CreateInstance(nullptr, IID_PPV_ARGS(&init));
        if (SUCCEEDED(hr))
            hr = SHCreateStreamOnFileEx(argv[2], STGM_READ | STGM_SHARE_DENY_WRITE, 0, FALSE, nullptr, &stream);
        // The handler gets its input here and must have it before GetThumbnail. The provider is
        // another interface of the same object, so it sees this stream.
        if (SUCCEEDED(hr))
            hr = init->Initialize(stream.Get(), STGM_READ);
        if (SUCCEEDED(hr))
            hr = init.As(&provider);
        if (SUCCEEDED(hr))
            hr = provider->GetThumbnail(size, &bitmap, &alpha);
        ComPtr<IWICImagingFactory> wic;
        ComPtr<IWICBitmap> source;
        ComPtr<IWICStream> file;
        ComPtr<IWICBitmapEncoder> encoder;
        ComPtr<IWICBitmapFrameEncode> frame;
        if (SUCCEEDED(hr))
            hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wic));
        // Takes the bitmap's colours as already multiplied by alpha.
        if (SUCCEEDED(hr))
            hr = wic->CreateBitmapFromHBITMAP(bitmap, nullptr, WICBitmapUsePremultipliedAlpha, &source);
        if (SUCCEEDED(hr))
            hr = wic->CreateStream(&file);
        if (SUCCEEDED(hr))
            hr = file->InitializeFromFilename(argv[3], GENERIC_WRITE);
        if (SUCCEEDED(hr))
            hr = wic->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder);
        if (SUCCEEDED(hr))
            hr = encoder->Initialize(file.Get(), WICBitmapEncoderNoCache);
        if (SUCCEEDED(hr))
            hr = encoder->CreateNewFrame(&frame, nullptr);
        if (SUCCEEDED(hr))
            hr = frame->Initialize(nullptr);
        // No size was set on the frame and no rectangle is given, so the frame takes the size of
        // the whole source.
        if (SUCCEEDED(hr))
            hr = frame->WriteSource(source.Get(), nullptr);
        // The frame has to be committed before the encoder, whose commit completes the PNG.
        if (SUCCEEDED(hr))
            hr = frame->Commit();
        if (SUCCEEDED(hr))
            hr = encoder->Commit();
        // GetThumbnail hands the bitmap to the caller. It is deleted here even when a later step
        // failed.
        if (bitmap)
            DeleteObject(bitmap);
        if (FAILED(hr))
            code = Fail("Writing the thumbnail", hr);
    }
    CoUninitialize();
    return code;
}
