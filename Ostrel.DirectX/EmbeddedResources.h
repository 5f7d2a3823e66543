#pragma once
// Named byte blobs compiled into a module (the shaders): the build turns each file into an
// array, and a module lists its blobs by file name.
#include <cstdint>
#include <span>
#include <string_view>

namespace Ostrel::DirectX {

struct EmbeddedResource {
    std::string_view Name; // plain file name, such as "Jp2Display.cso"
    std::span<const uint8_t> Bytes;
};

struct EmbeddedModule {
    std::string_view Name; // the module's simple name, such as "Tarvo.Windows"
    std::span<const EmbeddedResource> Resources;

    // The resource of that name, or null.
    const EmbeddedResource* Find(std::string_view name) const noexcept
    {
        for (const auto& resource : Resources)
            if (resource.Name == name)
                return &resource;
        return nullptr;
    }
};

} // namespace Ostrel::DirectX
