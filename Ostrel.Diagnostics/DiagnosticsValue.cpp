/*
 * Turns a stored value into text that does not depend on the locale, choosing the form by the type
 * the variant holds.
 */
#include "Ostrel.Diagnostics/DiagnosticsValue.h"

#include <charconv>

namespace Ostrel::Diagnostics {

std::optional<std::string> DiagnosticsValue::Text() const
{
    struct Visitor {
        // Keeps a missing value distinct from an empty string.
        std::optional<std::string> operator()(std::monostate) const { return std::nullopt; }
        std::optional<std::string> operator()(bool v) const { return std::string(v ? "True" : "False"); }
        std::optional<std::string> operator()(int64_t v) const { return std::to_string(v); }
        std::optional<std::string> operator()(uint64_t v) const { return std::to_string(v); }
        std::optional<std::string> operator()(double v) const
        {
            char buffer[64];
            // Writes the shortest digits that read back as the same double, 0.1 as "0.1". No null
            // is added, so result.ptr marks the end.
            auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
            return std::string(buffer, result.ptr);
        }
        std::optional<std::string> operator()(const std::string& v) const { return v; }
    };
    return std::visit(Visitor{}, value_);
}

} // namespace Ostrel::Diagnostics
