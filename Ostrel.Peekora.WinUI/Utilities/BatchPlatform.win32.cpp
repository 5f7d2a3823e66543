/*
 * Runs the batch script's handler tests against real COM handlers on Windows, and supplies the COM
 * apartment and the culture calls the interpreter needs. A test name and its argument text come in
 * at the bottom of the file, are checked there, and go to a worker through the script's STA thread
 * runner. Each worker creates a handler with the script's factory, initializes it before asking
 * for the interface under test, and writes an image, a text report or both. Failed COM calls
 * mostly become exceptions carrying the step's name, so a worker stops at the first one, and local
 * owner objects release windows, bitmaps and handlers on the way out.
 */
#include "Ostrel.Peekora.WinUI/Utilities/BatchPlatform.h"

#include <windows.h>

#include <objbase.h>
#include <propsys.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <thumbcache.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Peekora.Core/Handlers/BasePreviewHandler.h"
#include "Ostrel.Peekora.Core/PreviewRefreshSignal.h"
#include "Ostrel.Peekora.Core/Utilities/PropertyKey.h"
#include "Ostrel.Peekora.WinUI/Utilities/BatchScript.h"
#include "Ostrel.Peekora.WinUI/Utilities/WindowUtilities.h"

namespace Ostrel::Peekora::WinUI::Utilities {

// S_FALSE, given when the thread already has this kind of apartment, counts as success and must be
// balanced like S_OK. A thread already in another apartment model makes the call fail, and the
// flag then stays false.
StaApartment::StaApartment() : initialized_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}

StaApartment::~StaApartment()
{
    // Uninitializing after a failed initialization would drop a reference that belongs to someone
    // else on this thread. The object must be destroyed on the thread that built it, since the
    // count is kept per thread.
    if (initialized_)
        CoUninitialize();
}

void CulturePlatform::ApplyToThread(const std::string& name)
{
    // Widening character by character is enough for locale names, which are ASCII, such as
    // "de-DE".
    std::wstring wide(name.begin(), name.end());
    LCID lcid = LocaleNameToLCID(wide.c_str(), 0);
    // Zero is how the lookup reports failure, so the throw comes before either thread setting has
    // been touched.
    if (lcid == 0)
        throw std::invalid_argument("Culture is not supported. (Parameter 'name') " + name +
                                    " is an invalid culture identifier.");
    // The first call sets the locale for formatting, the second the language used to pick
    // resources. Both touch the calling thread only, so other threads keep what they had.
    SetThreadLocale(lcid);
    SetThreadUILanguage(LANGIDFROMLCID(lcid));
}

std::string CulturePlatform::UserCulture()
{
    // The constant counts the terminator, so the longest locale name still ends in a null that
    // stops the loop below.
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) == 0)
        return {};
    std::string narrow;
    for (const wchar_t* c = name; *c; ++c)
        narrow += static_cast<char>(*c);
    return narrow;
}

