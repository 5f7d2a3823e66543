/*
 * Computes the token values of one export line and the output path built from them. The host
 * supplies the document, its properties, the folder, the template and the list of lines; values
 * are worked out on each read, and Refresh tells listeners to read the paths again. FilePath first
 * has a Validator format the template with placeholder values, then formats it with the line
 * itself and turns the result into a file name. FormatProperties names the tokens of each of the
 * two classes, and GetToken answers for names outside those lists.
 */
#include "Ostrel.Peekora.WinUI/Pages/ExportLineItem.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>

#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/IOUtilities.h"
#include "Ostrel.Peekora.Core/Localization.h"

namespace Ostrel::Peekora::WinUI::Pages {

using Core::IOUtilities;
using Core::Utilities::FormatProperty;
using Core::Utilities::ImagePropertyValue;
using Core::Utilities::StringFormatter;

namespace {

using Ostrel::Diagnostics::Text::Trim;

// These change ASCII letters only, so the bytes of multi-byte UTF-8 characters pass through
// intact; accented letters in localized text keep their case.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// The size test must come first, as std::equal would otherwise read past a shorter text. An empty
// prefix matches any text.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return AsciiLower(a) == AsciiLower(b); });
}

// Gives 32 random hex digits and 4 dashes, 36 characters plus the terminator. The generator is per
// thread, so no lock is needed.
std::string NewGuidText()
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    uint64_t high = random(), low = random();
    char text[37];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(high >> 32),
                  static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFFF),
                  static_cast<unsigned>(low >> 48), static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
    return text;
}

// Dates are stored in UTC; the names show them as the user's clock (and File Explorer) does.
LocalDateTime LocalOf(const Core::Utilities::XmpDateTime& date)
{
    return ExportTokenEnvironment::Current().ToLocal(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(date));
}

// Null covers missing properties, an unknown name and an absent value alike. The pointer refers
// into the properties, so it must not outlive them.
const ImagePropertyValue* FindValue(const Core::Utilities::ImageProperties* properties, std::string_view name)
{
    Core::Utilities::PropertyKey key;
    if (!properties || !Core::Utilities::ImageProperties::TryGetKey(name, key))
        return nullptr;
    const auto* entry = properties->Find(key);
    return entry ? &entry->Value : nullptr;
}

} // namespace

// Clamps to 1 up to the host's maximum: with a maximum of 256, 0 becomes 1 and 300 becomes 256. A
// maximum of 0 is rejected first because std::clamp needs its lower bound not to exceed the upper.
void ExportLineItem::SetSize(uint32_t value)
{
    auto maximum = host_->MaximumSize();
    if (maximum == 0)
        throw Core::ArgumentException("No size fits a maximum of 0.", "value");
    auto clamped = std::clamp<uint32_t>(value, 1, maximum);
    // Compares the clamped value, so asking for 300 on a line already at 256 notifies nobody.
    if (clamped == size_)
        return;
    size_ = clamped;
    OnPropertyChanged("Size");
    Refresh();
    auto& lines = host_->Lines();
    // The host hears of the change only when it lists this line; one still being prepared stays
    // quiet.
    if (std::any_of(lines.begin(), lines.end(), [this](const auto& line) { return line.get() == this; }))
        host_->OnLinesChanged();
}

// The host's own text wins. Otherwise this is the zero-based position found by identity, so two
// lines of equal size get different indexes, and an unlisted line gives -1.
std::string ExportLineItem::Index() const
{
    if (auto text = host_->IndexText())
        return *text;
    const auto& lines = host_->Lines();
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].get() == this)
            return std::to_string(i);
    return "-1";
}

// Looks at all lines of the host, not just this one; without lines the token is empty.
std::string ExportLineItem::MinSize() const
{
    const auto& lines = host_->Lines();
    if (lines.empty())
        return {};
    uint32_t smallest = UINT32_MAX;
    for (const auto& line : lines)
        smallest = std::min(smallest, line->Size());
    return std::to_string(smallest);
}

