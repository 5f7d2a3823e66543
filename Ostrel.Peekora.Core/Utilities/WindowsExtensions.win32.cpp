/*
 * Wraps Windows calls for DPI, message points, bitmap pixels, menus, UI settings, file dialogs and
 * byte sizes. Functions that some systems lack are looked up at run time, and their absence leads
 * to a fallback or an empty answer. WithPixels and SetDefaultExt turn failed calls into
 * HResultError through Check, while the noexcept functions report failure in their result. COM
 * pointers obtained here sit in a Releaser, so early returns and exceptions still release them.
 */
#include "Ostrel.Peekora.Core/Utilities/WindowsExtensions.h"

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/Utilities/TextExtensions.h"

#include <inspectable.h>
#include <shlwapi.h>

#include <string>

namespace Ostrel::Peekora::Core::Utilities {

namespace {

using Ostrel::Diagnostics::Text::Utf8ToWide;
using Ostrel::Diagnostics::Text::WideToUtf8;

// FAILED looks at the sign bit only, so success codes other than S_OK, such as S_FALSE, pass.
void Check(HRESULT hr, const char* operation)
{
    if (FAILED(hr))
        throw Ostrel::Diagnostics::HResultError(static_cast<int32_t>(hr), operation);
}

// Owns one COM reference, filled in through &p as an out parameter. Do not copy it: both copies
// would release the same reference.
template <class T> struct Releaser {
    T* p = nullptr;
    ~Releaser()
    {
        if (p)
            p->Release();
    }
};

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);

// Windows.UI.ViewManagement.IUISettings3, declared here: mingw has no C++ projection of it.
struct WinRtColor {
    BYTE A, R, G, B;
};
// Calls go by vtable slot, so the base interface and the order of these methods are a binary
// contract and must not change.
MIDL_INTERFACE("03021BE4-5254-4781-8194-5168F7D06D7B")
IUISettings3 : public IInspectable
{
    virtual HRESULT STDMETHODCALLTYPE GetColorValue(int desiredColor, WinRtColor* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ColorValuesChanged(void* handler, INT64* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ColorValuesChanged(INT64 token) = 0;
};
// Must equal the identifier in the declaration above; this copy is the one passed to
// QueryInterface.
constexpr IID IID_IUISettings3Local = {0x03021BE4, 0x5254, 0x4781, {0x81, 0x94, 0x51, 0x68, 0xF7, 0xD0, 0x6D, 0x7B}};
constexpr int UIColorTypeForeground = 9;

// Asks RtlGetVersion because GetVersionEx answers according to the application's manifest. If the
// function is missing or fails, the answer is false.
bool IsWindows10OrLater()
{
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto rtlGetVersion =
        ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
              : nullptr;
    if (!rtlGetVersion)
        return false;
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
    if (rtlGetVersion(&v) != 0)
        return false;
    // A major version of 6 answers false and 11 true. At 10.0 the build decides: 10239 fails and
    // 10240 passes.
    if (v.dwMajorVersion != 10)
        return v.dwMajorVersion > 10;
    return v.dwMinorVersion > 0 || v.dwBuildNumber >= 10240;
}

} // namespace

int32_t Extensions::PixelsToDips(HWND window, int32_t pixels) noexcept
{
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    // A null window or a missing function leaves 0, the mark for an unknown DPI, to the overload
    // that does the arithmetic.
    UINT dpi = getDpiForWindow && window ? getDpiForWindow(window) : 0;
    return PixelsToDips(pixels, dpi);
}

POINT Extensions::ToPOINT(LPARAM value) noexcept
{
    PointValue p = ToPoint(static_cast<int64_t>(value));
    return POINT{p.x, p.y};
}

void Extensions::WithPixels(IWICBitmapSource* bitmap, const std::function<void(IWICBitmapLock*)>& read)
{
    if (!bitmap)
        throw ArgumentNullException("bitmap");
    if (!read)
        throw ArgumentNullException("read");
    Releaser<IWICBitmap> target;
    // A source that already is an IWICBitmap is locked directly, with no copy. Otherwise
    // WICBitmapCacheOnLoad decodes the pixels into memory at once; creating the factory needs COM
    // initialized on this thread.
    if (FAILED(bitmap->QueryInterface(IID_IWICBitmap, reinterpret_cast<void**>(&target.p))) || !target.p) {
        Releaser<IWICImagingFactory> factory;
        Check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                               reinterpret_cast<void**>(&factory.p)),
              "CoCreateInstance(WICImagingFactory)");
        Check(factory.p->CreateBitmapFromSource(bitmap, WICBitmapCacheOnLoad, &target.p),
              "IWICImagingFactory::CreateBitmapFromSource");
    }
    UINT width = 0, height = 0;
    Check(target.p->GetSize(&width, &height), "IWICBitmap::GetSize");
    WICRect whole{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    // Declared after target so that it is destroyed first: the lock goes before the bitmap, also
    // when `read` throws. The pointer given to `read` is released on return, so a callee that
    // keeps it must add a reference.
    Releaser<IWICBitmapLock> lock;
    Check(target.p->Lock(&whole, WICBitmapLockRead, &lock.p), "IWICBitmap::Lock");
    read(lock.p);
}

bool Extensions::AppendMenu(HMENU menu, UINT flags, UINT_PTR id, const std::optional<std::string_view>& text) noexcept
{
    // The conversion can throw, and an exception leaving a noexcept function would end the
    // process.
    try {
        std::wstring copy = text ? Utf8ToWide(*text) : std::wstring();
        // No text passes a null pointer, whereas an empty text passes a pointer to an empty
        // string.
        return AppendMenuW(menu, flags, id, text ? copy.c_str() : nullptr) != FALSE;
    } catch (...) {
        return false;
    }
}

std::optional<SystemColor> ColorExtensions::GetForegroundColor() noexcept
{
    // The Windows Runtime is bound at run time: systems (and Wine) without it answer none.
    using CreateStringFn = HRESULT(WINAPI*)(const wchar_t*, UINT32, HSTRING*);
    using DeleteStringFn = HRESULT(WINAPI*)(HSTRING);
    using ActivateFn = HRESULT(WINAPI*)(HSTRING, IInspectable**);
    // Searches only the system directory, so a library of the same name beside the program is not
    // picked up. The handle is kept for the life of the process.
    static HMODULE combase = LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!combase)
        return std::nullopt;
    auto createString =
        reinterpret_cast<CreateStringFn>(reinterpret_cast<void*>(GetProcAddress(combase, "WindowsCreateString")));
    auto deleteString =
        reinterpret_cast<DeleteStringFn>(reinterpret_cast<void*>(GetProcAddress(combase, "WindowsDeleteString")));
    auto activate =
        reinterpret_cast<ActivateFn>(reinterpret_cast<void*>(GetProcAddress(combase, "RoActivateInstance")));
    if (!createString || !deleteString || !activate)
        return std::nullopt;
    static const wchar_t className[] = L"Windows.UI.ViewManagement.UISettings";
    HSTRING name = nullptr;
    if (FAILED(createString(className, static_cast<UINT32>(wcslen(className)), &name)))
        return std::nullopt;
    Releaser<IInspectable> instance;
    HRESULT hr = activate(name, &instance.p);
    // The string is needed only for the activation; freeing it before the result is tested covers
    // both outcomes.
    deleteString(name);
    if (FAILED(hr) || !instance.p)
        return std::nullopt;
    // Systems whose settings object lacks this interface answer none here.
    Releaser<IUISettings3> settings;
    if (FAILED(instance.p->QueryInterface(IID_IUISettings3Local, reinterpret_cast<void**>(&settings.p))) || !settings.p)
        return std::nullopt;
    WinRtColor c{};
    if (FAILED(settings.p->GetColorValue(UIColorTypeForeground, &c)))
        return std::nullopt;
    return SystemColor{c.A, c.R, c.G, c.B};
}

