/*
 * Turns a pattern with brace tokens into text by two left-to-right passes. FormatWithTable trims
 * the pattern, hides each "{{" behind Placeholder, fills the plain tokens, then those right after
 * a hidden brace, and finally turns the placeholders back into "{". A token goes through
 * ReplaceToken, which looks in the property table first and the token source second, and ValueText
 * writes what the property yields. Two pieces of state are shared between threads, each behind its
 * own mutex: the current FormatProvider and the cache of property tables by type.
 */
#include "Ostrel.Peekora.Core/Utilities/StringFormatter.h"

#include <charconv>
#include <cmath>
#include <mutex>

namespace Ostrel::Peekora::Core::Utilities {

namespace {

// Holds an escaped brace while tokens are replaced.
constexpr std::string_view Placeholder = "\xEE\x80\x80"; // U+E000

// Lowers ASCII letters only. The bytes of multi-byte UTF-8 characters pass through, so names with
// other letters must match them exactly.
std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

// A space or one of the codes 9 to 13 (tab, line feed, vertical tab, form feed, carriage return),
// whatever the locale.
bool IsSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// `from` must not be empty: i moves on by from.size(), so an empty one would match at the same
// place without end.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to)
{
    std::string out;
    size_t i = 0;
    while (true) {
        size_t p = s.find(from, i);
        if (p == std::string_view::npos)
            break;
        out.append(s.substr(i, p - i));
        out.append(to);
        i = p + from.size();
    }
    out.append(s.substr(i));
    return out;
}

// One left-to-right pass replacing every `lead` + name + "}" (name: one or more characters
// other than braces); replaced text is not scanned again.
template <class Replace> std::string ReplaceTokens(std::string_view s, std::string_view lead, Replace replace)
{
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        if (s.substr(i, lead.size()) == lead) {
            size_t j = i + lead.size();
            while (j < s.size() && s[j] != '{' && s[j] != '}')
                ++j;
            // "{}" and an unclosed brace fail this test and stay as text. After a failure just one
            // byte is copied, so "{a{Size}" keeps "{a" and still fills the token that starts at
            // the second brace.
            if (j > i + lead.size() && j < s.size() && s[j] == '}') {
                std::string_view name = s.substr(i + lead.size(), j - i - lead.size());
                out.append(replace(name, s.substr(i, j + 1 - i)));
                i = j + 1;
                continue;
            }
        }
        out.push_back(s[i]);
        ++i;
    }
    return out;
}

std::mutex& CurrentLock()
{
    static std::mutex m;
    return m;
}

// Hands out the one shared object itself, so callers hold CurrentLock while they use it.
FormatProvider& CurrentProvider()
{
    static FormatProvider p = FormatProvider::Invariant();
    return p;
}

} // namespace

const FormatProvider& FormatProvider::Invariant()
{
    static const FormatProvider invariant{"", "."};
    return invariant;
}

// Returns a copy, so a formatting under way keeps its culture when another thread calls
// SetCurrent.
FormatProvider FormatProvider::Current()
{
    std::lock_guard lock(CurrentLock());
    return CurrentProvider();
}

void FormatProvider::SetCurrent(FormatProvider provider)
{
    std::lock_guard lock(CurrentLock());
    CurrentProvider() = std::move(provider);
}

// The pointer leads into the table and is valid no longer than the table is; null means the name
// is not listed.
const FormatProperty* FormatPropertyTable::Find(std::string_view name) const
{
    auto it = byName_.find(Lower(name));
    return it == byName_.end() ? nullptr : &properties_[it->second];
}

FormatPropertyTable StringFormatter::BuildPropertyMap(std::vector<FormatProperty> properties)
{
    FormatPropertyTable table;
    for (auto& p : properties) {
        if (!p.Get || p.HasIndexParameters)
            continue;
        std::string key = Lower(p.Name);
        if (table.byName_.count(key))
            continue;
        // The index is taken before the push_back below, so it is the place where the property
        // lands. For "Name", "Size", "SIZE" the map gets 0 and 1, and the third is dropped.
        table.byName_.emplace(std::move(key), table.properties_.size());
        table.properties_.push_back(std::move(p));
    }
    return table;
}