std::string ExportLineItem::MaxSize() const
{
    const auto& lines = host_->Lines();
    if (lines.empty())
        return {};
    uint32_t largest = 0;
    for (const auto& line : lines)
        largest = std::max(largest, line->Size());
    return std::to_string(largest);
}

std::string ExportLineItem::Transparency() const
{
    return Core::Localization::GetString(host_->KeepsTransparency() ? "Transparent" : "Opaque");
}

std::string ExportLineItem::TransparencyLower() const
{
    auto text = Transparency();
    std::transform(text.begin(), text.end(), text.begin(), AsciiLower);
    return text;
}

std::string ExportLineItem::TransparencyUpper() const
{
    auto text = Transparency();
    std::transform(text.begin(), text.end(), text.begin(), AsciiUpper);
    return text;
}

// The folder goes first, so a dot in it is not taken for the extension: "C:\a.b\cat" gives "cat".
// Only the last extension is cut, so "cat.v2.png" gives "cat.v2".
std::string ExportLineItem::Name() const
{
    auto path = host_->DocumentPath();
    if (!path)
        return {};
    std::string name = *path;
    if (auto slash = name.find_last_of("\\/"); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (auto dot = name.rfind('.'); dot != std::string::npos)
        name.erase(dot);
    return name;
}

std::string ExportLineItem::Property(std::string_view canonicalName) const
{
    const auto* value = FindValue(host_->Properties(), canonicalName);
    return value ? FormatValue(*value) : std::string();
}

// Empty when the property is missing or holds something other than a date.
std::string ExportLineItem::TakenTime() const
{
    const auto* value = FindValue(host_->Properties(), "System.Photo.DateTaken");
    const auto* date = value ? std::get_if<Core::Utilities::XmpDateTime>(value) : nullptr;
    return date ? FormatTimeOfDay(LocalOf(*date)) : std::string();
}

CultureNames ExportLineItem::UICultureNames()
{
    const auto& environment = ExportTokenEnvironment::Current();
    return environment.NamesOf(environment.UICulture());
}

// Avoids repeating the make: "Acme" with "ACME X1" gives "ACME X1", while "Acme" with "X1" gives
// "Acme X1". An empty make is a prefix of every model, so the model then stands alone.
std::string ExportLineItem::Camera() const
{
    auto model = Model();
    auto make = Make();
    if (StartsWithIgnoringCase(model, make))
        return model;
    if (make.empty() || model.empty())
        return make.empty() ? model : make;
    return make + " " + model;
}

// Returns an empty string as soon as a part is missing or invalid, so callers test for emptiness
// and expect no exception for an incomplete setup.
std::string ExportLineItem::FilePath() const
{
    auto folder = Trim(host_->OutputFolder().value_or(""));
    if (folder.empty())
        return {};
    auto pattern = Trim(host_->FileNameTemplate().value_or(""));
    Validator validator(host_);
    // With several lines the template must contain the size, or lines of different sizes would
    // share one path. For two lines "{Title}" is refused and "{Title}-{Size}" is not.
    if (!validator.IsValidFormat(pattern.empty() ? std::nullopt : std::optional(pattern), host_->Lines().size() > 1))
        return {};
    auto extension = Trim(host_->FormatExtension().value_or(""));
    if (extension.empty())
        return {};
    // Validation saw placeholders only, so real values, such as a title with a slash, can still
    // bring in characters a file name cannot hold. That is why the result goes through
    // NameToValidFileName.
    auto formatted = StringFormatter::FormatWith(std::string_view(pattern), this);
    if (!formatted)
        return {};
    // A name of dots only leaves nothing: no path rather than "folder\.ext".
    auto name = IOUtilities::NameToValidFileName(*formatted, U'\u2666');
    if (!name || name->empty())
        return {};
    // The extension is appended as text; replacing it through the path class would cost "cat.v2"
    // its ".v2".
    return (std::filesystem::path(folder) / (*name + extension)).string();
}

std::string ExportLineItem::CompactedFilePath() const
{
    auto path = FilePath();
    if (path.empty())
        return {};
    auto width = host_->PathWidth();
    // Allows one character per 10 units of width, so 500 gives 50. The cap keeps the conversion to
    // int in range, an unusable width falls back to 256, and a width below 10 is raised to one
    // character on the next line.
    int characters = std::isfinite(width) && width > 0 ? static_cast<int>(std::min(width / 10, 1e9)) : 256;
    return IOUtilities::PathCompact(path, std::max(characters, 1)).value_or(path);
}

// The compacted path derives from the full one, so both are announced together.
void ExportLineItem::Refresh()
{
    OnPropertyChanged("FilePath");
    OnPropertyChanged("CompactedFilePath");
}

// Orders by size alone, so different lines of one size compare as 0. Comparing avoids the
// wrap-around that subtracting unsigned sizes would bring.
int ExportLineItem::CompareTo(const ExportLineItem* other) const
{
    if (!other)
        throw Core::ArgumentNullException("other");
    return size_ < other->size_ ? -1 : size_ > other->size_ ? 1 : 0;
}

std::optional<std::string> ExportLineItem::GetToken(std::string_view name) const
{
    // The path tokens would make the path depend on itself.
    if (Ostrel::Diagnostics::Text::EqualsIgnoreAsciiCase(name, "FilePath") || Ostrel::Diagnostics::Text::EqualsIgnoreAsciiCase(name, "CompactedFilePath"))
        return std::string();
    // The host is asked before the "prop:" form, so it can override such a name.
    if (auto text = host_->GetToken(name))
        return text;
    // The "System." prefix may be left out: "prop: Title" is trimmed and looked up as
    // "System.Title". An unknown or absent property gives an empty string, whereas nullopt below
    // means the name is no token at all.
    if (name.size() >= 5 && StartsWithIgnoringCase(name, "prop:")) {
        auto canonical = Trim(name.substr(5));
        if (!StartsWithIgnoringCase(canonical, "System."))
            canonical = "System." + canonical;
        Core::Utilities::PropertyKey key;
        const auto* properties = host_->Properties();
        if (!properties || !Core::Utilities::ImageProperties::TryGetKey(canonical, key))
            return std::string();
        const auto* entry = properties->Find(key);
        return entry ? FormatValue(entry->Value) : std::string();
    }
    return std::nullopt;
}

std::string ExportLineItem::FormatValue(const ImagePropertyValue& value)
{
    struct Visitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(const std::string& text) const { return text; }
        std::string operator()(const std::vector<std::string>& texts) const
        {
            // Joins with single spaces. The address test marks the first entry, so an empty first
            // text still gets its separator: "" and "b" give " b".
            std::string joined;
            for (const auto& text : texts)
                joined += (joined.empty() && &text == &texts.front() ? "" : " ") + text;
            return joined;
        }
        std::string operator()(uint32_t number) const { return std::to_string(number); }
        std::string operator()(uint16_t number) const { return std::to_string(number); }
        // Shows the date only, in local time; the time of day has its own token, TakenTime.
        std::string operator()(const Core::Utilities::XmpDateTime& date) const { return FormatDate(LocalOf(date)); }
    };
    return std::visit(Visitor{}, value);
}