// The handler tests: each creates a handler through the script's factory, initializes it the way
// the shell would and writes what came out to the files the script names.
namespace {

using Microsoft::WRL::ComPtr;

std::wstring Wide(const std::string& text) { return Diagnostics::Text::Utf8ToWide(text); }

// A null pointer gives empty text, so string values in a PROPVARIANT can be passed in unchecked.
std::string Narrow(const wchar_t* text) { return text ? Diagnostics::Text::WideToUtf8(text) : std::string(); }

// Only failing codes throw; S_FALSE and other success codes pass. The text in `what` opens the
// message, so it should name the step: "Preview failed: " and then the result's text.
void Check(HRESULT hr, const char* what)
{
    if (FAILED(hr))
        throw std::runtime_error(std::string(what) + " failed: " + BatchScript::HResultText(hr));
}

// Gives lowercase hex without braces. The first two bytes of Data4 form the fourth group and the
// other six the last, so the text is 36 characters and fits the buffer with its terminator.
std::string GuidText(const GUID& g)
{
    char text[40];
    std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                  g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

// to_chars ignores the locale, so a culture set by the script can't change a report: 0.5 stays
// "0.5" and never becomes "0,5". Floating-point values get the shortest text that reads back to
// the same number.
template <class T> std::string Invariant(T value)
{
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::string();
}

void WriteLines(const std::filesystem::path& file, const std::vector<std::string>& lines)
{
    // The whole text is built first and written in binary mode; text mode would turn each "\r\n"
    // into "\r\r\n". An empty list leaves an empty file.
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Flushing before the test brings out errors that buffering would otherwise hold back until
    // the destructor, where they'd be lost. A file that couldn't be opened ends up here too.
    if (!out.flush())
        throw std::runtime_error("could not write " + file.string());
}

// Attach takes over the reference the factory returns without adding one, so the factory must hand
// out an owned reference. Because it comes as void*, it must be the IUnknown pointer itself: the
// cast can't adjust a pointer to some other interface. Callers check beforehand that the factory
// is set.
ComPtr<IUnknown> Create(const std::function<void*()>& factory)
{
    ComPtr<IUnknown> handler;
    handler.Attach(static_cast<IUnknown*>(factory()));
    if (!handler)
        throw std::runtime_error("the handler factory gave no handler");
    return handler;
}

// Follows one of the two ways the shell hands a file to a handler: as a shell item or as a path,
// chosen by the script's flag. There is no fallback from one to the other, so a handler that lacks
// the chosen interface fails the test.
void InitializeHandler(BatchScript& script, IUnknown* handler, const std::string& path)
{
    HRESULT hr;
    if (script.InitializeWithItem) {
        wchar_t full[MAX_PATH * 4] = {};
        auto wide = Wide(path);
        // The parsing name must be absolute, so a relative path is first resolved against the
        // current directory.
        if (GetFullPathNameW(wide.c_str(), static_cast<DWORD>(std::size(full)), full, nullptr) == 0)
            throw std::runtime_error("Could not find file '" + path + "'.");
        ComPtr<IShellItem> item;
        // A file that doesn't exist already fails here, because the item is looked up when it is
        // created. The message shows the full path, which tells the reader where a relative one
        // led.
        if (FAILED(SHCreateItemFromParsingName(full, nullptr, IID_PPV_ARGS(&item))))
            throw std::runtime_error("Could not find file '" + Narrow(full) + "'.");
        ComPtr<IInitializeWithItem> init;
        hr = handler->QueryInterface(IID_PPV_ARGS(&init));
        if (SUCCEEDED(hr))
            hr = init->Initialize(item.Get(), STGM_READ);
    } else {
        ComPtr<IInitializeWithFile> init;
        hr = handler->QueryInterface(IID_PPV_ARGS(&init));
        if (SUCCEEDED(hr))
            hr = init->Initialize(Wide(path).c_str(), STGM_READ);
    }
    // Covers both branches: `hr` holds either the failed query for the interface or the result of
    // the handler's own Initialize, so the two are reported alike.
    Check(hr, "Initialize");
}

// Needs COM initialized on the calling thread, which is why the workers run on the script's STA
// thread. Each call makes a new factory.
ComPtr<IWICImagingFactory> Wic()
{
    ComPtr<IWICImagingFactory> factory;
    Check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory)),
          "WIC");
    return factory;
}

// The encoder follows the extension; one that no encoder claims fails the test.
void SaveImage(IWICBitmapSource* source, const std::filesystem::path& file)
{
    // The match ignores case, so ".JPG" picks the JPEG encoder. An unknown or absent extension
    // leaves `format` null and throws before a file is created.
    static const std::pair<const wchar_t*, const GUID*> formats[] = {
        {L".png", &GUID_ContainerFormatPng},  {L".bmp", &GUID_ContainerFormatBmp},
        {L".jpg", &GUID_ContainerFormatJpeg}, {L".jpeg", &GUID_ContainerFormatJpeg},
        {L".tif", &GUID_ContainerFormatTiff}, {L".tiff", &GUID_ContainerFormatTiff},
        {L".gif", &GUID_ContainerFormatGif},
    };
    auto extension = file.extension().wstring();
    const GUID* format = nullptr;
    for (auto [name, guid] : formats)
        if (_wcsicmp(name, extension.c_str()) == 0)
            format = guid;
    if (!format)
        throw std::runtime_error("no image encoder for '" + file.extension().string() + "'");
    auto wic = Wic();
    ComPtr<IWICStream> stream;
    Check(wic->CreateStream(&stream), "SaveImage");
    Check(stream->InitializeFromFilename(file.c_str(), GENERIC_WRITE), "SaveImage");
    ComPtr<IWICBitmapEncoder> encoder;
    Check(wic->CreateEncoder(*format, nullptr, &encoder), "SaveImage");
    Check(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache), "SaveImage");
    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IPropertyBag2> options;
    Check(encoder->CreateNewFrame(&frame, &options), "SaveImage");
    Check(frame->Initialize(options.Get()), "SaveImage");
    UINT width = 0, height = 0;
    Check(source->GetSize(&width, &height), "SaveImage");
    Check(frame->SetSize(width, height), "SaveImage");
    // SetPixelFormat works both ways: the source's format goes in and the nearest one the encoder
    // can store comes back in the same variable. A 32-bit image with alpha saved as JPEG, for
    // example, comes back as a format without alpha.
    WICPixelFormatGUID pixel;
    Check(source->GetPixelFormat(&pixel), "SaveImage");
    Check(frame->SetPixelFormat(&pixel), "SaveImage");
    ComPtr<IWICBitmapSource> written = source;
    WICPixelFormatGUID wanted;
    // The source is asked again because `pixel` may have been overwritten by now. Conversion
    // happens only when the two differ, so a format the encoder accepts is written unchanged.
    Check(source->GetPixelFormat(&wanted), "SaveImage");
    if (!IsEqualGUID(pixel, wanted)) {
        ComPtr<IWICBitmapSource> converted;
        Check(WICConvertBitmapSource(pixel, source, &converted), "SaveImage");
        written = converted;
    }
    Check(frame->WriteSource(written.Get(), nullptr), "SaveImage");
    // The frame has to be committed before the encoder, which then finishes the container; without
    // both the file is incomplete.
    Check(frame->Commit(), "SaveImage");
    Check(encoder->Commit(), "SaveImage");
}

