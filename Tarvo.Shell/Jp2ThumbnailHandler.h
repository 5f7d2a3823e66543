#pragma once
// Windows only. Thumbnails of JPEG 2000 files: the header is checked at initialization, the
// image decoded at the finest reduction that fits the requested square when it is asked for.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Ostrel.Peekora.Core/Handlers/BaseThumbnailHandler.h"
#include "Tarvo/Jp2DecodeOptions.h"
#include "Tarvo/Jp2Stream.h"

namespace Tarvo::Shell {

class Jp2ThumbnailHandler : public Ostrel::Peekora::Core::Handlers::BaseThumbnailHandler {
  public:
    // {3f412179-69d2-41e8-95b6-ec04769b024a}
    static constexpr GUID CLSID = {0x3f412179, 0x69d2, 0x41e8, {0x95, 0xb6, 0xec, 0x04, 0x76, 0x9b, 0x02, 0x4a}};

    // Decodes the whole image with the options and renders it into a WIC bitmap (path or stream);
    // null after logging why. The display layer's road unless replaced.
    using BitmapLoader = std::function<Microsoft::WRL::ComPtr<IWICBitmapSource>(
        const std::optional<std::filesystem::path>& path, const std::shared_ptr<Jp2Stream>& stream,
        const Jp2DecodeOptions& options)>;
    static void SetBitmapLoader(BitmapLoader loader);
    static BitmapLoader CurrentBitmapLoader();

    Jp2ThumbnailHandler() = default;

    // The options of a thumbnail of about cx pixels.
    static Jp2DecodeOptions OptionsFor(uint32_t cx, bool applyColorProfile);

  protected:
    void ResetItem() override;
    bool InitializeWithStream(IStream* stream) override;
    bool InitializeWithFile(const std::string& path) override;
    bool InitializeWithShellItem(IShellItem* item) override;
    HBITMAP GetThumbnail(uint32_t cx) override;

  private:
    bool Validate(const std::shared_ptr<Jp2Stream>& stream);
    std::string NameForLog() const;

    std::optional<std::string> filePath_;
    Microsoft::WRL::ComPtr<IStream> itemStream_;
    // The stream the header was checked on, readable again from its start.
    std::shared_ptr<Jp2Stream> validated_;
};

} // namespace Tarvo::Shell