// The token menu lists these names in this order, so an entry added here also appears there.
std::vector<FormatProperty> ExportLineItem::FormatProperties()
{
    using T = ExportLineItem;
    return {FormatProperty::Of("MaximumValue", &T::MaximumValue),
            FormatProperty::Of("Size", &T::SizeText),
            FormatProperty::Of("Index", &T::Index),
            FormatProperty::Of("Count", &T::Count),
            FormatProperty::Of("MinSize", &T::MinSize),
            FormatProperty::Of("MaxSize", &T::MaxSize),
            FormatProperty::Of("Transparency", &T::Transparency),
            FormatProperty::Of("TransparencyLower", &T::TransparencyLower),
            FormatProperty::Of("TransparencyUpper", &T::TransparencyUpper),
            FormatProperty::Of("Format", &T::Format),
            FormatProperty::Of("Ext", &T::Ext),
            FormatProperty::Of("Name", &T::Name),
            FormatProperty::Of("Title", &T::Title),
            FormatProperty::Of("Author", &T::Author),
            FormatProperty::Of("Subject", &T::Subject),
            FormatProperty::Of("Keywords", &T::Keywords),
            FormatProperty::Of("Copyright", &T::Copyright),
            FormatProperty::Of("Make", &T::Make),
            FormatProperty::Of("Model", &T::Model),
            FormatProperty::Of("Lens", &T::Lens),
            FormatProperty::Of("Iso", &T::Iso),
            FormatProperty::Of("Taken", &T::Taken),
            FormatProperty::Of("TakenTime", &T::TakenTime),
            FormatProperty::Of("Camera", &T::Camera),
            FormatProperty{"Layer", [](const void* line) {
                // The formatter passes an untyped pointer, so this entry may only be used with an
                // ExportLineItem.
                return Core::Utilities::FormatValue(static_cast<const T*>(line)->Layer());
            }},
            FormatProperty::Of("Machine", &T::Machine),
            FormatProperty::Of("UserDomain", &T::UserDomain),
            FormatProperty::Of("User", &T::User),
            FormatProperty::Of("Version", &T::Version),
            FormatProperty::Of("Language2", &T::Language2),
            FormatProperty::Of("Language3", &T::Language3),
            FormatProperty::Of("LanguageEnglish", &T::LanguageEnglish),
            FormatProperty::Of("LanguageNative", &T::LanguageNative),
            FormatProperty::Of("Language", &T::Language),
            FormatProperty::Of("Date", &T::Date),
            FormatProperty::Of("Time", &T::Time)};
}

