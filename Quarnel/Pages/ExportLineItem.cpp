/*
 * Models one size row of the export list and derives its output path from the page's folder,
 * pattern and format. Values that depend on the form are read from the page on each call, so
 * Refresh must announce the paths after the form changes. FilePath has the nested Validator try
 * the pattern with a random marker as the size, then formats it with the row's real values. The
 * property tables list the tokens offered to the formatter in each case.
 */
#include "Quarnel/Pages/ExportLineItem.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <fmt/format.h>
#include <random>
#include <stdexcept>

#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Peekora.Core/IOUtilities.h"

namespace Quarnel {

using Ostrel::Peekora::Core::IOUtilities;
using Ostrel::Peekora::Core::PathFromUtf8;
using Ostrel::Peekora::Core::Utilities::FormatProperty;
using Ostrel::Peekora::Core::Utilities::FormatProvider;
using Ostrel::Peekora::Core::Utilities::StringFormatter;
namespace Text = Ostrel::Diagnostics::Text;

namespace {

// Missing and whitespace-only text both become none, so callers need a single test.
std::optional<std::string> TrimmedOrNone(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    std::string t = Text::Trim(*text);
    if (t.empty())
        return std::nullopt;
    return t;
}

bool IsBlank(std::optional<std::string_view> text)
{
    return !text || Text::Trim(*text).empty();
}

std::string Lower(std::string_view s)
{
    std::string out(s);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // UTF-8 bytes can be in a plain char.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Whether the pattern names a token whose value depends on the pattern itself.
bool NamesPathToken(std::string_view pattern)
{
    size_t i = 0;
    // A second '{' restarts the scan there, so "{{filepath}" is still caught. Names are trimmed
    // and lowercased first, which also catches "{ FilePath }". An unclosed brace ends the search.
    while ((i = pattern.find('{', i)) != std::string_view::npos) {
        size_t j = i + 1;
        while (j < pattern.size() && pattern[j] != '{' && pattern[j] != '}')
            ++j;
        if (j < pattern.size() && pattern[j] == '}') {
            std::string name = Lower(Text::Trim(pattern.substr(i + 1, j - i - 1)));
            if (name == "filepath" || name == "compactedfilepath")
                return true;
        }
        i = j;
    }
    return false;
}

std::tm LocalTime(std::chrono::system_clock::time_point when)
{
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
#ifdef _WIN32
    // The Windows function takes the result first, the POSIX one last; both fill the local struct
    // instead of a shared static buffer.
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    return tm;
}

} // namespace

// One instance serves the whole process and is handed out by mutable reference, so a change to it
// reaches every line.
ExportTokenFacts& ExportTokenFacts::Current()
{
    static ExportTokenFacts facts;
    return facts;
}

// Unchanged values and values above 16384 are dropped without a notification; 0 is accepted. The
// size is stored before the notifications and the page's save, so that both see the new value.
void ExportLineItem::SetSize(uint32_t value)
{
    if (value == size_ || value > 16384)
        return;
    size_ = value;
    OnPropertyChanged("Size");
    Refresh();
    if (page_)
        page_->SerializeExportLines();
}

// Zero-based position in the page's order, found by object identity, so lines of equal size keep
// distinct indexes. A line without a page or not in its list gets -1.
int64_t ExportLineItem::Index() const
{
    if (!page_)
        return -1;
    const auto& lines = page_->ExportLines();
    auto it = std::find(lines.begin(), lines.end(), this);
    return it == lines.end() ? -1 : static_cast<int64_t>(it - lines.begin());
}

int64_t ExportLineItem::Count() const
{
    return page_ ? static_cast<int64_t>(page_->ExportLines().size()) : 0;
}

namespace {

// The smallest or largest size among the page's lines; "" without lines.
template <class Pick> std::string SizeAmongLines(const IExportLineOwner* page, Pick pick)
{
    // An empty list must leave here, because the iterator returned for an empty range cannot be
    // dereferenced.
    if (!page || page->ExportLines().empty())
        return {};
    const auto& lines = page->ExportLines();
    return std::to_string(
        (*pick(lines.begin(), lines.end(), [](auto* a, auto* b) { return a->Size() < b->Size(); }))->Size());
}

} // namespace

std::string ExportLineItem::MinSize() const
{
    // The lambda is needed because an overloaded template such as std::min_element cannot be
    // passed by name alone.
    return SizeAmongLines(page_, [](auto... a) { return std::min_element(a...); });
}

std::string ExportLineItem::MaxSize() const
{
    return SizeAmongLines(page_, [](auto... a) { return std::max_element(a...); });
}

std::string ExportLineItem::Format() const
{
    auto format = page_ ? page_->CurrentFormatNames() : std::nullopt;
    return format ? format->first : std::string();
}

std::string ExportLineItem::Ext() const
{
    auto format = page_ ? page_->CurrentFormatNames() : std::nullopt;
    return format ? format->second : std::string();
}

std::string ExportLineItem::Date() const
{
    std::tm tm = LocalTime(ExportTokenFacts::Current().Now());
    // tm_year counts from 1900 and tm_mon from 0.
    return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string ExportLineItem::Time() const
{
    std::tm tm = LocalTime(ExportTokenFacts::Current().Now());
    // Hyphens separate the parts because a colon is not allowed in a Windows file name.
    return fmt::format("{:02}-{:02}-{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string ExportLineItem::Name() const
{
    auto name = page_ ? page_->DocumentParsingName() : std::nullopt;
    if (!name)
        return {};
    // A shell parsing name uses backslashes whatever the build.
    std::string_view file(*name);
    if (size_t slash = file.find_last_of("\\/"); slash != std::string_view::npos)
        file.remove_prefix(slash + 1);
    size_t dot = file.rfind('.');
    // Only the last extension goes: "scan.tar.jp2" gives "scan.tar". A leading dot is no
    // extension, so ".jp2" stays whole.
    return std::string(dot == std::string_view::npos || dot == 0 ? file : file.substr(0, dot));
}

// An empty result means that some ingredient is missing or refused. With folder "D:\Out", pattern
// "{name}_{size}", document "cat.jp2", size 512 and extension ".png" it gives
// "D:\Out\cat_512.png".
std::string ExportLineItem::FilePath() const
{
    if (!page_)
        return {};
    auto folder = TrimmedOrNone(page_->FolderText());
    if (!folder)
        return {};
    auto pattern = TrimmedOrNone(page_->PatternText());
    // A blank pattern fails here, which permits the dereference below. With several lines the size
    // must appear, or they could all name the same file.
    if (!Validator::IsValidFormat(pattern ? std::optional<std::string_view>(*pattern) : std::nullopt,
                                  page_->ExportLines().size() > 1))
        return {};
    FormatProvider culture = FormatProvider::Current();
    auto formatted = StringFormatter::FormatWith(std::optional<std::string_view>(*pattern), this, &culture);
    if (!formatted)
        return {};
    auto format = page_->CurrentFormatNames();
    if (!format)
        return {};
    // The validator's table holds just Size, so the text that the other tokens bring in has not
    // been checked as a file name yet.
    auto name = IOUtilities::NameToValidFileName(*formatted, U'\u2666');
    // No dot is added, so the format's second name must bring its own.
    std::string file = name.value_or("") + format->second;
    std::string result = *folder;
    if (result.back() != '\\' && result.back() != '/')
        result += '\\';
    return result + file;
}

std::string ExportLineItem::CompactedFilePath() const
{
    std::string path = FilePath();
    if (path.empty())
        return {};
    double width = page_ ? page_->ActualWidth() : 0;
    // Allows one character per ten units of width: 640 gives 64, and a width below 10 is raised to
    // 1. A width that is zero or not finite falls back to 256.
    int n = std::isfinite(width) && width > 0 ? static_cast<int>(width / 10) : 256;
    return IOUtilities::PathCompact(PathFromUtf8(path), std::max(n, 1)).value_or(std::string());
}

void ExportLineItem::Refresh()
{
    OnPropertyChanged("FilePath");
    OnPropertyChanged("CompactedFilePath");
}

int ExportLineItem::CompareTo(const ExportLineItem* other) const
{
    if (!other)
        throw std::invalid_argument("other");
    // Compared rather than subtracted, since an unsigned difference would wrap. The list's
    // ordering rests on this result.
    return size_ < other->size_ ? -1 : size_ > other->size_ ? 1 : 0;
}

std::vector<FormatProperty> ExportLineItem::FormatProperties()
{
    using L = ExportLineItem;
    // FilePath and CompactedFilePath are left out: the validator refuses patterns naming them.
    return {FormatProperty::Of("Size", &L::Size),
            FormatProperty::Of("Index", &L::Index),
            FormatProperty::Of("Count", &L::Count),
            FormatProperty::Of("MinSize", &L::MinSize),
            FormatProperty::Of("MaxSize", &L::MaxSize),
            FormatProperty::Of("Format", &L::Format),
            FormatProperty::Of("Ext", &L::Ext),
            FormatProperty::Of("Machine", &L::Machine),
            FormatProperty::Of("UserDomain", &L::UserDomain),
            FormatProperty::Of("User", &L::User),
            FormatProperty::Of("Version", &L::Version),
            FormatProperty::Of("Language2", &L::Language2),
            FormatProperty::Of("Language3", &L::Language3),
            FormatProperty::Of("LanguageEnglish", &L::LanguageEnglish),
            FormatProperty::Of("LanguageNative", &L::LanguageNative),
            FormatProperty::Of("Language", &L::Language),
            FormatProperty::Of("Dpi", &L::Dpi),
            FormatProperty::Of("Date", &L::Date),
            FormatProperty::Of("Time", &L::Time),
            FormatProperty::Of("Name", &L::Name)};
}

bool ExportLineItem::IsValidDirectoryName(std::optional<std::string_view> text)
{
    if (IsBlank(text))
        return false;
    std::string t = Text::Trim(*text);
    for (unsigned char c : t)
        if (c < 0x20 || c == '|')
            return false;
    if (t.find("\\..\\") != std::string::npos || t.find_first_of("?*") != std::string::npos)
        return false;
    // The separator after the colon is required: "C:out" would depend on the drive's current
    // directory.
    bool drive =
        t.size() >= 3 && std::isalpha(static_cast<unsigned char>(t[0])) && t[1] == ':' && (t[2] == '\\' || t[2] == '/');
    bool unc = false;
    if (t.size() > 2 && t[0] == '\\' && t[1] == '\\') {
        // In "\\srv\pics" the next backslash is at index 5 and a share name follows, so it passes;
        // "\\srv" and "\\srv\" do not.
        size_t server = t.find('\\', 2);
        unc = server != std::string::npos && server > 2 && server + 1 < t.size() && t[server + 1] != '\\';
    }
    if (!drive && !unc)
        return false;
    return IOUtilities::PathIsValid(PathFromUtf8(t));
}

ExportLineItem::Validator::Validator()
{
    std::random_device device;
    std::mt19937_64 random((static_cast<uint64_t>(device()) << 32) ^ device());
    uint64_t high = random(), low = random();
    // Zero padding guarantees 32 digits, which the fixed cuts into groups of 8, 4, 4, 4 and 12
    // rely on. Hex digits and hyphens also pass the file-name checks.
    std::string hex = fmt::format("{:016x}{:016x}", high, low);
    size_ = hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
            hex.substr(20, 12);
}

const ExportLineItem::Validator& ExportLineItem::Validator::Instance()
{
    // Built on first use and kept, so the marker formatted into a pattern is the same one searched
    // for afterwards.
    static const Validator instance;
    return instance;
}

std::vector<FormatProperty> ExportLineItem::Validator::FormatProperties()
{
    return {FormatProperty::Of("Size", &Validator::Size)};
}

bool ExportLineItem::Validator::IsValidFormat(std::optional<std::string_view> pattern, bool requireSize)
{
    if (IsBlank(pattern) || NamesPathToken(*pattern))
        return false;
    const Validator& instance = Instance();
    auto s = StringFormatter::FormatWith(pattern, &instance);
    if (!s || Text::Trim(*s).empty())
        return false;
    // Separators are refused too, so a pattern cannot add subfolders.
    for (unsigned char c : *s)
        if (c < 0x20 || std::string_view("\"<>|:*?\\/").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
    // The drive prefix makes the name a rooted path for the check; nothing is created.
    if (!IOUtilities::PathIsValid(PathFromUtf8("c:\\" + *s)))
        return false;
    // The marker shows that the size token was really used: "pic_{size}" contains it, while a
    // typed "pic_512" does not and fails when a size is required.
    return !requireSize || s->find(instance.Size()) != std::string::npos;
}

} // namespace Quarnel
