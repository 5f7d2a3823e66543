#include "Tarvo.Shell/Hosting/ComHosting.h"

#include <windows.h>

#include <atomic>

#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Peekora.Core/Hosting/ComRegistration.h"
#include "Ostrel.Peekora.Core/Resources/ShellStrings.h"
#include "Tarvo.Shell/Jp2Seams.h"
#include "Tarvo.Shell/Jp2ThumbnailHandler.h"
#include "Tarvo.Shell/Res.h"
#include "Tarvo.Shell/ShellHostInfo.h"
#include "Tarvo.Windows/WicJp2Utilities.h"

namespace Tarvo::Shell {
namespace {
// Any function of this file lies in the DLL whose path we want.
void ModuleAnchor() {}

// Thumbnails through the display layer's one-call road.
Microsoft::WRL::ComPtr<IWICBitmapSource> LoadThumbnailBitmap(const std::optional<std::filesystem::path>& path,
                                                             const std::shared_ptr<Jp2Stream>& stream,
                                                             const Jp2DecodeOptions& options)
{
    Microsoft::WRL::ComPtr<IWICBitmap> bitmap;
    auto failure = path ? Tarvo::Windows::WicJp2Utilities::TryLoadBitmap(*path, options, &bitmap)
                        : Tarvo::Windows::WicJp2Utilities::TryLoadBitmap(stream, options, &bitmap);
    if (failure)
        throw *failure;
    return bitmap;
}
} // namespace

void ComHosting::Initialize()
{
    static std::atomic<bool> done{false};
    if (done.exchange(true))
        return;
    Jp2Seams::InstallShared();
    if (!Jp2ThumbnailHandler::CurrentBitmapLoader())
        Jp2ThumbnailHandler::SetBitmapLoader(LoadThumbnailBitmap);
    ShellHostInfo::SetModulePath(std::filesystem::path(Ostrel::Diagnostics::Text::Utf8ToWide(ModulePath())));
    Ostrel::Peekora::Core::Resources::ShellStrings::Install(Res::ResourceManager());
}

std::optional<std::string> ComHosting::BuildPath()
{
    return Ostrel::Peekora::Core::Hosting::ComRegistration::GetModuleFilePath(
        reinterpret_cast<const void*>(&ModuleAnchor));
}

} // namespace Tarvo::Shell
