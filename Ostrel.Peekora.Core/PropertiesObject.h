#pragma once
// A thread-safe property bag that stores every setting by name (ignoring case), reports each
// change and remembers whether anything changed since the last load or save.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Ostrel.Peekora.Core/NotifyPropertyChanged.h"
#include "Ostrel.Peekora.Core/PropertiesObjectValue.h"

namespace Ostrel::Peekora::Core {

class IPropertiesObject {
  public:
    virtual ~IPropertiesObject() = default;
    virtual bool HasChanged() const = 0;
    virtual void SetHasChanged(bool value) = 0;
    // The raw stored value; none when absent or stored as none.
    virtual PropertyValue GetRawPropertyValue(std::string_view name) const = 0;

    // The stored value converted to T; defaultValue when absent, none or not convertible.
    template <typename T> T GetPropertyValue(std::string_view name, T defaultValue) const
    {
        auto converted = GetRawPropertyValue(name).template ConvertTo<T>();
        return converted ? std::move(*converted) : std::move(defaultValue);
    }
};

class PropertiesObject : public IPropertiesObject, public INotifyPropertyChanged {
  public:
    PropertiesObject();
    PropertiesObject(const PropertiesObject&) = delete;
    PropertiesObject& operator=(const PropertiesObject&) = delete;

    PropertyChangedEvent& PropertyChanged() override { return propertyChanged_; }
    bool HasChanged() const override { return hasChanged_.load(); }
    void SetHasChanged(bool value) override;

    // False when the name is absent; true (value possibly none) when it is stored.
    bool TryGetPropertyValue(std::string_view name, PropertyValue& value) const;
    PropertyValue GetRawPropertyValue(std::string_view name) const override;
    // The stored value as trimmed invariant text; none when absent, none or blank.
    std::optional<std::string> GetNullifiedValue(std::string_view name) const;

    // Stores the value; true when the name was new or the value differs from the stored one.
    bool SetPropertyValue(PropertyValue value, std::string_view name);
    template <typename T> bool SetPropertyValue(T value, std::string_view name)
    {
        return SetPropertyValue(PropertyValue::Of(std::move(value)), name);
    }

    // Removes the names for which match is true; each removal counts as a change.
    void RemoveProperties(const std::function<bool(const std::string& name)>& match);
    // Name and value pairs at one moment, in no particular order.
    std::vector<std::pair<std::string, PropertyValue>> Snapshot() const;

    // Bumped on every change; a save clears HasChanged only when nothing changed meanwhile.
    uint64_t ChangeGeneration() const noexcept { return generation_.load(); }

  protected:
    void ClearStore();
    void MarkChanged();
    // Clears HasChanged unless a change happened after the generation was read.
    void ClearHasChangedIfUnchangedSince(uint64_t generation);

  private:
    static std::string Fold(std::string_view name);
    static void CheckName(std::string_view name);

    struct Slot {
        std::string Name;
        PropertyValue Value;
    };
    mutable std::shared_mutex lock_;
    std::unordered_map<std::string, Slot> store_;
    PropertyChangedEvent propertyChanged_;
    std::atomic<bool> hasChanged_{false};
    std::atomic<uint64_t> generation_{0};
    std::mutex flagLock_;
};

} // namespace Ostrel::Peekora::Core
