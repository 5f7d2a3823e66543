/*
 * Exercises the Windows-only helpers against the real system: DPI and point conversion, locked
 * access to image pixels, menu and file dialog wrappers, and the table of property keys. Tests
 * that use COM declare a Com first, so it is destroyed last, and release their interfaces by hand
 * before that. Where a result depends on the system, as with dark mode or the file dialog, the
 * check accepts more than one outcome.
 */
#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/Utilities/ImageProperties.h"
#include "Ostrel.Peekora.Core/Utilities/TextExtensions.h"
#include "Ostrel.Peekora.Core/Utilities/WindowsExtensions.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Ostrel::Peekora::Core;
using namespace Ostrel::Peekora::Core::Utilities;

namespace {
struct Com {
    Com() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~Com() { CoUninitialize(); }
};

// COM must already be initialized on this thread. The caller owns the returned reference and must
// release it; a failed creation leaves null.
IWICImagingFactory* Factory()
{
    IWICImagingFactory* f = nullptr;
    CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&f));
    return f;
}
} // namespace

TEST(WindowsExtensionsTests, DipsAndPoints)
{
    HWND window = CreateWindowExW(0, L"STATIC", L"dpi", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
    // Wine answers 96 DPI (or, without GetDpiForWindow, nothing): the pixels come back unchanged.
    EXPECT_EQ(Extensions::PixelsToDips(window, 150), 150);
    DestroyWindow(window);
    EXPECT_EQ(Extensions::PixelsToDips(static_cast<HWND>(nullptr), 150), 150); // DPI 0 never divides
    // Each half is a signed 16-bit number: the low word 0x0005 gives x = 5 and the high word
    // 0xFFFF gives y = -1. Points left of or above the primary monitor need that sign.
    POINT p = Extensions::ToPOINT(static_cast<LPARAM>(0xFFFF0005));
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, -1);
}

TEST(WindowsExtensionsTests, WithPixelsLocksTheBitmapOrACopy)
{
    Com com;
    IWICImagingFactory* factory = Factory();
    ASSERT_TRUE(factory);
    // Two rows of two pixels, four bytes each, so a row takes 8 bytes and the last pixel starts at
    // byte 12 with the value 10.
    BYTE pixels[2 * 2 * 4] = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};
    IWICBitmap* bitmap = nullptr;
    ASSERT_HRESULT_SUCCEEDED(
        factory->CreateBitmapFromMemory(2, 2, GUID_WICPixelFormat32bppBGRA, 8, sizeof pixels, pixels, &bitmap));
    auto firstByte = [](IWICBitmapLock* lock) {
        UINT size = 0;
        BYTE* data = nullptr;
        EXPECT_HRESULT_SUCCEEDED(lock->GetDataPointer(&size, &data));
        // Reads the start of the last pixel, which lies in the second row. A buffer under 16 bytes
        // gives 0, which matches no expected value.
        return size >= 16 ? data[12] : 0;
    };
    EXPECT_EQ(Extensions::WithPixelsResult(bitmap, firstByte), 10);

    IWICBitmapScaler* scaler = nullptr; // a source that is no bitmap: read through a copy
    ASSERT_HRESULT_SUCCEEDED(factory->CreateBitmapScaler(&scaler));
    // Scaling 2x2 to 2x2 with nearest neighbour changes no pixel, so the copy must yield the same
    // 10.
    ASSERT_HRESULT_SUCCEEDED(scaler->Initialize(bitmap, 2, 2, WICBitmapInterpolationModeNearestNeighbor));
    int calls = 0;
    Extensions::WithPixels(scaler, [&](IWICBitmapLock* lock) {
        ++calls;
        EXPECT_EQ(firstByte(lock), 10);
    });
    EXPECT_EQ(calls, 1);

    // Returns the parameter name carried by the exception, or "none" if nothing was thrown. Other
    // exception types pass through and fail the test.
    auto param = [](auto&& call) {
        try {
            call();
        } catch (const ArgumentNullException& e) {
            return e.ParamName;
        }
        return std::string("none");
    };
    EXPECT_EQ(param([&] { Extensions::WithPixels(nullptr, [](IWICBitmapLock*) {}); }), "bitmap");
    EXPECT_EQ(param([&] { Extensions::WithPixels(bitmap, {}); }), "read");
    // All three must go before com leaves scope and calls CoUninitialize.
    scaler->Release();
    bitmap->Release();
    factory->Release();
}

TEST(WindowsExtensionsTests, MenusDialogsThemeAndSizes)
{
    Com com;
    HMENU menu = CreatePopupMenu();
    // The text is UTF-8. The literal is split because the final e is a hex digit and would
    // otherwise be read as part of the \x9F escape.
    EXPECT_TRUE(Extensions::AppendMenu(menu, MF_STRING, 7,
                                       std::string_view("Gr\xC3\xBC\xC3\x9F"
                                                        "e")));
    EXPECT_TRUE(Extensions::AppendMenu(menu, MF_SEPARATOR, 0, std::nullopt));
    wchar_t text[16] = {};
    GetMenuStringW(menu, 7, text, 16, MF_BYCOMMAND);
    EXPECT_STREQ(text, L"Gr\u00FC\u00DFe");
    EXPECT_EQ(GetMenuItemCount(menu), 2);
    DestroyMenu(menu);
    EXPECT_FALSE(Extensions::AppendMenu(nullptr, MF_STRING, 1, std::string_view("x")));

    EXPECT_THROW(FileDialogExtensions::SetDefaultExt(nullptr, ".png"), ArgumentNullException);
    IFileDialog* dialog = nullptr;
    // Without a file dialog on the system these checks are skipped; a blank extension must be
    // accepted without an exception.
    if (SUCCEEDED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)))) {
        EXPECT_NO_THROW(FileDialogExtensions::SetDefaultExt(dialog, ".png"));
        EXPECT_NO_THROW(FileDialogExtensions::SetDefaultExt(dialog, "  "));
        dialog->Release();
    }

    // Wine reports an old Windows version and has no UI settings class: unknown.
    auto dark = ColorExtensions::IsDarkMode();
    if (dark)
        SUCCEED() << "dark mode: " << *dark;
    std::string size = TextExtensions::FormatByteSize(1536);
    // Only the unit is checked, so the digits and the decimal separator may vary.
    EXPECT_NE(size.find("KB"), std::string::npos) << size;
}

TEST(WindowsExtensionsTests, PropertyKeysWithoutThePropertySystem)
{
    PropertyKey key;
    ASSERT_TRUE(Utilities::ImageProperties::TryGetKey("System.Photo.DateTaken", key));
    EXPECT_EQ(key.ToString(), "{14B81DA1-0135-4D31-96D9-6CBFC9671A99} 36867");
    ASSERT_TRUE(Utilities::ImageProperties::TryGetKey("System.Title", key));
    PROPERTYKEY title{};
    // Copying the bytes relies on PropertyKey having the layout of PROPERTYKEY: the GUID first,
    // then the 32-bit id.
    std::memcpy(&title, &key, sizeof title);
    EXPECT_TRUE(IsEqualGUID(title.fmtid, FMTID_SummaryInformation));
    EXPECT_EQ(title.pid, 2u);
}
