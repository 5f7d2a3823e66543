#pragma once
// The value converters of the pages. Values travel as std::any, as bound values do; each
// converter reads only the value and the parameter.
#include <any>
#include <cctype>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.WinUI/TextRules.h"

namespace Ostrel::Peekora::WinUI::Utilities {

enum class Visibility { Visible = 0, Collapsed = 1 };

// How an exported image is fitted (the export pages' setting).
enum class ScaleBy { LongestSide = 0, SmallestSide = 1, Width = 2, Height = 3, None = 4 };

class NotSupportedException : public std::logic_error {
  public:
    NotSupportedException() : std::logic_error("Specified method is not supported.") {}
};

class EqualConverter {
  public:
    // Both empty: true; one empty: false; a parameter of another type is converted to the
    // value's type first (text to number, Boolean or text); no conversion: false.
    static bool AreEqual(const std::any& value, const std::any& parameter);
    std::any Convert(const std::any& value, const std::any& parameter) const { return AreEqual(value, parameter); }
    std::any ConvertBack(const std::any&, const std::any&) const { throw NotSupportedException(); }
};

class NotEqualConverter {
  public:
    std::any Convert(const std::any& value, const std::any& parameter) const { return !EqualConverter::AreEqual(value, parameter); }
    std::any ConvertBack(const std::any&, const std::any&) const { throw NotSupportedException(); }
};

class EqualToVisibilityConverter {
  public:
    std::any Convert(const std::any& value, const std::any& parameter) const
    {
        return EqualConverter::AreEqual(value, parameter) ? Visibility::Visible : Visibility::Collapsed;
    }
    std::any ConvertBack(const std::any&, const std::any&) const { throw NotSupportedException(); }
};

class InverseEqualToVisibilityConverter {
  public:
    std::any Convert(const std::any& value, const std::any& parameter) const
    {
        return EqualConverter::AreEqual(value, parameter) ? Visibility::Collapsed : Visibility::Visible;
    }
    std::any ConvertBack(const std::any&, const std::any&) const { throw NotSupportedException(); }
};

class InverseBooleanToVisibilityConverter {
  public:
    std::any Convert(const std::any& value, const std::any& = {}) const
    {
        const bool* flag = std::any_cast<bool>(&value);
        return flag && *flag ? Visibility::Collapsed : Visibility::Visible;
    }
    std::any ConvertBack(const std::any& value, const std::any& = {}) const
    {
        const Visibility* v = std::any_cast<Visibility>(&value);
        return v && *v == Visibility::Collapsed;
    }
};

// Members of an enumeration with their names, in declaration order.
template <class T> struct EnumMembers;

template <> struct EnumMembers<ScaleBy> {
    static const std::vector<std::pair<ScaleBy, const char*>>& Get()
    {
        static const std::vector<std::pair<ScaleBy, const char*>> members = {
            {ScaleBy::LongestSide, "LongestSide"}, {ScaleBy::SmallestSide, "SmallestSide"},
            {ScaleBy::Width, "Width"}, {ScaleBy::Height, "Height"}, {ScaleBy::None, "None"}};
        return members;
    }
};

template <class T> class EnumStringConverter {
  public:
    // A T gives the text of "Enum" + its member name (the number for a value without one);
    // anything else the empty text.
    std::any Convert(const std::any& value, const std::any& = {}) const
    {
        const T* member = std::any_cast<T>(&value);
        if (!member)
            return std::string();
        for (const auto& [m, name] : EnumMembers<T>::Get())
            if (m == *member)
                return Ostrel::Peekora::Core::Localization::GetString(std::string("Enum") + name);
        return Ostrel::Peekora::Core::Localization::GetString("Enum" + std::to_string(static_cast<int64_t>(*member)));
    }
    // A text naming a member or its number, ignoring case; otherwise the member with value 0.
    std::any ConvertBack(const std::any& value, const std::any& = {}) const
    {
        const std::string* text = std::any_cast<std::string>(&value);
        if (text) {
            const std::string wanted = TextRules::LowerAscii(TextRules::Trim(*text));
            for (const auto& [m, name] : EnumMembers<T>::Get())
                if (TextRules::LowerAscii(name) == wanted || std::to_string(static_cast<int64_t>(m)) == wanted)
                    return m;
        }
        return static_cast<T>(0);
    }

};

using ScaleByConverter = EnumStringConverter<ScaleBy>;

} // namespace Ostrel::Peekora::WinUI::Utilities
