/*
 * Decodes JPEG 2000 files and streams into WIC bitmaps for callers that want no exceptions. Both
 * loaders supply a log prefix and a decoding lambda to one shared template, which adapts the
 * options, decodes to samples, converts those to a bitmap and passes it out. A decode failure is
 * logged and comes back as a returned exception value instead of being thrown.
 */
#include "Tarvo.Windows/WicJp2Utilities.h"

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Tarvo.Windows/Jp2DisplayTrace.h"
#include "Tarvo.Windows/Jp2Picture.h"
#include "Tarvo/Jp2Decoder.h"

namespace Tarvo::Windows {

namespace {

template <class Decode>
std::optional<Jp2DecodeException> TryLoad(const std::string& what, const std::optional<Jp2DecodeOptions>& options,
                                          IWICBitmap** bitmap, Decode decode) noexcept
{
    // Cleared before any step that can fail, so a caller of this template sees null after a
    // failure and not a stale pointer.
    if (bitmap)
        *bitmap = nullptr;
    try {
        try {
            // The adapted options drive both the decode and the conversion, so the two steps
            // cannot disagree.
            const Jp2DecodeOptions capped = WicJp2Utilities::ForWic(options);
            const Jp2Samples samples = decode(capped);
            // This reference has one owner: the caller if an out pointer was given, otherwise it
            // is released below.
            IWICBitmap* made = WicJp2Utilities::ToBitmap(samples, capped);
            if (bitmap)
                *bitmap = made;
            else if (made)
                made->Release();
            return std::nullopt;
        } catch (const Jp2DecodeException& e) {
            Jp2DisplayTrace::Error("TryLoadBitmap", what + e.what());
            return e;
        } catch (const std::exception& e) {
            Jp2DisplayTrace::Error("TryLoadBitmap", what + Ostrel::Diagnostics::ExceptionText(e));
            // The caught exception travels along as the cause, behind a generic message.
            return Jp2DecodeException("An unexpected error occurred.", std::nullopt, std::current_exception());
        } catch (...) {
            Jp2DisplayTrace::Error("TryLoadBitmap", what + "unknown exception");
            return Jp2DecodeException("An unexpected error occurred.", std::nullopt, std::current_exception());
        }
    } catch (...) {
        // Only an allocation failure while reporting can land here.
        return std::nullopt;
    }
}

} // namespace

IWICBitmap* WicJp2Utilities::ToBitmap(const Jp2Samples& samples, const Jp2DecodeOptions& options)
{
    // Detach gives up the smart pointer's reference without releasing it, so the caller must
    // release the bitmap.
    return Jp2Picture::ToBitmap(samples, options.StretchHighDepth, options.ApplyColorProfile).Detach();
}

std::optional<Jp2DecodeException> WicJp2Utilities::TryLoadBitmap(const std::filesystem::path& path,
                                                                 const std::optional<Jp2DecodeOptions>& options,
                                                                 IWICBitmap** bitmap) noexcept
{
    // Building the prefix can throw on conversion or allocation, and this function is noexcept, so
    // that step has a try block of its own.
    std::string what;
    try {
        what = "Cannot decode '" + Ostrel::Diagnostics::Text::WideToUtf8(path.wstring()) + "': ";
    } catch (...) {
        return Jp2DecodeException("An unexpected error occurred.", std::nullopt, std::current_exception());
    }
    return TryLoad(what, options, bitmap, [&](const Jp2DecodeOptions& o) { return Jp2Decoder::DecodeSamples(path, o); });
}

std::optional<Jp2DecodeException> WicJp2Utilities::TryLoadBitmap(const std::shared_ptr<Jp2Stream>& stream,
                                                                 const std::optional<Jp2DecodeOptions>& options,
                                                                 IWICBitmap** bitmap) noexcept
{
    return TryLoad("Cannot decode the stream: ", options, bitmap,
                   [&](const Jp2DecodeOptions& o) { return Jp2Decoder::DecodeSamples(stream, o); });
}

} // namespace Tarvo::Windows
