/*
 * Turns the text arguments of batch commands into numbers, enum values and flags, and formats the
 * texts the dump commands write. The functions share no state, so they can be called in any order.
 * Numbers cuts a list into pieces and passes each one to Real, while the two enum readers pass
 * their name tables to ParseEnum. The readers report missing text through their result: no value,
 * an empty list or false.
 */
#include "Quarnel/Utilities/BatchArguments.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "Ostrel.Diagnostics/TextUtilities.h"

namespace Quarnel {

namespace Text = Ostrel::Diagnostics::Text;
using Ostrel::Peekora::WinUI::Ui::ElementTheme;

namespace {

// Names are tried first, then the whole trimmed text as a decimal integer. The number is cast
// without being compared with the table, so a caller can receive a value that has no name there.
template <class E>
std::optional<E> ParseEnum(std::optional<std::string_view> text,
                           std::initializer_list<std::pair<std::string_view, E>> names)
{
    if (!text)
        return std::nullopt;
    std::string t = Text::Trim(*text);
    if (t.empty())
        return std::nullopt;
    for (auto& [name, value] : names)
        if (Text::EqualsIgnoreAsciiCase(t, name))
            return value;
    int number = 0;
    // from_chars takes a minus sign but not a plus, so a leading plus is stepped over. Reading
    // t[0] relies on the empty test above.
    const char* begin = t.data() + (t[0] == '+' ? 1 : 0);
    auto [end, ec] = std::from_chars(begin, t.data() + t.size(), number);
    // The number has to use up the whole text, so "2x" is refused, as is a value too large for
    // int.
    if (ec != std::errc() || end != t.data() + t.size())
        return std::nullopt;
    return static_cast<E>(number);
}

} // namespace

std::optional<double> BatchArguments::Real(std::optional<std::string_view> text)
{
    if (!text)
        return std::nullopt;
    std::string t = Text::Trim(*text);
    // Thousands separators only before the point and not leading.
    size_t point = std::min(t.find_first_of(".eE"), t.size());
    std::string digits;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == ',') {
            // A comma counts only after a digit and before the point or exponent: "1,234.5"
            // becomes "1234.5", while ",5" and "1.2,3" are refused. Group lengths are not checked,
            // so "1,2" reads as 12.
            if (i >= point || digits.empty() || !std::isdigit(static_cast<unsigned char>(digits.back())))
                return std::nullopt;
            continue;
        }
        digits.push_back(t[i]);
    }
    if (digits.empty())
        return std::nullopt;
    const char* begin = digits.data() + (digits[0] == '+' ? 1 : 0);
    // Without this test "+-5" would be read as -5 once the plus is skipped. For a lone "+", begin
    // points at the string's closing NUL, which may be read.
    if (begin != digits.data() && (*begin == '-' || *begin == '+'))
        return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(begin, digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

std::vector<double> BatchArguments::Numbers(std::optional<std::string_view> text)
{
    std::vector<double> numbers;
    if (!text)
        return numbers;
    std::string_view s = *text;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (std::isspace(static_cast<unsigned char>(s[i])) || s[i] == ','))
            ++i;
        size_t j = i;
        while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j])) && s[j] != ',')
            ++j;
        // Trailing separators leave an empty last piece. Stopping here makes "1, " a list of one
        // number instead of an unreadable one.
        if (j == i)
            break;
        auto value = Real(s.substr(i, j - i));
        // One bad piece discards the numbers already read, so a caller that tests the count does
        // not act on half a list.
        if (!value)
            return {};
        numbers.push_back(*value);
        i = j;
    }
    return numbers;
}

std::optional<ScaleBy> BatchArguments::ParseScaleBy(std::optional<std::string_view> text)
{
    return ParseEnum<ScaleBy>(text, {{"LongestSide", ScaleBy::LongestSide},
                                     {"SmallestSide", ScaleBy::SmallestSide},
                                     {"Width", ScaleBy::Width},
                                     {"Height", ScaleBy::Height},
                                     {"None", ScaleBy::None}});
}

std::optional<ElementTheme> BatchArguments::ParseTheme(std::optional<std::string_view> text)
{
    return ParseEnum<ElementTheme>(
        text, {{"Default", ElementTheme::Default}, {"Light", ElementTheme::Light}, {"Dark", ElementTheme::Dark}});
}

bool BatchArguments::IsOn(std::optional<std::string_view> text)
{
    return text && Text::EqualsIgnoreAsciiCase(*text, "on");
}

int32_t BatchArguments::SaturateInt32(double value) noexcept
{
    // NaN compares false with both limits and would reach the cast, so it is handled first.
    // Casting an out-of-range double is undefined, hence the limits: 3e9 gives 2147483647 and -2.7
    // gives -2.
    if (std::isnan(value))
        return 0;
    if (value >= std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value <= std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

std::string BatchArguments::DumpText(const std::optional<std::string>& viewerState, ScaleBy scaleBy)
{
    return viewerState.value_or("no image") + " scaleBy:" + AppState::ScaleByName(scaleBy);
}

std::string BatchArguments::PaneText(std::string_view pane, std::string_view page, bool canGoBack)
{
    return "pane:" + std::string(pane) + " page:" + std::string(page) + " back:" + (canGoBack ? "True" : "False");
}

} // namespace Quarnel