// Each validator gets fresh random marks, so finding SizeGuid in a formatted text shows that the
// size token was used and not similar literal text. The host may be null; GetToken checks for it.
ExportLineItem::Validator::Validator(const IExportLineHost* host)
    : SizeGuid(NewGuidText()), LineGuid(NewGuidText()), PathGuid(NewGuidText()), host_(host)
{
}

ExportLineItem::Validator& ExportLineItem::Validator::Instance()
{
    static Validator instance;
    return instance;
}

// Only the shape of the template is checked, so a fixed word stands for the value. Any "prop:"
// name is accepted without looking the property up.
std::optional<std::string> ExportLineItem::Validator::GetToken(std::string_view name) const
{
    if (StartsWithIgnoringCase(name, "prop:") || (host_ && host_->GetToken(name)))
        return std::string("GetToken");
    return std::nullopt;
}

bool ExportLineItem::Validator::IsValidFormat(const std::optional<std::string>& pattern, bool requireSize) const
{
    if (!pattern || Trim(*pattern).empty())
        return false;
    auto text = StringFormatter::FormatWith(std::string_view(*pattern), this);
    if (!text || Trim(*text).empty())
        return false;
    // Rejects control characters and those Windows forbids in names, so "a/b{Size}" cannot address
    // a subfolder. The cast matters: where char is signed, UTF-8 bytes above 127 would be negative
    // and count as control characters.
    if (std::any_of(text->begin(), text->end(), [](char c) {
            return static_cast<unsigned char>(c) < 32 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
        }))
        return false;
    // Tries the text as a file in a drive's root, which applies the path rules beyond single
    // characters.
    if (!IOUtilities::PathIsValid("c:\\" + *text))
        return false;
    return !requireSize || text->find(SizeGuid) != std::string::npos;
}

std::vector<FormatProperty> ExportLineItem::Validator::FormatProperties()
{
    using V = Validator;
    std::vector<FormatProperty> properties{FormatProperty::Of("Size", &V::SizeGuid),
                                           FormatProperty::Of("ValidatorLine", &V::LineGuid),
                                           FormatProperty::Of("ValidatorPath", &V::PathGuid)};
    // These tokens stand for themselves, so "{Title}" is valid even when the open document has no
    // title. The captured pointer refers to a string literal and stays valid as long as the
    // program runs.
    for (const char* name : {"Title", "Author", "Subject", "Keywords", "Copyright", "Make", "Model", "Lens", "Iso",
                             "Taken", "TakenTime", "Camera"})
        properties.push_back({name, [name](const void*) { return Core::Utilities::FormatValue(std::string(name)); }});
    return properties;
}

} // namespace Ostrel::Peekora::WinUI::Pages
