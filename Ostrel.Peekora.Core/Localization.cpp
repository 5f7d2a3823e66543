/*
 * Turns a resource key into display text: GetStringWith trims the key, asks the installed
 * resolver, and hands the text to FormatComposite, which has each placeholder rendered by
 * FormatArgument::Format. Formatting helpers report bad input by throwing, while GetStringWith
 * catches this and falls back to the warning sign with the key, or to the unformatted text. The
 * resolver and the default culture are process-wide slots behind one mutex. A resolver has to be
 * installed before the first lookup, or keys come back as missing.
 */
#include "Ostrel.Peekora.Core/Localization.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/Handlers/PreviewOptions.h"
#include "Ostrel.Peekora.Core/JsonConverters.h"

namespace Ostrel::Peekora::Core {
namespace {

namespace Text = Ostrel::Diagnostics::Text;

// One mutex guards both slots below. As function-local statics, all three are created on first
// use, so they do not depend on the initialization order of other files.
std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

Localization::ResolverCallback& ResolverSlot()
{
    static Localization::ResolverCallback slot;
    return slot;
}

std::optional<CultureInfo>& CultureSlot()
{
    static std::optional<CultureInfo> slot;
    return slot;
}

[[noreturn]] void BadFormat()
{
    throw FormatException("Input string was not in a correct format.");
}

std::string Digits(uint64_t value)
{
    return std::to_string(value);
}

// Walks from the last digit and puts a comma after each third one while digits remain: "1234567"
// becomes "1,234,567", and the i > 0 test keeps "123" from becoming ",123". Takes bare digits, so
// callers add the sign afterwards.
std::string Grouped(const std::string& digits)
{
    std::string out;
    int count = 0;
    for (size_t i = digits.size(); i-- > 0;) {
        out.insert(out.begin(), digits[i]);
        if (++count % 3 == 0 && i > 0)
            out.insert(out.begin(), ',');
    }
    return out;
}

// "F2" / "N0" of a finite double.
std::string Fixed(double value, int precision, bool grouped)
{
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.*f", precision, std::fabs(value));
    std::string text = buffer;
    if (grouped) {
        // Only the part before the point is grouped. With precision 0 there is no point, and
        // substr(0, npos) then takes the whole text.
        size_t point = text.find('.');
        std::string whole = text.substr(0, point);
        text = Grouped(whole) + (point == std::string::npos ? "" : text.substr(point));
    }
    // The sign is decided after rounding, so -0.001 with two decimals gives "0.00" and not
    // "-0.00".
    bool zero = text.find_first_not_of("0.,") == std::string::npos;
    return (value < 0 && !zero ? "-" : "") + text;
}

} // namespace

// ---- composite formatting -----------------------------------------------------------------

std::string FormatArgument::Format(std::string_view specifier) const
{
    // Strings and booleans return before the specifier is parsed, so any specifier on them is
    // ignored.
    if (auto* s = std::get_if<std::string>(&value_))
        return *s;
    if (auto* b = std::get_if<bool>(&value_))
        return *b ? "True" : "False";
    // A specifier is one letter and an optional precision: "X4" gives kind 'X' and precision 4. A
    // precision of -1 means none was written, which lets each kind choose its own default.
    char kind = 0;
    int precision = -1;
    if (!specifier.empty()) {
        kind = specifier[0];
        std::string_view rest = specifier.substr(1);
        if (!rest.empty()) {
            int p = 0;
            auto result = std::from_chars(rest.data(), rest.data() + rest.size(), p);
            // The number must use up the rest of the specifier, so "F2x" is refused instead of
            // being read as "F2".
            if (result.ec != std::errc() || result.ptr != rest.data() + rest.size() || p < 0 || p > 99)
                throw FormatException("Format specifier was invalid.");
            precision = p;
        }
        if (std::string_view("DdXxNnFfGg").find(kind) == std::string_view::npos)
            throw FormatException("Format specifier was invalid.");
    }
    if (auto* d = std::get_if<double>(&value_)) {
        double v = *d;
        if (std::isnan(v))
            return "NaN";
        if (std::isinf(v))
            return v > 0 ? "Infinity" : "-Infinity";
        switch (kind) {
        case 'F':
        case 'f':
            return Fixed(v, precision < 0 ? 2 : precision, false);
        case 'N':
        case 'n':
            return Fixed(v, precision < 0 ? 2 : precision, true);
        case 'D':
        case 'd':
        case 'X':
        case 'x':
            throw FormatException("Format specifier was invalid.");
        // This to_chars overload writes the shortest text that reads back as the same double, so
        // 0.1 gives "0.1".
        default: {
            char buffer[64];
            auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
            return std::string(buffer, result.ptr);
        }
        }
    }
    bool negative = false;
    uint64_t magnitude = 0;
    if (auto* i = std::get_if<int64_t>(&value_)) {
        negative = *i < 0;
        // The negation is done in unsigned arithmetic because the smallest int64_t has no positive
        // counterpart; its magnitude, 2^63, still fits in uint64_t.
        magnitude = negative ? 0 - static_cast<uint64_t>(*i) : static_cast<uint64_t>(*i);
    } else {
        magnitude = std::get<uint64_t>(value_);
    }
    std::string sign = negative ? "-" : "";
    switch (kind) {
    case 'D':
    case 'd': {
        std::string digits = Digits(magnitude);
        // Padding counts digits only and the sign comes after, so -5 with "D3" gives "-005".
        if (precision > 0 && digits.size() < static_cast<size_t>(precision))
            digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
        return sign + digits;
    }
    case 'X':
    case 'x': {
        uint64_t bits = negative ? static_cast<uint64_t>(std::get<int64_t>(value_)) : magnitude;
        // Arguments are widened to 64 bits when stored, so a negative value that fits in 32 bits
        // is cut back to eight hex digits: -1 gives "FFFFFFFF". Smaller values keep all sixteen.
        if (negative && std::get<int64_t>(value_) >= INT32_MIN)
            bits &= 0xFFFFFFFFu;
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, kind == 'X' ? "%llX" : "%llx", static_cast<unsigned long long>(bits));
        std::string digits = buffer;
        if (precision > 0 && digits.size() < static_cast<size_t>(precision))
            digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
        return digits;
    }
    case 'N':
    case 'n': {
        // An integer has no fraction, so the decimals are plain zeros: 1234 with "N" gives
        // "1,234.00", and "N0" gives "1,234".
        std::string text = sign + Grouped(Digits(magnitude));
        int p = precision < 0 ? 2 : precision;
        return p > 0 ? text + "." + std::string(static_cast<size_t>(p), '0') : text;
    }
    case 'F':
    case 'f': {
        int p = precision < 0 ? 2 : precision;
        std::string text = sign + Digits(magnitude);
        return p > 0 ? text + "." + std::string(static_cast<size_t>(p), '0') : text;
    }
    default:
        return sign + Digits(magnitude);
    }
}

