#pragma once
// Windows only. The preview of JPEG 2000 files: decoded regions at the reduction each view
// needs, a context menu of zoom presets and a command that opens the file in the app.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Ostrel.Peekora.Core/Handlers/RenderedPreviewHandler.h"
#include "Tarvo.Shell/Jp2PreviewImage.h"

namespace Tarvo::Shell {

class Jp2PreviewHandler : public Ostrel::Peekora::Core::Handlers::RenderedPreviewHandler {
  public:
    // {2f67eacb-839c-4804-bc7c-8f8502ec4077}
    static constexpr GUID CLSID = {0x2f67eacb, 0x839c, 0x4804, {0xbc, 0x7c, 0x8f, 0x85, 0x02, 0xec, 0x40, 0x77}};

    // Makes the drawable picture of decoded samples (the display layer's picture).
    static void SetPictureFactory(Jp2PreviewImage::PictureFactory factory);
    // Starts the app with the quoted item; the product's background activation unless replaced.
    using Launcher = std::function<void(const std::optional<std::string>& argument)>;
    static void SetLauncher(Launcher launcher);

    // Shows the context menu at a screen point (TrackPopupMenu unless replaced, by tests).
    using MenuTracker = std::function<void(HMENU menu, int x, int y, HWND window)>;
    static void SetMenuTracker(MenuTracker tracker);

    Jp2PreviewHandler() = default;

    float MaxScale() override;
    // The popup menu of zoom presets around the current scale.
    HMENU BuildZoomMenu();

  protected:
    bool InitializeWithFile(const std::string& path) override;
    bool InitializeWithShellItem(IShellItem* item) override;
    std::optional<LRESULT> WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    std::shared_ptr<Ostrel::Peekora::Core::Handlers::PreviewFrame>
    RenderFrame(const std::shared_ptr<Ostrel::Peekora::Core::Handlers::PreviewContent>& content,
                const Ostrel::Peekora::Core::Handlers::PreviewView& view,
                const Ostrel::Threading::CancellationToken& token) override;
    bool HonorColorProfileSafe() override;

  private:
    bool Load(const std::string& name, const std::function<std::unique_ptr<Jp2ImageDecoder>()>& open);
    void OnCommand(uint32_t id);
    std::shared_ptr<Jp2PreviewImage> Image() const;
};

} // namespace Tarvo::Shell