std::shared_ptr<const FormatPropertyTable> StringFormatter::TableFor(std::type_index type,
                                                                     const std::function<FormatPropertyTable()>& build)
{
    static std::mutex lock;
    static std::unordered_map<std::type_index, std::shared_ptr<const FormatPropertyTable>> cache;
    {
        std::lock_guard guard(lock);
        auto it = cache.find(type);
        if (it != cache.end())
            return it->second;
    }
    // Built outside the lock, so a slow build holds up no other type. Two threads may build the
    // same table at once; emplace then keeps the stored one and drops the later result.
    auto built = std::make_shared<const FormatPropertyTable>(build());
    std::lock_guard guard(lock);
    return cache.emplace(type, std::move(built)).first->second; // the first one stored stays
}

std::string StringFormatter::ValueText(const FormatValue& value, const FormatProvider& provider)
{
    struct Visitor {
        const FormatProvider& P;
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(int64_t v) const { return std::to_string(v); }
        std::string operator()(uint64_t v) const { return std::to_string(v); }
        std::string operator()(bool v) const { return v ? "True" : "False"; }
        std::string operator()(const SelfFormatting& f) const { return f ? f(P) : std::string(); }
        std::string operator()(double v) const
        {
            if (std::isnan(v))
                return "NaN";
            if (std::isinf(v))
                return v > 0 ? "Infinity" : "-Infinity";
            char buf[64];
            // Without a precision, to_chars gives the shortest digits that read back as the same
            // double, regardless of locale. 1e21 gives "1e+21" and is written "1E+21"; 1.5 with a
            // separator of "," becomes "1,5".
            auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
            std::string s(buf, ec == std::errc() ? end : buf);
            for (char& c : s)
                if (c == 'e')
                    c = 'E';
            return ReplaceAll(s, ".", P.DecimalSeparator);
        }
    };
    return std::visit(Visitor{provider}, value);
}

std::string StringFormatter::ReplaceToken(std::string_view name, std::string_view match,
                                          const FormatPropertyTable& table, const void* source,
                                          const IFormatTokenSource* tokens, const FormatProvider& provider)
{
    // Trimming lets "{ Size }" find Size. A property that yields an empty text still counts as
    // found, so the token source is not asked.
    name = Trim(name);
    if (const FormatProperty* p = table.Find(name))
        return ValueText(p->Get(source), provider);
    if (tokens) {
        if (auto text = tokens->GetToken(name))
            return *text;
    }
    return std::string(match);
}

std::optional<std::string> StringFormatter::FormatWithTable(std::optional<std::string_view> format, const void* source,
                                                            const FormatPropertyTable* table,
                                                            const IFormatTokenSource* tokens,
                                                            const FormatProvider* provider)
{
    if (!format)
        return std::nullopt;
    std::string_view trimmed = Trim(*format);
    if (trimmed.empty())
        return std::nullopt;
    // Nothing is replaced in this case, and a "{{" stays doubled.
    if (!source)
        return std::string(trimmed);
    // Declared at this level because `provider` may point to it until the function ends; one
    // snapshot serves both passes.
    FormatProvider current;
    if (!provider) {
        current = FormatProvider::Current();
        provider = &current;
    }
    static const FormatPropertyTable empty;
    const FormatPropertyTable& t = table ? *table : empty;

    // Hiding "{{" first keeps its second brace from opening a token in the first pass. With Size
    // 5, "{{{Size}" becomes Placeholder + "{Size}", then Placeholder + "5", and ends as "{5".
    std::string text = ReplaceAll(trimmed, "{{", Placeholder);
    text = ReplaceTokens(text, "{", [&](std::string_view name, std::string_view match) {
        return ReplaceToken(name, match, t, source, tokens, *provider);
    });
    // Fills a name that directly follows a hidden brace and puts the brace back before the value:
    // with Size 5, "{{Size}}" ends as "{5}".
    text = ReplaceTokens(text, Placeholder, [&](std::string_view name, std::string_view match) {
        return std::string(Placeholder) + ReplaceToken(name, match, t, source, tokens, *provider);
    });
    return ReplaceAll(text, Placeholder, "{");
}

} // namespace Ostrel::Peekora::Core::Utilities
