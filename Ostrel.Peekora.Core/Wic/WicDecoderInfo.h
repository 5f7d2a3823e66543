#pragma once
// The description of a product's WIC decoder: container format, MIME types, signature patterns
// and pixel formats, registered by the installer and matched by the decoder's capability test.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Ostrel.Peekora.Core/Utilities/Guid.h"

namespace Ostrel::Peekora::Core::Wic {

using Utilities::Guid;

struct WicSignaturePattern {
    std::vector<uint8_t> Bytes;
    uint32_t Position = 0;

    // Exact bytes at Position; false when the head is too short.
    bool Matches(std::span<const uint8_t> head) const;
};

class WicCodecInfo {
  public:
    // {822592E7-5050-4017-B1AE-738CCE43596B}
    static const Guid& Vendor();
};

class WicDecoderInfo {
  public:
    // GUID_WICPixelFormat32bppBGRA
    static const Guid& PixelFormat32bppBGRA();

    WicDecoderInfo();
    virtual ~WicDecoderInfo() = default;

    std::vector<Guid> PixelFormats;
    std::vector<std::string> MimeTypes;
    std::vector<WicSignaturePattern> Patterns;
    Guid ContainerFormat;
    // Firm name, a blank, FormatName and " Decoder".
    std::string FriendlyName() const;
    virtual std::string FormatName() const = 0;

    size_t SignatureLength() const;
    bool Matches(std::span<const uint8_t> head) const;
};

} // namespace Ostrel::Peekora::Core::Wic
