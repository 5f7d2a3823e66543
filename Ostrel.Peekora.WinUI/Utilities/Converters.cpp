/*
 * Decides whether two std::any values are equal, with the type held by the first one choosing the
 * rule. The second is converted toward that type by the As helpers, which answer nullopt when no
 * conversion fits, and that counts as unequal. The comparison is therefore not symmetric: the
 * number 3 equals the text "3.0", but the text "3.0" does not equal the number 3.
 */
#include "Ostrel.Peekora.WinUI/Utilities/Converters.h"

#include <charconv>
#include <cmath>

namespace Ostrel::Peekora::WinUI::Utilities {

namespace {
// any_cast matches exact types, so a short or a bool gives no number. A text must be a number from
// end to end: "3.0" works, "3 " does not.
std::optional<double> AsDouble(const std::any& a)
{
    if (auto* v = std::any_cast<int>(&a))
        return *v;
    if (auto* v = std::any_cast<int64_t>(&a))
        return static_cast<double>(*v);
    if (auto* v = std::any_cast<uint32_t>(&a))
        return *v;
    if (auto* v = std::any_cast<double>(&a))
        return *v;
    if (auto* v = std::any_cast<float>(&a))
        return *v;
    if (auto* v = std::any_cast<std::string>(&a)) {
        double d = 0;
        auto [end, error] = std::from_chars(v->data(), v->data() + v->size(), d);
        if (error == std::errc() && end == v->data() + v->size() && !v->empty())
            return d;
    }
    if (auto* v = std::any_cast<const char*>(&a))
        return AsDouble(std::any(std::string(*v)));
    return std::nullopt;
}

std::optional<std::string> AsText(const std::any& a)
{
    if (auto* v = std::any_cast<std::string>(&a))
        return *v;
    if (auto* v = std::any_cast<const char*>(&a))
        return std::string(*v ? *v : "");
    if (auto d = AsDouble(a)) {
        // Whole numbers are written without decimals so that 3 matches the text "3";
        // std::to_string on the double would give "3.000000".
        if (*d == std::floor(*d))
            return std::to_string(static_cast<int64_t>(*d));
        return std::to_string(*d);
    }
    if (auto* v = std::any_cast<bool>(&a))
        return std::string(*v ? "True" : "False");
    return std::nullopt;
}

// Texts match in any case, so "TRUE" is true. Numbers do not convert: 1 becomes the text "1",
// which is neither word.
std::optional<bool> AsBool(const std::any& a)
{
    if (auto* v = std::any_cast<bool>(&a))
        return *v;
    if (auto t = AsText(a)) {
        const std::string s = TextRules::LowerAscii(*t);
        if (s == "true")
            return true;
        if (s == "false")
            return false;
    }
    return std::nullopt;
}

// Leaves out texts, though AsDouble can read them, so that a text on the value side is compared as
// text.
bool IsNumeric(const std::any& a)
{
    return a.type() == typeid(int) || a.type() == typeid(int64_t) || a.type() == typeid(uint32_t) ||
           a.type() == typeid(double) || a.type() == typeid(float);
}
} // namespace

bool EqualConverter::AreEqual(const std::any& value, const std::any& parameter)
{
    if (!value.has_value() && !parameter.has_value())
        return true;
    if (!value.has_value() || !parameter.has_value())
        return false;
    if (IsNumeric(value)) {
        auto a = AsDouble(value), b = AsDouble(parameter);
        return a && b && *a == *b;
    }
    if (value.type() == typeid(bool)) {
        auto b = AsBool(parameter);
        return b && *b == std::any_cast<bool>(value);
    }
    if (value.type() == typeid(std::string) || value.type() == typeid(const char*)) {
        auto a = AsText(value), b = AsText(parameter);
        return a && b && *a == *b;
    }
    if (value.type() == typeid(ScaleBy)) {
        if (parameter.type() == typeid(ScaleBy))
            return std::any_cast<ScaleBy>(value) == std::any_cast<ScaleBy>(parameter);
        // Requires a std::string, and the name must match in case as well.
        const std::string* text = std::any_cast<std::string>(&parameter);
        if (!text)
            return false;
        // A text converts to a member by its name or number.
        for (const auto& [m, name] : EnumMembers<ScaleBy>::Get())
            if (*text == name || *text == std::to_string(static_cast<int>(m)))
                return m == std::any_cast<ScaleBy>(value);
        return false;
    }
    if (value.type() == typeid(Visibility) && parameter.type() == typeid(Visibility))
        return std::any_cast<Visibility>(value) == std::any_cast<Visibility>(parameter);
    return false;
}

} // namespace Ostrel::Peekora::WinUI::Utilities
