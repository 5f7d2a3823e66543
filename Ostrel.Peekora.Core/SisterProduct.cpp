/*
 * Parses, formats and generates GUIDs, and holds the fixed list of sister products. Each product
 * can tell whether it is installed by passing the package family part of its app id to
 * ProductInfo.
 */
#include "Ostrel.Peekora.Core/SisterProduct.h"

#include <cstdio>
#include <random>

#include "Ostrel.Peekora.Core/ProductInfo.h"

namespace Ostrel::Peekora::Core {

std::string Guid::ToString() const
{
    // The text takes 36 characters and a terminator, so 40 bytes are enough.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", Data1, Data2, Data3,
                  Data4[0], Data4[1], Data4[2], Data4[3], Data4[4], Data4[5], Data4[6], Data4[7]);
    return buffer;
}

std::optional<Guid> Guid::Parse(const std::string& input)
{
    std::string text = input;
    // Braces are removed only as a pair around exactly 36 characters.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    std::string hex;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            continue;
        char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return std::nullopt;
        hex.push_back(c);
    }
    // hex now holds 32 checked digits, so stoull cannot throw. For
    // "6c1e2a47-93b0-4f5d-8e21-7a4c9b03d5e8", Data1 becomes 0x6c1e2a47, Data2 0x93b0, Data3
    // 0x4f5d, and Data4 starts with 0x8e, 0x21.
    auto take = [&](size_t at, size_t n) { return std::stoull(hex.substr(at, n), nullptr, 16); };
    Guid g;
    g.Data1 = static_cast<uint32_t>(take(0, 8));
    g.Data2 = static_cast<uint16_t>(take(8, 4));
    g.Data3 = static_cast<uint16_t>(take(12, 4));
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = static_cast<uint8_t>(take(16 + 2 * i, 2));
    return g;
}

Guid Guid::NewGuid()
{
    // One engine per thread, so concurrent calls need no lock.
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    uint64_t a = engine(), b = engine();
    Guid g;
    g.Data1 = static_cast<uint32_t>(a >> 32);
    g.Data2 = static_cast<uint16_t>(a >> 16);
    // The top four bits are replaced by the version: 0xABCD becomes 0x4BCD.
    g.Data3 = static_cast<uint16_t>((a & 0x0FFF) | 0x4000); // version 4
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = static_cast<uint8_t>(b >> (8 * i));
    // The top two bits become binary 10: 0xFF turns into 0xBF.
    g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3F) | 0x80); // variant 1
    return g;
}

bool SisterProduct::IsInstalled() const
{
    if (!AppUserModelId)
        return false;
    auto bang = AppUserModelId->find('!');
    // An id such as "!App" has no family part to ask for.
    if (bang == std::string::npos || bang == 0)
        return false;
    return ProductInfo::IsPackageFamilyInstalled(AppUserModelId->substr(0, bang)) == true;
}

std::string SisterProduct::ToString() const
{
    // Checks the installation on each call, so the text can change between calls; a missing app id
    // prints as empty.
    return "SisterProduct { Key = " + Key + ", AppGuid = " + AppGuid.ToString() +
           ", StoreProductId = " + StoreProductId + ", AppUserModelId = " + AppUserModelId.value_or("") +
           ", IsInstalled = " + (IsInstalled() ? "True" : "False") + " }";
}

const std::vector<SisterProduct>& SisterProduct::Table()
{
    // Built on the first call. The Parse results are dereferenced unchecked, so a new entry needs
    // a well-formed GUID literal.
    static const std::vector<SisterProduct> table = {
        SisterProduct("Tessavue", *Guid::Parse("6c1e2a47-93b0-4f5d-8e21-7a4c9b03d5e8"), "9NQ7T2KX4WZL",
                      std::string("OstrelKemdale.Tessavue_3v9k2m7q1xw4e!App")),
        SisterProduct("Lumenfold", *Guid::Parse("b84f0d12-5e6a-4c37-a9d1-2f70e8c4b613"), "9PL3M8RV1QJD",
                      std::string("OstrelKemdale.Lumenfold_3v9k2m7q1xw4e!App")),
        SisterProduct("Quarnel", *Guid::Parse("d2a95c3e-0b71-4e48-86f4-c1e7a3b59024"), "9MX5W1HB7KCT",
                      std::string("OstrelKemdale.QuarnelPreview_3v9k2m7q1xw4e!App")),
    };
    return table;
}

} // namespace Ostrel::Peekora::Core