// Names the types that VariantText has no text for. The mask strips the vector flag before the
// lookup and the prefix brings it back, so a vector of CLSIDs reads "VT_VECTOR|VT_CLSID". Types
// outside the table show their full number, flag included: VT_CY is "VT_6", and a vector of them
// is 4096 + 6, "VT_4102".
std::string VariantTypeName(VARTYPE type)
{
    static const std::pair<VARTYPE, const char*> names[] = {
        {VT_EMPTY, "VT_EMPTY"}, {VT_NULL, "VT_NULL"},   {VT_BLOB, "VT_BLOB"},         {VT_UNKNOWN, "VT_UNKNOWN"},
        {VT_CLSID, "VT_CLSID"}, {VT_STREAM, "VT_STREAM"}, {VT_CF, "VT_CF"},
    };
    for (auto [t, name] : names)
        if (t == (type & VT_TYPEMASK))
            return (type & VT_VECTOR) ? std::string("VT_VECTOR|") + name : std::string(name);
    return "VT_" + std::to_string(type);
}

// The time is UTC and stays so, hence the "Z"; parts of a second are dropped. A zero FILETIME
// gives "1601-01-01T00:00:00Z", and a value outside the convertible range gives empty text.
std::string FileTimeText(const FILETIME& time)
{
    SYSTEMTIME utc{};
    if (!FileTimeToSystemTime(&time, &utc))
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", utc.wYear, utc.wMonth, utc.wDay, utc.wHour,
                  utc.wMinute, utc.wSecond);
    return text;
}

// The text of a value; empty optional when it has none to give.
std::optional<std::string> VariantText(const PROPVARIANT& v)
{
    // Works on any of the counted arrays, as they share the member names cElems and pElems. Three
    // numbers give "1, 2, 3"; a vector with no elements gives empty text, which still counts as a
    // value.
    auto join = [](const auto& items, auto text) {
        std::string joined;
        for (ULONG i = 0; i < items.cElems; ++i)
            joined += (i ? ", " : "") + text(items.pElems[i]);
        return joined;
    };
    switch (v.vt) {
    case VT_LPWSTR: return Narrow(v.pwszVal);
    case VT_BSTR: return Narrow(v.bstrVal);
    // These bytes are copied as they are, while the wide strings above are converted to UTF-8.
    case VT_LPSTR: return v.pszVal ? std::string(v.pszVal) : std::string();
    case VT_BOOL: return v.boolVal ? "True" : "False";
    case VT_I1: return Invariant(static_cast<int>(v.cVal));
    case VT_UI1: return Invariant(static_cast<unsigned>(v.bVal));
    case VT_I2: return Invariant(v.iVal);
    case VT_UI2: return Invariant(v.uiVal);
    case VT_I4: case VT_INT: return Invariant(v.lVal);
    case VT_UI4: case VT_UINT: return Invariant(v.ulVal);
    case VT_I8: return Invariant(v.hVal.QuadPart);
    case VT_UI8: return Invariant(v.uhVal.QuadPart);
    case VT_R4: return Invariant(v.fltVal);
    case VT_R8: return Invariant(v.dblVal);
    case VT_FILETIME: return FileTimeText(v.filetime);
    case VT_CLSID: return v.puuid ? GuidText(*v.puuid) : std::string();
    case VT_VECTOR | VT_LPWSTR: return join(v.calpwstr, [](LPWSTR s) { return Narrow(s); });
    case VT_VECTOR | VT_LPSTR: return join(v.calpstr, [](LPSTR s) { return std::string(s ? s : ""); });
    case VT_VECTOR | VT_UI1: return join(v.caub, [](UCHAR n) { return Invariant(static_cast<unsigned>(n)); });
    case VT_VECTOR | VT_UI2: return join(v.caui, [](USHORT n) { return Invariant(n); });
    case VT_VECTOR | VT_UI4: return join(v.caul, [](ULONG n) { return Invariant(n); });
    case VT_VECTOR | VT_I4: return join(v.cal, [](LONG n) { return Invariant(n); });
    case VT_VECTOR | VT_R8: return join(v.cadbl, [](double n) { return Invariant(n); });
    // No value here means the type isn't handled, which differs from an empty string; callers put
    // the type's name in its place.
    default: return std::nullopt;
    }
}

