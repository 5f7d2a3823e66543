#pragma once
// The one seam through which user-visible texts are fetched by key. Each deliverable installs
// its resolver at start; a missing text shows as "⚠" and its key and is traced as an error.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace Ostrel::Peekora::Core {

struct CultureInfo {
    std::string Name; // such as "de" or "pt-BR"
    bool operator==(const CultureInfo&) const = default;
};

// One value of a composite format ("{0}", "{1,-8}", "{2:X4}").
class FormatArgument {
  public:
    template <typename T>
    requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)FormatArgument(T value)
    {
        if constexpr (std::is_signed_v<T>)
            value_ = static_cast<int64_t>(value);
        else
            value_ = static_cast<uint64_t>(value);
    }
    FormatArgument(bool value) : value_(value) {}
    FormatArgument(double value) : value_(value) {}
    FormatArgument(float value) : value_(static_cast<double>(value)) {}
    FormatArgument(std::string value) : value_(std::move(value)) {}
    FormatArgument(std::string_view value) : value_(std::string(value)) {}
    FormatArgument(const char* value) : value_(value ? std::string(value) : std::string()) {}

    // The value with a format specifier (empty for none); throws FormatException for a bad one.
    std::string Format(std::string_view specifier) const;

  private:
    std::variant<int64_t, uint64_t, double, bool, std::string> value_;
};

class Localization {
  public:
    // Key -> text, or none (or an empty text) for a key it does not hold.
    using ResolverCallback = std::function<std::optional<std::string>(const std::string& key)>;
    static constexpr std::string_view WarningSign = "\xE2\x9A\xA0"; // U+26A0

    static ResolverCallback Resolver();
    static void SetResolver(ResolverCallback resolver);

    // The text of the key, formatted with the values when there are any. Never fails.
    static std::string GetString(std::string_view key) { return GetStringWith(key, {}); }
    template <typename... Values> static std::string GetString(std::string_view key, Values&&... values)
    {
        return GetStringWith(key, {FormatArgument(std::forward<Values>(values))...});
    }
    static std::string GetStringWith(std::string_view key, const std::vector<FormatArgument>& values);

    // Traces the missing key and answers the text shown in its place.
    static std::string Missing(std::string_view key);
    // The culture of a language name; none for a blank name or one no culture has (traced).
    static std::optional<CultureInfo> ToCulture(const std::optional<std::string>& name);

    // The process's default user-interface culture; none means the system's.
    static std::optional<CultureInfo> DefaultUICulture();
    static void SetDefaultUICulture(std::optional<CultureInfo> culture);
    // Sets the default user-interface culture from the product setting "LanguageOverride"
    // (ShellStrings::ApplyLanguage of the shell side forwards here).
    static void ApplyLanguage();

    // Composite formatting: numbered placeholders with optional alignment and format, doubled
    // braces for one brace. Throws FormatException for a text that is no valid format.
    static std::string FormatComposite(std::string_view format, const std::vector<FormatArgument>& values);

    // Whether the platform knows a culture of that name (the name is well formed).
    static bool IsKnownCultureName(const std::string& name);
};

// A property-category annotation whose text is the localized "<name>Category".
class LocalizedCategoryAttribute {
  public:
    explicit LocalizedCategoryAttribute(std::string_view name);
    const std::string& Category() const noexcept { return category_; }

  private:
    std::string category_;
};

} // namespace Ostrel::Peekora::Core
