/*
 * Holds a value of a type known only at run time in a std::any, beside a pointer to a static table
 * of functions for that type. Of fills both together and reduces C strings and optionals to plain
 * stored types. Comparison and conversion go through the table, which widens numbers to int64_t or
 * double before ConvertTo narrows them to the requested type. A null table pointer is what marks
 * none, so it is tested before the table is used.
 */
#pragma once
// One value of a property bag: any copyable type, or none. Values compare by value equality
// (two nones are equal, values of different types never), format as invariant text and
// convert between the scalar kinds.
#include <any>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

namespace Ostrel::Peekora::Core {

namespace PropertyValueDetail {
template <typename T> struct IsOptional : std::false_type {
};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type {
};
// Lets a class with its own ToString take part in ToText; other class types except std::string
// have no text form.
template <typename T>
concept HasToString = requires(const T& value)
{
    {
        value.ToString()
        } -> std::convertible_to<std::string>;
};
std::string FormatDouble(double value);
bool ParseInt64(const std::string& text, int64_t& value);
bool ParseDouble(const std::string& text, double& value);
bool ParseBool(const std::string& text, bool& value);
} // namespace PropertyValueDetail

class PropertyValue {
  public:
    PropertyValue() = default; // none

    template <typename T> static PropertyValue Of(T value)
    {
        using V = std::decay_t<T>;
        if constexpr (std::is_same_v<V, PropertyValue>) {
            return value;
        } else if constexpr (std::is_same_v<V, const char*> || std::is_same_v<V, char*>) {
            // Stored as std::string, so a literal and a string with the same characters compare
            // equal and the pointer is not kept.
            return value == nullptr ? PropertyValue() : Of(std::string(value));
        } else if constexpr (PropertyValueDetail::IsOptional<V>::value) {
            // The optional wrapper is dropped: an optional holding 5 is stored as a plain int, an
            // empty one as none.
            return value ? Of(std::move(*value)) : PropertyValue();
        } else {
            PropertyValue p;
            p.value_ = std::move(value);
            p.ops_ = &OpsOf<V>::Table;
            return p;
        }
    }

    bool IsNone() const noexcept { return ops_ == nullptr; }
    const std::type_info& Type() const noexcept { return ops_ ? value_.type() : typeid(void); }
    // Needs the exact stored type and gives null otherwise; the pointer refers into this object
    // and lasts only as long as the value it holds.
    template <typename T> const T* As() const noexcept { return std::any_cast<T>(&value_); }

    bool operator==(const PropertyValue& other) const
    {
        // With at least one side none, the pointers are equal only when both are null.
        if (ops_ == nullptr || other.ops_ == nullptr)
            return ops_ == other.ops_;
        // Each type has its own table, so equal pointers prove equal types and make the casts
        // inside Equals valid. An int 1 and an int64_t 1 therefore differ, and replacing one with
        // the other in the bag counts as a change.
        return ops_ == other.ops_ && ops_->Equals(value_, other.value_);
    }

    // The value as invariant text ("True"/"False" for booleans); none for none or a type without a text form.
    std::optional<std::string> ToText() const
    {
        std::string text;
        if (ops_ != nullptr && ops_->ToText(value_, text))
            return text;
        return std::nullopt;
    }

    // The value converted to T; none when it is none or does not convert.
    template <typename T> std::optional<T> ConvertTo() const
    {
        if (ops_ == nullptr)
            return std::nullopt;
        // An exact match skips the conversions below, so a large uint64_t comes back intact
        // although it does not fit the int64_t path.
        if (const T* same = std::any_cast<T>(&value_))
            return *same;
        // Of never stores an optional, so the inner type is converted and the result wrapped
        // again.
        if constexpr (PropertyValueDetail::IsOptional<T>::value) {
            auto inner = ConvertTo<typename T::value_type>();
            if (!inner)
                return std::nullopt;
            return T(std::move(*inner));
        } else if constexpr (std::is_same_v<T, bool>) {
            int64_t i = 0;
            double d = 0;
            std::string text;
            if (ops_->ToInt64(value_, i))
                return i != 0;
            // NaN differs from 0, so without the isnan test it would read as true.
            if (ops_->ToDouble(value_, d))
                return !std::isnan(d) && d != 0;
            // Only the words true and false convert, in either case; the text "1" gives none.
            if (ops_->IsText && ops_->ToText(value_, text)) {
                bool b = false;
                if (PropertyValueDetail::ParseBool(text, b))
                    return b;
            }
            return std::nullopt;
        } else if constexpr (std::is_integral_v<T>) {
            int64_t i = 0;
            double d = 0;
            std::string text;
            if (ops_->ToInt64(value_, i))
                return InRange<T>(i);
            if (ops_->ToDouble(value_, d)) {
                if (!std::isfinite(d))
                    return std::nullopt;
                // Rounds instead of truncating; in the default rounding mode ties go to even, so
                // 2.5 gives 2 and 3.5 gives 4.
                double r = std::nearbyint(d);
                // Casting a double outside the int64_t range is undefined, so the limit sits just
                // below 2^63, about 9.22e18.
                if (r < -9.2e18 || r > 9.2e18)
                    return std::nullopt;
                return InRange<T>(static_cast<int64_t>(r));
            }
            // IsText keeps the ToString output of other classes from being parsed as a number. The
            // text "12.5" gives none here, whereas a stored double 12.5 gives 12.
            if (ops_->IsText && ops_->ToText(value_, text) && PropertyValueDetail::ParseInt64(text, i))
                return InRange<T>(i);
            return std::nullopt;
        } else if constexpr (std::is_floating_point_v<T>) {
            int64_t i = 0;
            double d = 0;
            std::string text;
            if (ops_->ToInt64(value_, i))
                return static_cast<T>(i);
            if (ops_->ToDouble(value_, d))
                return static_cast<T>(d);
            if (ops_->IsText && ops_->ToText(value_, text) && PropertyValueDetail::ParseDouble(text, d))
                return static_cast<T>(d);
            return std::nullopt;
        } else if constexpr (std::is_same_v<T, std::string>) {
            return ToText();
        } else {
            return std::nullopt;
        }
    }

