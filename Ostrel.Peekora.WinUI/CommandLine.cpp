/*
 * Sorts the tokens of a command line into two maps, one for switches by name and one for plain
 * values by position. From fills both in a single pass, and the lookups afterwards only read them.
 * Switch names compare without regard to case through IgnoreCaseLess, so a repeated switch in any
 * casing replaces the earlier value.
 */
#include "Ostrel.Peekora.WinUI/CommandLine.h"

#include <algorithm>
#include <cctype>

#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.WinUI/TextRules.h"
#include "Ostrel.Peekora.WinUI/WinUIPlatform.h"

namespace Ostrel::Peekora::WinUI {

using TextRules::LowerAscii;
using TextRules::Trim;

bool CommandLine::IgnoreCaseLess::operator()(const std::string& a, const std::string& b) const
{
    // The casts to unsigned char matter: std::tolower is undefined for negative char values, which
    // non-ASCII bytes can be.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

std::shared_ptr<CommandLine> CommandLine::From(const std::vector<std::string>& tokens)
{
    auto reader = std::make_shared<CommandLine>();
    for (size_t i = 1; i < tokens.size(); ++i) {
        const std::string token = Trim(tokens[i]);
        if (token.empty())
            continue;
        if (token[0] == '-' || token[0] == '/') {
            const std::string rest = token.substr(1);
            // Only the first colon splits, so "/out:C:\x" gives the name "out" and the value
            // "C:\x".
            const auto colon = rest.find(':');
            if (colon == std::string::npos)
                reader->named_[rest] = std::nullopt;
            else
                reader->named_[Trim(rest.substr(0, colon))] = Trim(rest.substr(colon + 1));
            continue;
        }
        // The index comes from the token's place, switches and blanks included: in {"app", "/a",
        // "b.png"} the value "b.png" gets index 1.
        reader->positional_[static_cast<int>(i) - 1] = token;
    }
    return reader;
}

CommandLine& CommandLine::Current()
{
    static const std::shared_ptr<CommandLine> current = From(Platform::ProcessArguments());
    return *current;
}

bool CommandLine::HasArgument(const std::optional<std::string>& name) const
{
    if (!name)
        throw Ostrel::Peekora::Core::ArgumentNullException("name");
    return named_.contains(*name);
}

std::optional<std::string> CommandLine::GetValue(const std::string& name) const
{
    auto it = named_.find(name);
    return it == named_.end() ? std::nullopt : it->second;
}

std::optional<bool> CommandLine::ParseBoolean(const std::string& text)
{
    return TextRules::ParseBoolean(text);
}

bool CommandLine::GetArgument(const std::string& name, bool defaultValue) const
{
    auto it = named_.find(name);
    if (it == named_.end())
        return defaultValue;
    if (!it->second || it->second->empty())
        return true;
    // A value that reads as neither true nor false gives the default, the same as an absent
    // switch.
    return ParseBoolean(*it->second).value_or(defaultValue);
}

} // namespace Ostrel::Peekora::WinUI
