/*
 * Fills the token facts from Win32 calls, converting their UTF-16 text to UTF-8. A fact whose call
 * fails keeps the value it had.
 */
#include "Ostrel.Peekora.WinUI/Pages/ExportTokenEnvironment.h"

#include <windows.h>

#include <ctime>

#include "Ostrel.Diagnostics/TextUtilities.h"

namespace Ostrel::Peekora::WinUI::Pages::TokenPlatform {

namespace {
using Ostrel::Diagnostics::Text::Utf8ToWide;
using Ostrel::Diagnostics::Text::WideToUtf8;

std::string LocaleText(const std::wstring& culture, LCTYPE type)
{
    wchar_t text[256] = L"";
    // The call returns the length written, or 0 on failure, for instance for an unknown culture;
    // that name is then empty.
    return GetLocaleInfoEx(culture.c_str(), type, text, 256) > 0 ? WideToUtf8(text) : std::string();
}
} // namespace

void ReadUser(ExportTokenEnvironment& facts)
{
    wchar_t text[256] = L"";
    DWORD size = 256;
    if (GetComputerNameW(text, &size))
        facts.Machine = WideToUtf8(text);
    // GetComputerNameW has overwritten size with the length of the name, so the full capacity must
    // be set again.
    size = 256;
    if (GetUserNameW(text, &size))
        facts.User = WideToUtf8(text);
    // 0 means missing or empty. A value too long for the buffer returns the size it needs, 256 or
    // more, and leaves no usable text.
    if (DWORD length = GetEnvironmentVariableW(L"USERDOMAIN", text, 256); length > 0 && length < 256)
        facts.UserDomain = WideToUtf8(text);
}

CultureNames NamesOf(const std::string& culture)
{
    const auto wide = Utf8ToWide(culture);
    return {LocaleText(wide, LOCALE_SISO639LANGNAME), LocaleText(wide, LOCALE_SISO639LANGNAME2),
            LocaleText(wide, LOCALE_SENGLISHDISPLAYNAME), LocaleText(wide, LOCALE_SNATIVEDISPLAYNAME)};
}

LocalDateTime ToLocal(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    // The Microsoft form takes the result first and returns 0 on success.
    if (localtime_s(&local, &seconds) != 0)
        return {};
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

} // namespace Ostrel::Peekora::WinUI::Pages::TokenPlatform