// The canonical name from the product's table: the property system's lookup is a stub under Wine.
std::string PropertyName(const PROPERTYKEY& key)
{
    // Both halves of the key must match, the format GUID byte for byte and then the property
    // number, and the first match wins. A key outside the table is shown as its GUID, a space and
    // the number, so the report still identifies it.
    for (size_t i = 0; i < Core::Utilities::PropertyKeyTableSize; ++i) {
        const auto& entry = Core::Utilities::PropertyKeyTable[i];
        if (std::memcmp(&entry.Key.FormatId, &key.fmtid, sizeof(GUID)) == 0 && entry.Key.PropertyId == key.pid)
            return entry.CanonicalName;
    }
    return GuidText(key.fmtid) + " " + std::to_string(key.pid);
}

// Consumes the value: the text is copied and the type read before PropVariantClear frees what the
// variant holds. Callers must not clear it or use its contents afterwards.
std::string DescribeVariant(PROPVARIANT& value)
{
    auto text = VariantText(value);
    std::string result = text ? BatchScript::TruncateValue(*text) : VariantTypeName(value.vt);
    PropVariantClear(&value);
    return result;
}

// Takes a fresh decoder through the calls in a fixed order and returns the report lines; the first
// frame is also saved as `image`. Nothing here writes the report, so a failure partway throws away
// the lines gathered so far, though the image may already exist.
std::vector<std::string> DescribeDecoder(IWICBitmapDecoder* decoder, const std::string& input,
                                         const std::string& image)
{
    const char* what = "DescribeDecoder";
    auto wic = Wic();
    ComPtr<IStream> stream;
    Check(SHCreateStreamOnFileEx(Wide(input).c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, FILE_ATTRIBUTE_NORMAL,
                                 FALSE, nullptr, &stream),
          what);
    std::vector<std::string> lines;
    DWORD capability = 0;
    Check(decoder->QueryCapability(stream.Get(), &capability), what);
    lines.push_back("capability = " + std::to_string(capability));
    LARGE_INTEGER start{};
    // The capability query gets the same stream and may leave it at another position, so it is
    // rewound before the decoder is initialized from it.
    Check(stream->Seek(start, STREAM_SEEK_SET, nullptr), what);
    Check(decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand), what);
    GUID container{};
    Check(decoder->GetContainerFormat(&container), what);
    lines.push_back("container = " + GuidText(container));
    ComPtr<IWICBitmapFrameDecode> frame;
    Check(decoder->GetFrame(0, &frame), what);
    UINT width = 0, height = 0;
    double dpiX = 0, dpiY = 0;
    Check(frame->GetSize(&width, &height), what);
    Check(frame->GetResolution(&dpiX, &dpiY), what);
    lines.push_back("size = " + std::to_string(width) + " x " + std::to_string(height) + ", " + Invariant(dpiX) +
                    " x " + Invariant(dpiY) + " dpi");
    // Saving makes the decoder deliver its pixels, which the size and resolution calls alone don't
    // require.
    SaveImage(frame.Get(), image);
    UINT contexts = 0;
    // A count of zero with a null array asks only how many contexts there are.
    Check(frame->GetColorContexts(0, nullptr, &contexts), what);
    lines.push_back("color contexts = " + std::to_string(contexts));
    ComPtr<IWICBitmapSource> thumbnail;
    // A frame that can't give a thumbnail ends the test here, while absent metadata below only
    // shortens the report. `width` and `height` are reused, so the frame's size must be in the
    // report by this point.
    Check(frame->GetThumbnail(&thumbnail), what);
    Check(thumbnail->GetSize(&width, &height), what);
    lines.push_back("thumbnail = " + std::to_string(width) + " x " + std::to_string(height));
    ComPtr<IWICMetadataQueryReader> reader;
    if (SUCCEEDED(frame->GetMetadataQueryReader(&reader)) && reader) {
        GUID format{};
        Check(reader->GetContainerFormat(&format), what);
        lines.push_back("metadata container = " + GuidText(format));
        ComPtr<IEnumString> names;
        if (SUCCEEDED(reader->GetEnumerator(&names)) && names) {
            LPOLESTR name = nullptr;
            ULONG fetched = 0;
            // Bounded: a hostile enumeration must not keep the test going for ever.
            for (int i = 0; i < 10000 && names->Next(1, &name, &fetched) == S_OK && fetched == 1; ++i) {
                PROPVARIANT value;
                PropVariantInit(&value);
                // A value that can't be read shows "?" and the loop goes on, so one bad item
                // doesn't hide the others. DescribeVariant frees the value.
                std::string text = SUCCEEDED(reader->GetMetadataByName(name, &value)) ? DescribeVariant(value) : "?";
                lines.push_back("  " + Narrow(name) + " = " + text);
                // The enumerator allocates each name with the COM allocator and leaves it to the
                // caller, so it is freed on every pass, after its last use.
                CoTaskMemFree(name);
            }
        }
        // These queries run even when enumeration isn't available, and a failure shows the
        // result's text instead of "?". Two of them, "/xmp/xmp:CreatorTool" and
        // "/ifd/{ushort=305}", are the ones WicEncode writes, so its texts can be seen coming
        // back.
        for (const wchar_t* probe : {L"/xmp", L"/xmp/dc:title", L"/xmp/xmp:CreatorTool", L"/xmp/xmp:CreateDate",
                                     L"/ifd/exif", L"/ifd/{ushort=305}"}) {
            PROPVARIANT value;
            PropVariantInit(&value);
            HRESULT hr = reader->GetMetadataByName(probe, &value);
            lines.push_back("  probe " + Narrow(probe) + " = " +
                            (SUCCEEDED(hr) ? DescribeVariant(value) : BatchScript::HResultText(hr)));
        }
    }
    return lines;
}

