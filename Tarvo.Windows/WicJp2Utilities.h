#pragma once
// The one-call road from a JPEG 2000 file or stream to a premultiplied 32-bit BGRA WIC bitmap,
// for the thumbnail handler and the WIC decoder. Nothing escapes TryLoadBitmap: failures come
// back as Jp2DecodeException and are written to the event-tracing channel (Jp2DisplayTrace).
#include <filesystem>
#include <memory>
#include <optional>

#include "Tarvo/Jp2DecodeException.h"
#include "Tarvo/Jp2DecodeOptions.h"
#include "Tarvo/Jp2Samples.h"
#include "Tarvo/Jp2Stream.h"

struct IWICBitmap;

namespace Tarvo::Windows {

class WicJp2Utilities {
  public:
    static constexpr int32_t LargestSide = 8192;

    // A copy whose MaxWidth and MaxHeight lie in 1..8192 (others become 8192).
    static Jp2DecodeOptions ForWic(const std::optional<Jp2DecodeOptions>& options);

    // Jp2Picture::ToBitmap with the options' StretchHighDepth and ApplyColorProfile; the caller
    // owns the answered reference. Throws what rendering throws.
    static IWICBitmap* ToBitmap(const Jp2Samples& samples, const Jp2DecodeOptions& options);

    // Decodes the whole image within the WIC caps and renders it; *bitmap gets a reference the
    // caller releases, or null on failure. Answers the failure, or none.
    static std::optional<Jp2DecodeException> TryLoadBitmap(const std::filesystem::path& path,
                                                           const std::optional<Jp2DecodeOptions>& options,
                                                           IWICBitmap** bitmap) noexcept;
    static std::optional<Jp2DecodeException> TryLoadBitmap(const std::shared_ptr<Jp2Stream>& stream,
                                                           const std::optional<Jp2DecodeOptions>& options,
                                                           IWICBitmap** bitmap) noexcept;
};

} // namespace Tarvo::Windows
