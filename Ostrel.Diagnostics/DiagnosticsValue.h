#pragma once
// One value of an event line or a context line; the log turns it into a single token.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace Ostrel::Diagnostics {

class DiagnosticsValue {
  public:
    using Storage = std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string>;

    DiagnosticsValue() = default;
    DiagnosticsValue(std::nullptr_t) {}
    DiagnosticsValue(bool value) : value_(value) {}
    DiagnosticsValue(const char* value)
    {
        if (value != nullptr)
            value_ = std::string(value);
    }
    DiagnosticsValue(std::string value) : value_(std::move(value)) {}
    DiagnosticsValue(std::string_view value) : value_(std::string(value)) {}
    template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_signed_v<T>) DiagnosticsValue(T value)
        : value_(static_cast<int64_t>(value))
    {
    }
    template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_unsigned_v<T>) DiagnosticsValue(T value)
        : value_(static_cast<uint64_t>(value))
    {
    }
    template <typename T>
    requires std::is_floating_point_v<T> DiagnosticsValue(T value) : value_(static_cast<double>(value)) {}
    // Enumerations are written as their number.
    template <typename T>
    requires std::is_enum_v<T> DiagnosticsValue(T value)
        : DiagnosticsValue(static_cast<std::underlying_type_t<T>>(value))
    {
    }
    template <typename T> DiagnosticsValue(const std::optional<T>& value)
    {
        if (value)
            *this = DiagnosticsValue(*value);
    }

    bool IsNone() const noexcept { return std::holds_alternative<std::monostate>(value_); }
    const Storage& Value() const noexcept { return value_; }

    // Invariant text of the value; none for a missing value.
    std::optional<std::string> Text() const;

  private:
    Storage value_;
};

} // namespace Ostrel::Diagnostics