// The parts are the input, the image to save and the report, in that order; the dispatcher has
// made sure there are three. The report is written last, so it appears only if the whole
// description succeeded.
void DescribeWic(BatchScript& script, const std::vector<std::string>& parts)
{
    auto unknown = Create(script.WicDecoderFactory);
    ComPtr<IWICBitmapDecoder> decoder;
    Check(unknown.As(&decoder), "DescribeDecoder");
    WriteLines(parts[2], DescribeDecoder(decoder.Get(), parts[0], parts[1]));
}

std::string PixelFormatName(IWICImagingFactory* wic, const WICPixelFormatGUID& format)
{
    ComPtr<IWICComponentInfo> info;
    UINT length = 0;
    // The first call asks only for the length, the second fills the buffer. Passing c_str() to
    // Narrow ends the text at the first null, so a terminator counted in the length stays out of
    // the name. Every failure gives empty text, which doesn't stop the encode test.
    if (FAILED(wic->CreateComponentInfo(format, &info)) || FAILED(info->GetFriendlyName(0, nullptr, &length)) ||
        length == 0)
        return {};
    std::wstring name(length, L'\0');
    if (FAILED(info->GetFriendlyName(length, name.data(), &length)))
        return {};
    return Narrow(name.c_str());
}

void SetMetadata(IWICMetadataQueryWriter* writer, const wchar_t* name, const wchar_t* text)
{
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_LPWSTR;
    // The variant only borrows the text, so it must not be cleared: PropVariantClear would try to
    // free a string literal. The cast is needed because the field isn't const, not because the
    // text gets changed.
    value.pwszVal = const_cast<wchar_t*>(text);
    Check(writer->SetMetadataByName(name, &value), "WicEncode");
}

