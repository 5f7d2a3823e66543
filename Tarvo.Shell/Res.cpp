/*
 * Looks up interface texts in a table compiled into the program. GetString walks from the
 * requested culture through its parents until a row is found, takes the neutral row if none is,
 * and then picks one column by key. The shorter forms and the resolver use the same path with the
 * current culture, which is asked for again on each call, so nothing is cached here.
 */
#include "Tarvo.Shell/Res.h"

#include <array>

#include "Ostrel.Diagnostics/TextUtilities.h"

namespace Tarvo::Shell {
namespace {

struct CultureTexts {
    std::string_view Culture; // empty for the neutral texts
    std::string_view AllFiles;
    std::string_view AllPictureFiles;
    std::string_view OpenApp;
    std::string_view Zoom;
};

// The neutral row must stay first, since GetString falls back to Table[0] by position. A literal
// is split after a hex escape when the next letter is itself a hex digit, as before "ffnen";
// otherwise the escape would swallow that letter.
constexpr std::array<CultureTexts, 9> Table{{
    {"", "All Files", "All Picture Files.", "Open Quarnel...", "Zoom..."},
    {"de", "Alle Dateien", "Alle Bilddateien.",
     "Quarnel \xC3\xB6"
     "ffnen...",
     "Zoom..."},
    {"es", "Todos los archivos", "Todos los archivos de imagen.", "Abrir Quarnel...", "Zoom..."},
    {"fr", "Tous les fichiers", "Tous les fichiers image.", "Ouvrir Quarnel...", "Zoom..."},
    {"it", "Tutti i file", "Tutti i file di immagine.", "Apri Quarnel...", "Zoom..."},
    {"ja", "\xE3\x81\x99\xE3\x81\xB9\xE3\x81\xA6\xE3\x81\xAE\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB",
     "\xE3\x81\x99\xE3\x81\xB9\xE3\x81\xA6\xE3\x81\xAE\xE7\x94\xBB\xE5\x83\x8F\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4"
     "\xE3\x83\xAB\xE3\x80\x82",
     "Quarnel \xE3\x82\x92\xE9\x96\x8B\xE3\x81\x8F...", "\xE3\x82\xBA\xE3\x83\xBC\xE3\x83\xA0..."},
    {"nl", "Alle bestanden", "Alle afbeeldingsbestanden.", "Quarnel openen...", "Zoomen..."},
    {"pt-BR", "Todos os arquivos", "Todos os arquivos de imagem.", "Abrir o Quarnel...", "Zoom..."},
    {"zh-Hans", "\xE6\x89\x80\xE6\x9C\x89\xE6\x96\x87\xE4\xBB\xB6",
     "\xE6\x89\x80\xE6\x9C\x89\xE5\x9B\xBE\xE7\x89\x87\xE6\x96\x87\xE4\xBB\xB6\xE3\x80\x82",
     "\xE6\x89\x93\xE5\xBC\x80 Quarnel...", "\xE7\xBC\xA9\xE6\x94\xBE..."},
}};

using Ostrel::Diagnostics::Text::EqualsIgnoreAsciiCase;

// The neutral row is skipped so that an empty name gives null, which means that no culture
// matched.
const CultureTexts* Find(std::string_view culture)
{
    for (const auto& row : Table)
        if (!row.Culture.empty() && EqualsIgnoreAsciiCase(row.Culture, culture))
            return &row;
    return nullptr;
}

// Chinese names the script or the region: the simplified-script regions share "zh-Hans".
std::string_view ParentOf(std::string_view culture)
{
    // The table must keep its "zh-Hans" row: without it the walk would go from "zh-Hans" to "zh"
    // and back without end.
    if (EqualsIgnoreAsciiCase(culture, "zh-CN") || EqualsIgnoreAsciiCase(culture, "zh-SG") || EqualsIgnoreAsciiCase(culture, "zh"))
        return "zh-Hans";
    // Cuts one part at a time: "pt-PT" becomes "pt", then an empty name, which ends the walk at
    // the neutral text because only "pt-BR" has a row.
    auto dash = culture.rfind('-');
    return dash == std::string_view::npos ? std::string_view() : culture.substr(0, dash);
}

// Keys are compared exactly, including case, unlike culture names.
std::optional<std::string_view> Pick(const CultureTexts& row, std::string_view key)
{
    if (key == "AllFiles")
        return row.AllFiles;
    if (key == "AllPictureFiles")
        return row.AllPictureFiles;
    if (key == "OpenApp")
        return row.OpenApp;
    if (key == "Zoom")
        return row.Zoom;
    return std::nullopt;
}

} // namespace

std::optional<std::string> Res::GetString(std::string_view key, std::string_view culture)
{
    const CultureTexts* row = nullptr;
    for (std::string_view name = culture; !name.empty() && row == nullptr; name = ParentOf(name))
        row = Find(name);
    auto text = Pick(row ? *row : Table[0], key);
    if (!text)
        return std::nullopt;
    return std::string(*text);
}

std::optional<std::string> Res::GetString(std::string_view key)
{
    return GetString(key, CurrentCultureName());
}

Ostrel::Peekora::Core::Localization::ResolverCallback Res::ResourceManager()
{
    // The culture is worked out when the resolver is called, not when it is installed.
    return [](const std::string& key) { return GetString(key); };
}

std::string Res::OpenApp()
{
    // The unchecked dereference relies on Pick knowing this key; a key renamed there must be
    // renamed here too.
    return *GetString("OpenApp");
}

std::string Res::Zoom()
{
    return *GetString("Zoom");
}

std::string Res::CurrentCultureName()
{
    auto culture = Ostrel::Peekora::Core::Localization::DefaultUICulture();
    return culture ? culture->Name : SystemCultureName();
}

} // namespace Tarvo::Shell
