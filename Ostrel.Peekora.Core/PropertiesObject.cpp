/*
 * Keeps named values in a hash table keyed by the folded name, and supplies the number formatter
 * and text parsers that PropertyValue converts through. A write compares and stores under lock_,
 * then releases it before bumping the generation and raising the change event. Reads copy values
 * out under a shared lock, so no reference into the table escapes. flagLock_ separately ties the
 * changed flag to the generation, so a caller that noted the generation earlier can clear the flag
 * without hiding a later change.
 */
#include "Ostrel.Peekora.Core/PropertiesObject.h"

#include <charconv>
#include <cstdio>
#include <mutex>

#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Peekora.Core/ArgumentErrors.h"

namespace Ostrel::Peekora::Core {

namespace PropertyValueDetail {

std::string FormatDouble(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    char buffer[64];
    // Gives the shortest digits that read back as the same double, whatever the locale: 0.1
    // becomes "0.1".
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

bool ParseInt64(const std::string& text, int64_t& value)
{
    std::string t = Ostrel::Diagnostics::Text::Trim(text);
    const char* begin = t.data();
    const char* end = t.data() + t.size();
    // from_chars rejects a leading plus, so it is stepped over here; a lone "+" then counts as
    // empty and fails.
    if (begin != end && *begin == '+')
        ++begin;
    if (begin == end)
        return false;
    auto result = std::from_chars(begin, end, value);
    // The error code catches overflow, and the end pointer rejects leftovers such as the ".5" of
    // "12.5".
    return result.ec == std::errc() && result.ptr == end;
}

bool ParseDouble(const std::string& text, double& value)
{
    std::string t = Ostrel::Diagnostics::Text::Trim(text);
    if (t.empty())
        return false;
    auto result = std::from_chars(t.data(), t.data() + t.size(), value);
    return result.ec == std::errc() && result.ptr == t.data() + t.size();
}

bool ParseBool(const std::string& text, bool& value)
{
    std::string t = Ostrel::Diagnostics::Text::Trim(text);
    if (Ostrel::Diagnostics::Text::EqualsIgnoreAsciiCase(t, "true")) {
        value = true;
        return true;
    }
    if (Ostrel::Diagnostics::Text::EqualsIgnoreAsciiCase(t, "false")) {
        value = false;
        return true;
    }
    return false;
}

} // namespace PropertyValueDetail

PropertiesObject::PropertiesObject()
{
    store_.reserve(31);
}

// Folds ASCII letters only, so the key does not depend on the locale; other bytes must match
// exactly.
std::string PropertiesObject::Fold(std::string_view name)
{
    std::string folded(name);
    for (auto& c : folded)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return folded;
}

void PropertiesObject::CheckName(std::string_view name)
{
    if (name.empty())
        throw ArgumentNullException("propertyName");
}

void PropertiesObject::SetHasChanged(bool value)
{
    std::lock_guard guard(flagLock_);
    hasChanged_ = value;
}

void PropertiesObject::MarkChanged()
{
    // The counter and the flag change under one lock, so the compare-and-clear below cannot fall
    // between them.
    std::lock_guard guard(flagLock_);
    ++generation_;
    hasChanged_ = true;
}

void PropertiesObject::ClearHasChangedIfUnchangedSince(uint64_t generation)
{
    std::lock_guard guard(flagLock_);
    if (generation_.load() == generation)
        hasChanged_ = false;
}

bool PropertiesObject::TryGetPropertyValue(std::string_view name, PropertyValue& value) const
{
    CheckName(name);
    std::shared_lock guard(lock_);
    auto it = store_.find(Fold(name));
    if (it == store_.end())
        return false;
    value = it->second.Value;
    return true;
}

PropertyValue PropertiesObject::GetRawPropertyValue(std::string_view name) const
{
    PropertyValue value;
    // An absent name leaves the default none in place, so absent and stored none look alike here.
    TryGetPropertyValue(name, value);
    return value;
}

std::optional<std::string> PropertiesObject::GetNullifiedValue(std::string_view name) const
{
    auto text = GetRawPropertyValue(name).ToText();
    if (!text)
        return std::nullopt;
    std::string trimmed = Ostrel::Diagnostics::Text::Trim(*text);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

bool PropertiesObject::SetPropertyValue(PropertyValue value, std::string_view name)
{
    CheckName(name);
    std::string key = Fold(name);
    bool changed = false;
    {
        std::unique_lock guard(lock_);
        auto it = store_.find(key);
        if (it == store_.end()) {
            // The slot keeps the first spelling: after "Width" and then "WIDTH" there is one
            // entry, and Snapshot still names it "Width".
            store_.emplace(std::move(key), Slot{std::string(name), std::move(value)});
            changed = true;
        } else {
            changed = !(it->second.Value == value);
            it->second.Value = std::move(value);
        }
    }
    // Runs after lock_ is released, so a handler may read or write this object without
    // deadlocking.
    if (changed) {
        MarkChanged();
        propertyChanged_.Raise(this, std::string(name));
    }
    return changed;
}

void PropertiesObject::RemoveProperties(const std::function<bool(const std::string& name)>& match)
{
    if (!match)
        throw ArgumentNullException("match");
    std::vector<std::string> names;
    // Matching runs on a copy, so the callback holds no lock and the table is not altered while
    // being walked.
    for (const auto& [name, value] : Snapshot())
        if (match(name))
            names.push_back(name);
    for (const auto& name : names) {
        bool removed = false;
        {
            std::unique_lock guard(lock_);
            removed = store_.erase(Fold(name)) > 0;
        }
        // Another thread may have erased the name since the snapshot; then nothing is reported.
        if (removed) {
            MarkChanged();
            propertyChanged_.Raise(this, name);
        }
    }
}

std::vector<std::pair<std::string, PropertyValue>> PropertiesObject::Snapshot() const
{
    std::shared_lock guard(lock_);
    std::vector<std::pair<std::string, PropertyValue>> pairs;
    pairs.reserve(store_.size());
    for (const auto& [key, slot] : store_)
        pairs.emplace_back(slot.Name, slot.Value);
    return pairs;
}

// Marks no change and raises no event, unlike RemoveProperties.
void PropertiesObject::ClearStore()
{
    std::unique_lock guard(lock_);
    store_.clear();
}

} // namespace Ostrel::Peekora::Core