// Makes a round trip: a decoder that WIC picks reads parts[0], the script's encoder writes
// parts[1], and the script's decoder reads that file back for the report in parts[2].
void WicEncode(BatchScript& script, const std::vector<std::string>& parts)
{
    const char* what = "WicEncode";
    auto wic = Wic();
    ComPtr<IWICBitmapDecoder> sourceDecoder;
    Check(wic->CreateDecoderFromFilename(Wide(parts[0]).c_str(), nullptr, GENERIC_READ,
                                         WICDecodeMetadataCacheOnDemand, &sourceDecoder),
          what);
    ComPtr<IWICBitmapFrameDecode> source;
    Check(sourceDecoder->GetFrame(0, &source), what);
    std::vector<std::string> lines;
    {
        // The block ends the life of the stream and the encoder. The output file has to be closed
        // before its size is taken and before the decoder opens it.
        ComPtr<IWICStream> stream;
        Check(wic->CreateStream(&stream), what);
        Check(stream->InitializeFromFilename(Wide(parts[1]).c_str(), GENERIC_WRITE), what);
        auto unknown = Create(script.WicEncoderFactory);
        ComPtr<IWICBitmapEncoder> encoder;
        Check(unknown.As(&encoder), what);
        Check(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache), what);
        ComPtr<IWICBitmapFrameEncode> frame;
        ComPtr<IPropertyBag2> options;
        Check(encoder->CreateNewFrame(&frame, &options), what);
        Check(frame->Initialize(options.Get()), what);
        UINT width = 0, height = 0;
        Check(source->GetSize(&width, &height), what);
        Check(frame->SetSize(width, height), what);
        WICPixelFormatGUID sourceFormat{}, frameFormat{};
        Check(source->GetPixelFormat(&sourceFormat), what);
        // `frameFormat` starts as the source's format and may be replaced by the frame's choice,
        // so the original is kept apart and the report can show both.
        frameFormat = sourceFormat;
        Check(frame->SetPixelFormat(&frameFormat), what);
        lines.push_back("source = " + std::to_string(width) + " x " + std::to_string(height) + " " +
                        PixelFormatName(wic.Get(), sourceFormat) + ", frame takes " +
                        PixelFormatName(wic.Get(), frameFormat));
        ComPtr<IWICMetadataQueryWriter> writer;
        Check(frame->GetMetadataQueryWriter(&writer), what);
        // Metadata must be set before the frame is committed.
        SetMetadata(writer.Get(), L"/xmp/xmp:CreatorTool", L"Ostrel batch test");
        SetMetadata(writer.Get(), L"/ifd/{ushort=305}", L"Ostrel batch software");
        // The source goes in as it is, even if the frame named another format; unlike SaveImage,
        // this path does no conversion of its own.
        Check(frame->WriteSource(source.Get(), nullptr), what);
        Check(frame->Commit(), what);
        Check(encoder->Commit(), what);
    }
    lines.push_back("written = " + std::to_string(std::filesystem::file_size(parts[1])) + " bytes");
    auto unknown = Create(script.WicDecoderFactory);
    ComPtr<IWICBitmapDecoder> decoder;
    Check(unknown.As(&decoder), what);
    // The decoded frame goes beside the encoded file under the same stem: "out.abc" gives
    // "out.png".
    auto frameImage = std::filesystem::path(parts[1]).replace_extension(".png").string();
    for (auto& line : DescribeDecoder(decoder.Get(), parts[1], frameImage))
        lines.push_back(std::move(line));
    WriteLines(parts[2], lines);
}

// Runs the window's messages for the time; the preview thread owns its window.
void PumpMessages(int milliseconds)
{
    // Zero or less returns at once, without even handling messages already queued.
    if (milliseconds <= 0)
        return;
    auto start = GetTickCount64();
    // The clock is read only between full drains of the queue, so the time is a minimum: a slow
    // message or the last sleep can carry it a little over.
    while (GetTickCount64() - start < static_cast<ULONGLONG>(milliseconds)) {
        MSG message;
        bool any = false;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            any = true;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Sleeping only when the queue was empty keeps the wait from using a whole core without
        // delaying messages that are ready.
        if (!any)
            Sleep(15);
    }
}

LPARAM Point(int x, int y) { return static_cast<LPARAM>(BatchScript::MakePoint(x, y)); }

// Lets the script's step runner act on one live preview: it shows, reloads, scrolls and captures
// the handler in a given window. It borrows the script, the handler and the window, so all three
// must outlive it. Its creator must call Unload when done, because there is no destructor that
// does it.
class PreviewTarget final : public IPreviewStepTarget {
  public:
    PreviewTarget(BatchScript& script, IUnknown* handler, HWND window, int width, int height)
        : script_(script), handler_(handler), window_(window), width_(width), height_(height)
    {
        Check(handler->QueryInterface(IID_PPV_ARGS(&preview_)), "Preview");
        // Null when the handler isn't built on the product's base class. Zoom steps then change
        // nothing, the reported zoom is 1, and input goes to the host window.
        base_ = dynamic_cast<Core::Handlers::BasePreviewHandler*>(preview_.Get());
    }

    void Show(const char* what)
    {
        RECT rect{0, 0, width_, height_};
        // The handler must know its parent window and area before DoPreview can draw into them.
        Check(preview_->SetWindow(window_, &rect), what);
        Check(preview_->DoPreview(), what);
    }
    void Unload() { preview_->Unload(); }