std::optional<bool> ColorExtensions::IsDarkMode() noexcept
{
    if (!IsWindows10OrLater())
        return std::nullopt;
    auto foreground = GetForegroundColor();
    if (!foreground)
        return std::nullopt;
    return IsColorLight(*foreground);
}

void FileDialogExtensions::SetDefaultExt(IFileDialog* dlg, std::string_view extension)
{
    if (!dlg)
        throw ArgumentNullException("dlg");
    // Blank means empty or made only of spaces and the characters from tab to carriage return.
    // Past this test the view holds at least one character, which front() below relies on.
    bool blank = true;
    for (char c : extension)
        if (!(c == ' ' || (c >= '\t' && c <= '\r')))
            blank = false;
    if (blank)
        return;
    // ".txt" becomes "txt" and "..x" becomes ".x".
    if (extension.front() == '.')
        extension.remove_prefix(1);
    Check(dlg->SetDefaultExtension(Utf8ToWide(extension).c_str()), "IFileDialog::SetDefaultExtension");
}

// Uses the shell's wording with its units, and the plain decimal number if the shell call fails or
// leaves the buffer empty.
std::string TextExtensions::FormatByteSize(int64_t count)
{
    wchar_t buffer[128] = {};
    if (StrFormatByteSizeW(count, buffer, 128) && buffer[0])
        return WideToUtf8(buffer);
    return std::to_string(count);
}

} // namespace Ostrel::Peekora::Core::Utilities
