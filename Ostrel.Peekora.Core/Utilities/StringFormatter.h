#pragma once
// Fills a pattern such as "{name}_{size}" from an object's properties: each token, a name
// between braces, becomes the object's property of that name (ignoring case) or a value the
// object supplies for it. "{{" stands for a literal brace. Export file names are built so.
//
// A source type lists its readable properties in a static member:
//     static std::vector<FormatProperty> FormatProperties() {
//         return {FormatProperty::Of("Name", &Item::Name), FormatProperty::Of("Size", &Item::Size)};
//     }
// and may also implement IFormatTokenSource for tokens that are no property.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <variant>
#include <vector>

namespace Ostrel::Peekora::Core::Utilities {

// Culture facts used to write numbers.
struct FormatProvider {
    std::string Name;
    std::string DecimalSeparator = ".";

    static const FormatProvider& Invariant();
    // The process's current culture; invariant until the UI sets one.
    static FormatProvider Current();
    static void SetCurrent(FormatProvider provider);
};

// A value that writes itself for a culture (dates, measures).
using SelfFormatting = std::function<std::string(const FormatProvider&)>;

using FormatValue = std::variant<std::monostate, std::string, int64_t, uint64_t, double, bool, SelfFormatting>;

class IFormatTokenSource {
  public:
    virtual ~IFormatTokenSource() = default;
    // The text for a token name, or none when the object has none.
    virtual std::optional<std::string> GetToken(std::string_view name) const = 0;
};

namespace FormatDetail {
inline FormatValue ToValue(const std::string& v)
{
    return v;
}
inline FormatValue ToValue(std::string_view v)
{
    return std::string(v);
}
inline FormatValue ToValue(const char* v)
{
    return v ? FormatValue(std::string(v)) : FormatValue();
}
inline FormatValue ToValue(bool v)
{
    return v;
}
inline FormatValue ToValue(const SelfFormatting& v)
{
    return v ? FormatValue(v) : FormatValue();
}
inline FormatValue ToValue(const FormatValue& v)
{
    return v;
}
template <class V>
requires std::is_integral_v<V> FormatValue ToValue(V v)
{
    if constexpr (std::is_signed_v<V>)
        return static_cast<int64_t>(v);
    else
        return static_cast<uint64_t>(v);
}
template <class V>
requires std::is_floating_point_v<V> FormatValue ToValue(V v)
{
    return static_cast<double>(v);
}
template <class V> FormatValue ToValue(const std::optional<V>& v)
{
    return v ? ToValue(*v) : FormatValue();
}
} // namespace FormatDetail

struct FormatProperty {
    std::string Name;
    // Reads the property from a source of the listing type; empty for a property without a getter.
    std::function<FormatValue(const void* source)> Get;
    bool HasIndexParameters = false;

    template <class T, class V> static FormatProperty Of(std::string name, V T::*member)
    {
        return {std::move(name),
                [member](const void* s) { return FormatDetail::ToValue(static_cast<const T*>(s)->*member); }};
    }
    template <class T, class V> static FormatProperty Of(std::string name, V (T::*getter)() const)
    {
        return {std::move(name),
                [getter](const void* s) { return FormatDetail::ToValue((static_cast<const T*>(s)->*getter)()); }};
    }
};

// Token name (ignoring case) to property.
class FormatPropertyTable {
  public:
    const FormatProperty* Find(std::string_view name) const;
    size_t Size() const { return byName_.size(); }

  private:
    friend class StringFormatter;
    std::vector<FormatProperty> properties_;
    std::unordered_map<std::string, size_t> byName_; // lower-cased name to index
};

class StringFormatter {
  public:
    // None for a missing or blank pattern; the trimmed pattern itself when there is no source.
    template <class T>
    static std::optional<std::string> FormatWith(std::optional<std::string_view> format, const T* source,
                                                 const FormatProvider* provider = nullptr)
    {
        if (!source)
            return FormatWithTable(format, nullptr, nullptr, nullptr, provider);
        const IFormatTokenSource* tokens = nullptr;
        if constexpr (std::is_base_of_v<IFormatTokenSource, T>)
            tokens = source;
        else if constexpr (std::is_polymorphic_v<T>)
            tokens = dynamic_cast<const IFormatTokenSource*>(source);
        std::shared_ptr<const FormatPropertyTable> table = TableFor(typeid(T), [] {
            if constexpr (requires { T::FormatProperties(); })
                return BuildPropertyMap(T::FormatProperties());
            else
                return BuildPropertyMap({});
        });
        return FormatWithTable(format, source, table.get(), tokens, provider);
    }

    static std::optional<std::string> FormatWithTable(std::optional<std::string_view> format, const void* source,
                                                      const FormatPropertyTable* table,
                                                      const IFormatTokenSource* tokens, const FormatProvider* provider);

    // The replacement of one token: the property's text, the token source's text, or the match unchanged.
    static std::string ReplaceToken(std::string_view name, std::string_view match, const FormatPropertyTable& table,
                                    const void* source, const IFormatTokenSource* tokens,
                                    const FormatProvider& provider);

    // Leaves out properties without a getter or with index parameters; of names differing only
    // in case the first one listed wins.
    static FormatPropertyTable BuildPropertyMap(std::vector<FormatProperty> properties);

    // A value's text for a culture (numbers in its notation; an empty text for no value).
    static std::string ValueText(const FormatValue& value, const FormatProvider& provider);

  private:
    static std::shared_ptr<const FormatPropertyTable> TableFor(std::type_index type,
                                                               const std::function<FormatPropertyTable()>& build);
};

} // namespace Ostrel::Peekora::Core::Utilities