    void Pump(int milliseconds) override { PumpMessages(milliseconds); }
    int64_t TickCount() override { return static_cast<int64_t>(GetTickCount64()); }
    std::optional<bool> IsReady() override
    {
        // No value means the script has no way to tell, which the step runner can distinguish from
        // a plain "not ready".
        if (!script_.PreviewReady)
            return std::nullopt;
        return script_.PreviewReady(handler_);
    }
    void Capture(const std::filesystem::path& file) override
    {
        WindowUtilities::Capture(reinterpret_cast<uintptr_t>(window_), file, false);
    }
    void Load(const std::filesystem::path& file) override
    {
        // The same handler object is reused, so the old file is unloaded before the new one is
        // given to it.
        preview_->Unload();
        InitializeHandler(script_, handler_, file.string());
        Show("RunPreviewSteps");
    }
    void WriteScroll(const std::filesystem::path& file) override
    {
        HWND child = Child();
        // With no base class and no scrolling the line reads "zoom 1 scroll 0,0".
        std::string text = "zoom " + Invariant(base_ ? base_->Scale() : 1.0f) + " scroll " +
                           std::to_string(GetScrollPos(child, SB_HORZ)) + "," +
                           std::to_string(GetScrollPos(child, SB_VERT));
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    }
    // True means that the step's name is known here, not that it had an effect: a missing or
    // unreadable value is skipped and still gives true. False leaves the name to the caller.
    bool RunPaneStep(const std::string& name, const std::optional<std::string>& value) override
    {
        if (name == "zoom") {
            if (auto scale = value ? BatchScript::ParseReal(*value) : std::nullopt; scale && *scale > 0 && base_)
                base_->SetScale(static_cast<float>(*scale));
            return true;
        }
        if (name == "drag") {
            if (auto delta = BatchScript::SplitPoint(value))
                Drag(Child(), width_ / 2, height_ / 2, delta->first, delta->second);
            return true;
        }
        if (name == "click") {
            if (auto at = BatchScript::SplitPoint(value)) {
                // Posted messages wait in the queue, so the click takes effect once messages are
                // pumped. The button is no longer held on release, hence the 0.
                PostMessageW(Child(), WM_LBUTTONDOWN, MK_LBUTTON, Point(at->first, at->second));
                PostMessageW(Child(), WM_LBUTTONUP, 0, Point(at->first, at->second));
            }
            return true;
        }
        if (name == "refresh") {
            // The signal carries no handler or value, so it isn't aimed at this preview in
            // particular.
            Core::PreviewRefreshSignal::Signal();
            return true;
        }
        return false;
    }
    bool PreviewStep(const std::string& step) override
    {
        return script_.PreviewStep && script_.PreviewStep(handler_, step);
    }

  private:
    // Input and scroll positions belong to the handler's own window when it has one. It is looked
    // up on each call, so a window replaced by a reload isn't used by mistake.
    HWND Child() const { return base_ && base_->PreviewWindow() ? base_->PreviewWindow() : window_; }
    static void Drag(HWND window, int x, int y, int dx, int dy)
    {
        // The first point is the press, the last the release, and those between are moves; five
        // points give moves at 1, 2 and 3. Each message is handled before the next is sent, and
        // the short pumps let the window scroll and repaint between moves.
        auto points = BatchScript::DragPoints(x, y, dx, dy);
        SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, Point(points.front().first, points.front().second));
        for (size_t i = 1; i + 1 < points.size(); ++i) {
            SendMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, Point(points[i].first, points[i].second));
            PumpMessages(20);
        }
        SendMessageW(window, WM_LBUTTONUP, 0, Point(points.back().first, points.back().second));
    }

    BatchScript& script_;
    IUnknown* handler_;
    ComPtr<IPreviewHandler> preview_;
    Core::Handlers::BasePreviewHandler* base_ = nullptr;
    HWND window_;
    int width_, height_;
};

void Thumbnail(BatchScript& script, const std::vector<std::string>& parts, int size)
{
    auto handler = Create(script.ThumbnailHandlerFactory);
    InitializeHandler(script, handler.Get(), parts[0]);
    ComPtr<IThumbnailProvider> provider;
    Check(handler.As(&provider), "Thumbnail");
    HBITMAP bitmap = nullptr;
    WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
    // A negative size is raised to 0 first, because the cast to unsigned would make it huge.
    Check(provider->GetThumbnail(static_cast<UINT>(std::max(size, 0)), &bitmap, &alpha), "Thumbnail");
    // The provider hands the bitmap over to its caller. This owner deletes it even when wrapping
    // or saving throws.
    struct Owner {
        HBITMAP bitmap;
        ~Owner() { DeleteObject(bitmap); }
    } owner{bitmap};
    ComPtr<IWICBitmap> image;
    Check(Wic()->CreateBitmapFromHBITMAP(bitmap, nullptr, WICBitmapUsePremultipliedAlpha, &image), "Thumbnail");
    SaveImage(image.Get(), parts[1]);
}

