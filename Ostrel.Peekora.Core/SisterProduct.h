#pragma once
// One of the maker's other products, shown by the app's sister-products panel.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Ostrel::Peekora::Core {

struct Guid {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};

    bool operator==(const Guid&) const = default;
    // Lower-case hyphenated form, such as 2f67eacb-839c-4804-bc7c-8f8502ec4077.
    std::string ToString() const;
    // Accepts the hyphenated form with or without braces; none otherwise.
    static std::optional<Guid> Parse(const std::string& text);
    static Guid NewGuid();
};

class SisterProduct {
  public:
    SisterProduct(std::string key, Guid appGuid, std::string storeProductId, std::optional<std::string> appUserModelId)
        : Key(std::move(key)), AppGuid(appGuid), StoreProductId(std::move(storeProductId)),
          AppUserModelId(std::move(appUserModelId))
    {
    }

    std::string Key;
    Guid AppGuid;
    std::string StoreProductId;
    std::optional<std::string> AppUserModelId; // package family name, "!", application id

    // Installed when the id has a family part before its first "!" and that family is installed.
    bool IsInstalled() const;
    std::string ToString() const;
    bool operator==(const SisterProduct& other) const
    {
        return Key == other.Key && AppGuid == other.AppGuid && StoreProductId == other.StoreProductId &&
               AppUserModelId == other.AppUserModelId;
    }

    // The maker's products.
    static const std::vector<SisterProduct>& Table();
};

} // namespace Ostrel::Peekora::Core
