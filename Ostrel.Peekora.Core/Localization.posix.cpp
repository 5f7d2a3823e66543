/*
 * Checks a culture name by its form alone, splitting it at hyphens or underscores and testing each
 * part for length and characters.
 */
#include "Ostrel.Peekora.Core/Localization.h"

namespace Ostrel::Peekora::Core {
namespace {

// True for an empty part, so the caller tests for emptiness separately.
bool AllOf(std::string_view part, bool (*test)(char))
{
    for (char c : part)
        if (!test(c))
            return false;
    return true;
}

bool IsAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsAlnum(char c)
{
    return IsAlpha(c) || IsDigit(c);
}

} // namespace

// Natively there is no culture database: a well-formed language tag counts as known
// (language, then optional script, region and variants).
bool Localization::IsKnownCultureName(const std::string& name)
{
    if (name.size() > 84)
        return false;
    size_t start = 0;
    int index = 0;
    // The <= lets an empty name or a trailing separator, as in "de-", produce an empty part, which
    // is refused.
    while (start <= name.size()) {
        size_t end = name.find_first_of("-_", start);
        if (end == std::string::npos)
            end = name.size();
        std::string_view part(name.data() + start, end - start);
        if (part.empty() || part.size() > 8 || !AllOf(part, IsAlnum))
            return false;
        // Only the first part must be two or three letters, so "pt-BR" passes and "p1-BR" fails.
        if (index == 0 && !((part.size() == 2 || part.size() == 3) && AllOf(part, IsAlpha)))
            return false;
        ++index;
        start = end + 1;
        if (end == name.size())
            break;
    }
    return true;
}

} // namespace Ostrel::Peekora::Core