// Makes a single pass, copying plain characters and parsing each placeholder as index, alignment,
// then specifier. For "{0,-4}|" with "ab", index is 0, width 4 and left true, giving "ab  |".
std::string Localization::FormatComposite(std::string_view format, const std::vector<FormatArgument>& values)
{
    std::string out;
    size_t i = 0;
    const size_t n = format.size();
    while (i < n) {
        char c = format[i];
        if (c == '}') {
            if (i + 1 < n && format[i + 1] == '}') {
                out.push_back('}');
                i += 2;
                continue;
            }
            BadFormat();
        }
        if (c != '{') {
            out.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 < n && format[i + 1] == '{') {
            out.push_back('{');
            i += 2;
            continue;
        }
        ++i;
        // Index.
        if (i >= n || format[i] < '0' || format[i] > '9')
            BadFormat();
        uint64_t index = 0;
        while (i < n && format[i] >= '0' && format[i] <= '9') {
            index = index * 10 + static_cast<uint64_t>(format[i] - '0');
            // Checking after each digit stops a long run of digits before it can overflow; the
            // width below is limited the same way.
            if (index > 1000000)
                BadFormat();
            ++i;
        }
        while (i < n && format[i] == ' ')
            ++i;
        // Alignment.
        int64_t width = 0;
        bool left = false;
        if (i < n && format[i] == ',') {
            ++i;
            while (i < n && format[i] == ' ')
                ++i;
            if (i < n && format[i] == '-') {
                left = true;
                ++i;
            }
            if (i >= n || format[i] < '0' || format[i] > '9')
                BadFormat();
            while (i < n && format[i] >= '0' && format[i] <= '9') {
                width = width * 10 + (format[i] - '0');
                if (width > 1000000)
                    BadFormat();
                ++i;
            }
            while (i < n && format[i] == ' ')
                ++i;
        }
        // Format part.
        std::string specifier;
        if (i < n && format[i] == ':') {
            ++i;
            // The specifier runs to the first closing brace, so it can hold no braces, doubled or
            // not.
            while (i < n && format[i] != '}') {
                if (format[i] == '{')
                    BadFormat();
                specifier.push_back(format[i]);
                ++i;
            }
        }
        if (i >= n || format[i] != '}')
            BadFormat();
        ++i;
        // The index is checked only once the whole placeholder has parsed, so a malformed
        // placeholder is reported as a format error even if its index is also out of range.
        if (index >= values.size())
            throw FormatException("Index (zero based) must be greater than or equal to zero and less than the size of "
                                  "the argument list.");
        std::string text = values[static_cast<size_t>(index)].Format(specifier);
        // Width is measured in UTF-16 units, not UTF-8 bytes: "é" takes two bytes but counts as
        // one. Text longer than the width is kept whole.
        size_t length = 0;
        for (char32_t cp : Text::DecodeUtf8(text))
            length += static_cast<size_t>(Text::Utf16Units(cp));
        if (static_cast<size_t>(width) > length) {
            std::string pad(static_cast<size_t>(width) - length, ' ');
            text = left ? text + pad : pad + text;
        }
        out += text;
    }
    return out;
}