void Properties(BatchScript& script, const std::vector<std::string>& parts)
{
    auto handler = Create(script.PropertyHandlerFactory);
    InitializeHandler(script, handler.Get(), parts[0]);
    ComPtr<IPropertyStore> store;
    Check(handler.As(&store), "Properties");
    DWORD count = 0;
    Check(store->GetCount(&count), "Properties");
    std::vector<std::string> lines;
    for (DWORD i = 0; i < count; ++i) {
        PROPERTYKEY key{};
        Check(store->GetAt(i, &key), "Properties");
        PROPVARIANT value;
        PropVariantInit(&value);
        Check(store->GetValue(key, &value), "Properties");
        // The text must be taken before the value is cleared. Unlike the decoder report, this one
        // keeps long values whole.
        auto text = VariantText(value).value_or(VariantTypeName(value.vt));
        Check(PropVariantClear(&value), "Clear");
        lines.push_back(PropertyName(key) + " = " + text);
    }
    WriteLines(parts[1], lines);
}

void Preview(BatchScript& script, const std::vector<std::string>& parts, int width, int height,
             const std::vector<std::string>& steps)
{
    // STATIC is a system class, so nothing needs registering. The window belongs to this thread,
    // which is why the steps have to pump its messages.
    HWND window = CreateWindowExW(0, L"STATIC", L"preview", WS_POPUP | WS_VISIBLE, 100, 100, width, height, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window)
        return;
    // Locals are destroyed in reverse order: the preview is unloaded, the target and handler are
    // released, and only then does the window go. Keep this declaration ahead of the handler, or
    // the handler would outlive its parent window.
    struct Owner {
        HWND window;
        ~Owner() { DestroyWindow(window); }
    } owner{window};
    auto handler = Create(script.PreviewHandlerFactory);
    InitializeHandler(script, handler.Get(), parts[0]);
    PreviewTarget target(script, handler.Get(), window, width, height);
    // Declared before the first Show, so a preview that fails halfway through starting is unloaded
    // as well.
    struct Unloader {
        PreviewTarget& target;
        ~Unloader() { target.Unload(); }
    } unloader{target};
    target.Show("Preview");
    script.RunPreviewSteps(target, steps);
    // Taken after the last step, so the picture shows the state the steps led to.
    target.Capture(parts[1]);
}

} // namespace

// Picks the worker by name and checks everything it relies on, since the workers index the parts
// without looking. A name outside the five does nothing.
void RunPlatformHandlerTest(BatchScript& script, const std::string& name, const std::optional<std::string>& argument)
{
    auto parts = BatchScript::SplitArguments(argument);
    // Missing hooks, too few parts and unreadable numbers do nothing.
    if (name == "thumbnail") {
        if (!script.ThumbnailHandlerFactory || parts.size() < 3)
            return;
        auto size = BatchScript::ParseInteger(parts[2]);
        if (!size)
            return;
        // The parts and numbers are copied into the callback for use on the other thread, while
        // the script is taken by reference and must stay alive until the work ends.
        script.RunOnStaThread([&script, parts, size = *size] { Thumbnail(script, parts, size); },
                              BatchScript::HandlerTimeoutMs);
    } else if (name == "properties") {
        if (!script.PropertyHandlerFactory || parts.size() < 2)
            return;
        script.RunOnStaThread([&script, parts] { Properties(script, parts); }, BatchScript::HandlerTimeoutMs);
    } else if (name == "wic") {
        if (!script.WicDecoderFactory || parts.size() < 3)
            return;
        script.RunOnStaThread([&script, parts] { DescribeWic(script, parts); }, BatchScript::HandlerTimeoutMs);
    } else if (name == "wicencode") {
        // Both factories are needed, because the encoded file is read back with the script's
        // decoder.
        if (!script.WicEncoderFactory || !script.WicDecoderFactory || parts.size() < 3)
            return;
        script.RunOnStaThread([&script, parts] { WicEncode(script, parts); }, BatchScript::HandlerTimeoutMs);
    } else if (name == "preview") {
        if (!script.PreviewHandlerFactory || parts.size() < 4)
            return;
        auto width = BatchScript::ParseInteger(parts[2]), height = BatchScript::ParseInteger(parts[3]);
        if (!width || !height)
            return;
        // The steps are an optional fifth part. The time limit comes from them instead of the
        // fixed one the other tests use, as the steps run inside the same call.
        auto steps = BatchScript::SplitSteps(parts.size() > 4 ? std::optional(parts[4]) : std::nullopt);
        script.RunOnStaThread([&script, parts, width = *width, height = *height,
                               steps] { Preview(script, parts, width, height, steps); },
                              BatchScript::PreviewTimeout(steps));
    }
}

} // namespace Ostrel::Peekora::WinUI::Utilities
