/*
 * Fills the token facts from POSIX calls and a fixed table of cultures. UserDomain is not touched
 * here and keeps its empty default.
 */
#include "Ostrel.Peekora.WinUI/Pages/ExportTokenEnvironment.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <ctime>

#include "Ostrel.Peekora.WinUI/TextRules.h"

namespace Ostrel::Peekora::WinUI::Pages::TokenPlatform {

void ReadUser(ExportTokenEnvironment& facts)
{
    char host[256] = "";
    // One byte is held back because gethostname may cut a long name without ending it; the zeroed
    // last byte then ends the string.
    if (gethostname(host, sizeof host - 1) == 0)
        facts.Machine = host;
    // The environment variable wins even when it is set but empty. The password database is asked
    // when the variable is missing, and without an entry there User stays as it was.
    if (const char* user = std::getenv("USER"))
        facts.User = user;
    else if (const passwd* entry = getpwuid(getuid()))
        facts.User = entry->pw_name;
}

CultureNames NamesOf(const std::string& culture)
{
    // The offered cultures; there is no culture database here.
    static const std::array<std::pair<const char*, CultureNames>, 9> names = {{
        {"en-US", {"en", "eng", "English (United States)", "English (United States)"}},
        {"de", {"de", "deu", "German", "Deutsch"}},
        {"fr", {"fr", "fra", "French", "français"}},
        {"es", {"es", "spa", "Spanish", "español"}},
        {"it", {"it", "ita", "Italian", "italiano"}},
        {"nl", {"nl", "nld", "Dutch", "Nederlands"}},
        {"pt-BR", {"pt", "por", "Portuguese (Brazil)", "português (Brasil)"}},
        {"ja", {"ja", "jpn", "Japanese", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"}},
        {"zh-Hans", {"zh", "zho", "Chinese (Simplified)", "\xE4\xB8\xAD\xE6\x96\x87(\xE7\xAE\x80\xE4\xBD\x93)"}},
    }};
    // Whole names are compared, with no fallback to a parent language: "DE" finds "de", but
    // "de-AT" finds nothing and gives four empty names.
    for (const auto& [name, entry] : names)
        if (TextRules::EqualsIgnoreAsciiCase(name, culture))
            return entry;
    return {};
}

LocalDateTime ToLocal(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    if (!localtime_r(&seconds, &local))
        return {};
    // tm counts years from 1900 and months from 0, so 124 and 2 become 2024 and 3.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

} // namespace Ostrel::Peekora::WinUI::Pages::TokenPlatform