// ---- the seam -----------------------------------------------------------------------------

Localization::ResolverCallback Localization::Resolver()
{
    // Returns a copy, so GetStringWith runs the callback after the lock is released. The mutex is
    // not recursive, and a resolver that calls back into this class would otherwise deadlock.
    std::lock_guard guard(Lock());
    return ResolverSlot();
}

void Localization::SetResolver(ResolverCallback resolver)
{
    std::lock_guard guard(Lock());
    ResolverSlot() = std::move(resolver);
}

std::string Localization::Missing(std::string_view key)
{
    Diagnostics::Write(TraceLevel::Error, "Error missing resource '" + std::string(key) + "'.", "Missing",
                       "Localization");
    return std::string(WarningSign) + std::string(key);
}

std::string Localization::GetStringWith(std::string_view key, const std::vector<FormatArgument>& values)
{
    std::string trimmed = Text::Trim(key);
    if (trimmed.empty())
        return std::string(WarningSign);
    std::optional<std::string> text;
    // No exception from the resolver reaches the caller; each is traced and replaced by the
    // warning sign and key. With no resolver installed, text stays empty and the key is treated as
    // missing.
    try {
        if (auto resolver = Resolver())
            text = resolver(trimmed);
    } catch (const std::exception& e) {
        Diagnostics::TraceError("Failed to load resource '" + trimmed + "': " + Ostrel::Diagnostics::ExceptionText(e),
                                "GetString", "Localization");
        return std::string(WarningSign) + trimmed;
    } catch (...) {
        Diagnostics::TraceError("Failed to load resource '" + trimmed + "': unknown exception", "GetString",
                                "Localization");
        return std::string(WarningSign) + trimmed;
    }
    if (!text || text->empty())
        return Missing(trimmed);
    // Without values the text skips FormatComposite, so doubled braces stay doubled here and a
    // stray brace is no error.
    if (values.empty())
        return *text;
    // A faulty format still shows the user the resource text, with its placeholders left in.
    try {
        return FormatComposite(*text, values);
    } catch (const std::exception& e) {
        Diagnostics::TraceError("Resource '" + trimmed +
                                    "' has an invalid format: " + Ostrel::Diagnostics::ExceptionText(e),
                                "GetString", "Localization");
        return *text;
    }
}

std::optional<CultureInfo> Localization::ToCulture(const std::optional<std::string>& name)
{
    if (!name)
        return std::nullopt;
    std::string trimmed = Text::Trim(*name);
    if (trimmed.empty())
        return std::nullopt;
    // An unknown name is traced and then gives the same result as no name, so the caller falls
    // back to the system's culture.
    if (!IsKnownCultureName(trimmed)) {
        Diagnostics::TraceError("Unknown language '" + *name + "': " + "Culture is not supported. (Parameter 'name') " +
                                    trimmed + " is an invalid culture identifier.",
                                "ToCulture", "Localization");
        return std::nullopt;
    }
    return CultureInfo{trimmed};
}

std::optional<CultureInfo> Localization::DefaultUICulture()
{
    std::lock_guard guard(Lock());
    return CultureSlot();
}

void Localization::SetDefaultUICulture(std::optional<CultureInfo> culture)
{
    std::lock_guard guard(Lock());
    CultureSlot() = std::move(culture);
}

void Localization::ApplyLanguage()
{
    // Stays empty when IsDefault holds or there are no settings. The setter runs regardless, so a
    // culture set earlier is then cleared.
    std::optional<std::string> value;
    if (!PreviewOptions::IsDefault()) {
        if (auto settings = PreviewOptions::Instance()->Settings())
            value = settings->GetNullifiedValue("LanguageOverride");
    }
    SetDefaultUICulture(ToCulture(value));
}

// The lookup happens once, at construction: "Layout" fetches "LayoutCategory". A resolver or
// language set later does not change the stored text.
LocalizedCategoryAttribute::LocalizedCategoryAttribute(std::string_view name)
    : category_(Localization::GetString(std::string(name) + "Category"))
{
}

} // namespace Ostrel::Peekora::Core