  private:
    // The operations for one stored type. The functions assume the std::any holds exactly that
    // type and dereference the cast unchecked; the bool-returning converters report false when the
    // type has no such form.
    struct Ops {
        bool (*Equals)(const std::any&, const std::any&);
        bool (*ToText)(const std::any&, std::string&);
        bool (*ToInt64)(const std::any&, int64_t&);
        bool (*ToDouble)(const std::any&, double&);
        bool IsText;
    };

    // Gives none instead of wrapping: 300 requested as uint8_t does not convert.
    template <typename T> static std::optional<T> InRange(int64_t value)
    {
        if constexpr (std::is_unsigned_v<T>) {
            // The sign is tested first, because -1 cast to uint64_t would become the largest
            // value.
            if (value < 0 || static_cast<uint64_t>(value) > std::numeric_limits<T>::max())
                return std::nullopt;
        } else {
            if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max())
                return std::nullopt;
        }
        return static_cast<T>(value);
    }

    template <typename V> struct OpsOf {
        static bool Equals(const std::any& a, const std::any& b)
        {
            if constexpr (std::is_floating_point_v<V>) {
                V x = *std::any_cast<V>(&a), y = *std::any_cast<V>(&b);
                // Without the NaN case, storing NaN over NaN would be reported as a change every
                // time.
                return x == y || (std::isnan(x) && std::isnan(y)); // NaN equals NaN, as a stored value
            } else if constexpr (std::equality_comparable<V>)
                return *std::any_cast<V>(&a) == *std::any_cast<V>(&b);
            else
                return false;
        }
        static bool ToText(const std::any& a, std::string& text)
        {
            const V& v = *std::any_cast<V>(&a);
            if constexpr (std::is_same_v<V, std::string>) {
                // The order of the cases matters: bool is also an integral type and would
                // otherwise print as "1" or "0".
                text = v;
            } else if constexpr (std::is_same_v<V, bool>) {
                text = v ? "True" : "False";
            } else if constexpr (std::is_integral_v<V>) {
                text = std::to_string(v);
            } else if constexpr (std::is_floating_point_v<V>) {
                text = PropertyValueDetail::FormatDouble(static_cast<double>(v));
            } else if constexpr (PropertyValueDetail::HasToString<V>) {
                text = v.ToString();
            } else {
                return false;
            }
            return true;
        }
        static bool ToInt64(const std::any& a, int64_t& out)
        {
            // Covers bool too, so a stored true converts to 1.
            if constexpr (std::is_integral_v<V>) {
                const V& v = *std::any_cast<V>(&a);
                if constexpr (std::is_unsigned_v<V> && sizeof(V) >= sizeof(int64_t)) {
                    // Values above the int64_t maximum are refused, not wrapped to negatives; they
                    // still convert to their own type and to text.
                    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                        return false;
                }
                out = static_cast<int64_t>(v);
                return true;
            } else {
                (void)a;
                (void)out;
                return false;
            }
        }
        static bool ToDouble(const std::any& a, double& out)
        {
            if constexpr (std::is_floating_point_v<V>) {
                out = static_cast<double>(*std::any_cast<V>(&a));
                return true;
            } else {
                (void)a;
                (void)out;
                return false;
            }
        }
        // The address of this table serves as the type's identity in operator==.
        static constexpr Ops Table{&Equals, &ToText, &ToInt64, &ToDouble, std::is_same_v<V, std::string>};
    };

    std::any value_;
    const Ops* ops_ = nullptr;
};

} // namespace Ostrel::Peekora::Core
