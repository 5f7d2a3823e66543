/*
 * Fills the page's service table with calls into Windows for formats, known folders, the folder
 * dialog and the shell. The format lists are set while the table is built, whereas the callbacks
 * do their work when invoked. Paths travel as UTF-8 strings and become filesystem paths inside the
 * callbacks. Dispatcher, Pool, Settings, OpenJp2File and Owner keep their defaults here, so the
 * caller sets them afterwards.
 */
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "Ostrel.Peekora.Core/IOUtilities.h"
#include "Ostrel.Peekora.WinUI/Ui/ShellServices.h"
#include "Quarnel/Pages/ExportImagePage.h"

namespace Quarnel {

using Ostrel::Peekora::Core::ImageFormat;
using Ostrel::Peekora::Core::PathFromUtf8;
using Ostrel::Peekora::Core::PathToUtf8;
namespace Ui = Ostrel::Peekora::WinUI::Ui;

ExportPageServices SystemExportServices()
{
    ExportPageServices services;
    services.ImageFormats = ImageFormat::Formats();
    // The first PDF format found wins.
    for (const ImageFormat& format : ImageFormat::FormatsWithPdf())
        if (format.IsPdf()) {
            services.PdfFormat = format;
            break;
        }
    services.RunExport = [](const ExportRequest& request) { return RunExport(request); };
    services.PicturesFolder = [] {
        PWSTR path = nullptr;
        std::string folder;
        if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Pictures, 0, nullptr, &path)))
            folder = PathToUtf8(std::filesystem::path(path));
        // The shell allocates the string with the COM allocator; CoTaskMemFree accepts null, so
        // one call covers success and failure.
        CoTaskMemFree(path);
        return folder;
    };
    services.PickFolder = [](uintptr_t owner, const std::string& initialFolder) -> std::optional<std::string> {
        Ui::OpenDialogOptions options;
        options.PickFolder = true;
        options.ClientGuid = ExportImagePage::BrowseClientGuid;
        if (!initialFolder.empty())
            options.InitialFolder = PathFromUtf8(initialFolder);
        auto chosen = Ui::ShellServices::PickOpen(owner, options);
        return chosen ? std::optional<std::string>(PathToUtf8(*chosen)) : std::nullopt;
    };
    services.OpenFolder = [](const std::string& folder) { Ui::ShellServices::Open(PathFromUtf8(folder)); };
    return services;
}

} // namespace Quarnel
