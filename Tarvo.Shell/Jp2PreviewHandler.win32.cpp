/*
 * Connects a JPEG 2000 source to the preview's scheduler, window and menu. Both initialisers hand
 * their source to Load, which opens the decoder, wraps it with a picture factory and makes it the
 * current content; RenderFrame later draws from the content it is given. WindowProc shows the menu
 * and passes chosen ids to OnCommand. The replaceable callbacks are shared by all handlers in the
 * process, so they are copied under one lock and called outside it.
 */
#include "Tarvo.Shell/Jp2PreviewHandler.h"

#include <mutex>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/Handlers/ShellItemSupport.h"
#include "Ostrel.Peekora.Core/IOUtilities.h"
#include "Ostrel.Peekora.Core/ProductInfo.h"
#include "Tarvo.Shell/Jp2DisplayRoads.h"
#include "Tarvo.Shell/Jp2PreviewCommands.h"
#include "Tarvo.Shell/Jp2ShellStreams.h"
#include "Tarvo.Shell/Res.h"
#include "Tarvo.Shell/Settings.h"

namespace Tarvo::Shell {

using Ostrel::Peekora::Core::ArgumentNullException;
using Ostrel::Peekora::Core::Diagnostics;
namespace Handlers = Ostrel::Peekora::Core::Handlers;

namespace {

struct Seams {
    std::mutex Lock;
    Jp2PreviewImage::PictureFactory Pictures;
    Jp2PreviewHandler::Launcher Launch;
    Jp2PreviewHandler::MenuTracker Track;
};

Seams& TheSeams()
{
    static Seams seams;
    return seams;
}

} // namespace

void Jp2PreviewHandler::SetPictureFactory(Jp2PreviewImage::PictureFactory factory)
{
    std::lock_guard guard(TheSeams().Lock);
    TheSeams().Pictures = std::move(factory);
}

void Jp2PreviewHandler::SetLauncher(Launcher launcher)
{
    std::lock_guard guard(TheSeams().Lock);
    TheSeams().Launch = std::move(launcher);
}

void Jp2PreviewHandler::SetMenuTracker(MenuTracker tracker)
{
    std::lock_guard guard(TheSeams().Lock);
    TheSeams().Track = std::move(tracker);
}

std::shared_ptr<Jp2PreviewImage> Jp2PreviewHandler::Image() const
{
    // Null when nothing is loaded or the content is of another type, so callers must test it.
    return std::dynamic_pointer_cast<Jp2PreviewImage>(const_cast<Jp2PreviewHandler*>(this)->Scheduler().Content());
}

bool Jp2PreviewHandler::InitializeWithFile(const std::string& path)
{
    return Load(path, [&] { return Jp2ImageDecoder::Open(Ostrel::Peekora::Core::PathFromUtf8(path)); });
}

bool Jp2PreviewHandler::InitializeWithShellItem(IShellItem* item)
{
    if (item == nullptr)
        throw ArgumentNullException("item");
    // A file path is preferred and goes through the file loader; the stream is opened only for
    // items without one.
    if (auto path = Handlers::FileSystemPathOf(item))
        return InitializeWithFile(*path);
    auto name = Handlers::DisplayNameOf(item).value_or("");
    auto stream = Handlers::OpenReadStream(item);
    if (!stream) {
        Diagnostics::TraceError("shell item has no file path and no readable stream: " + name);
        return false;
    }
    // The lambda captures stream by reference, which holds because Load runs it before returning.
    return Load(name, [&] {
        return Jp2ImageDecoder::OpenFrom(Jp2Decoder::OpenSource(std::make_shared<Jp2ComStream>(stream), true));
    });
}

bool Jp2PreviewHandler::Load(const std::string& name, const std::function<std::unique_ptr<Jp2ImageDecoder>()>& open)
{
    std::unique_ptr<Jp2ImageDecoder> decoder;
    try {
        decoder = open();
        Jp2PreviewImage::PictureFactory pictures;
        {
            std::lock_guard guard(TheSeams().Lock);
            pictures = TheSeams().Pictures;
        }
        if (!pictures)
            pictures = Jp2DisplayRoads::PreviewPictures();
        auto image = std::make_shared<Jp2PreviewImage>(std::move(decoder), std::move(pictures));
        // An image without any area still becomes the content, but the load is reported as false.
        bool visible = image->FullWidth() > 0 && image->FullHeight() > 0;
        image->ItemName = name;
        SetContent(image);
        Scheduler().SetItemName(name);
        return visible;
    } catch (const std::exception& e) {
        Diagnostics::TraceError("Failed to load JP2 " + name + " for preview: " + e.what());
        // Still set only when the failure came before the image took the decoder over.
        if (decoder)
            decoder->Dispose();
        SetContent(nullptr);
        return false;
    }
}

float Jp2PreviewHandler::MaxScale()
{
    auto image = Image();
    HWND window = PreviewWindow();
    // Without an image or a window there are no sizes to compute from, so the last preset is the
    // limit.
    if (!image || window == nullptr)
        return Settings::ZoomPresets.back();
    SIZE client = ClientSize();
    return Jp2PreviewImage::MaxScale(image->FullWidth(), image->FullHeight(), client.cx, client.cy);
}

std::shared_ptr<Handlers::PreviewFrame>
Jp2PreviewHandler::RenderFrame(const std::shared_ptr<Handlers::PreviewContent>& content,
                               const Handlers::PreviewView& view, const Ostrel::Threading::CancellationToken& token)
{
    // The image comes from the argument, not from Image(), so a frame belongs to the content it
    // was requested for even if another file has been loaded meanwhile.
    auto image = std::dynamic_pointer_cast<Jp2PreviewImage>(content);
    if (!image)
        return Handlers::PreviewFrame::Empty();
    return image->RenderFrame(view, image->ItemName, token);
}

bool Jp2PreviewHandler::HonorColorProfileSafe()
{
    try {
        return Settings::Current().HonorColorProfile();
    } catch (const std::exception& e) {
        Diagnostics::TraceWarning("Cannot read the colour profile setting, the profile is honoured: " +
                                  Ostrel::Diagnostics::ExceptionText(e));
        return true;
    }
}

HMENU Jp2PreviewHandler::BuildZoomMenu()
{
    // The caller owns the result. WindowProc attaches it to its own menu, which then destroys it;
    // a caller that does not attach it must call DestroyMenu.
    HMENU menu = CreatePopupMenu();
    for (const auto& item : Jp2PreviewCommands::ZoomMenu(Scale(), MaxScale()))
        AppendMenuW(menu, MF_STRING | (item.Checked ? MF_CHECKED : 0), item.Command, Handlers::Wide(item.Text).c_str());
    return menu;
}

void Jp2PreviewHandler::OnCommand(uint32_t id)
{
    if (auto scale = Jp2PreviewCommands::ScaleOf(id)) {
        SetScale(*scale);
        return;
    }
    if (id != Jp2PreviewCommands::OpenAppCommand)
        return;
    auto argument = Jp2PreviewCommands::OpenArgument(ParsingName());
    if (!argument)
        return;
    Launcher launch;
    {
        // Only the copy is made under the lock. The mutex is not recursive, so a launcher that
        // called SetLauncher while it was held would deadlock.
        std::lock_guard guard(TheSeams().Lock);
        launch = TheSeams().Launch;
    }
    if (launch)
        launch(argument);
    else
        Ostrel::Peekora::Core::ProductInfo::Current().ActivateApplicationInBackground(argument, nullptr);
}

std::optional<LRESULT> Jp2PreviewHandler::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CONTEXTMENU) {
        // Screen coordinates are signed: left of the primary monitor x is negative, and a low word
        // of 65336 means -200. Without the cast the menu would open far to the right.
        int x = static_cast<int16_t>(LOWORD(lParam)), y = static_cast<int16_t>(HIWORD(lParam));
        HMENU menu = CreatePopupMenu();
        AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(BuildZoomMenu()), Handlers::Wide(Res::Zoom()).c_str());
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, Jp2PreviewCommands::OpenAppCommand, Handlers::Wide(Res::OpenApp()).c_str());
        MenuTracker track;
        {
            std::lock_guard guard(TheSeams().Lock);
            track = TheSeams().Track;
        }
        if (track) {
            track(menu, x, y, window);
        } else {
            // Without this the menu may stay open when the user clicks elsewhere.
            SetForegroundWindow(window);
            // The choice comes back to the window as a WM_COMMAND, which the branch below handles
            // in a later call.
            TrackPopupMenu(menu, TPM_RIGHTBUTTON, x, y, 0, window, nullptr);
        }
        DestroyMenu(menu); // the zoom submenu goes with it
    } else if (message == WM_COMMAND) {
        // The low word holds the id, which is why the zoom commands must fit in 16 bits.
        OnCommand(LOWORD(wParam));
    }
    return RenderedPreviewHandler::WindowProc(window, message, wParam, lParam);
}

} // namespace Tarvo::Shell
