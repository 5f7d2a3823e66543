/*
 * Wraps the Windows file-open dialog, the clipboard and document launching in static calls that
 * keep no state between them. Text crosses the boundary through Wide and Utf8, since callers use
 * narrow strings and the system calls take UTF-16. The dialog reports hard failures by throwing,
 * while the clipboard calls report them through their return value.
 */
#include "Ostrel.Peekora.WinUI/Ui/ShellServices.h"

#include <windows.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <cstring>

#include "Ostrel.Peekora.WinUI/Ui/Win32Window.h"
#include "Ostrel.Peekora.WinUI/WinUIPlatform.h"

namespace Ostrel::Peekora::WinUI::Ui {

using Microsoft::WRL::ComPtr;

// The calling thread must have COM initialised, or creating the dialog fails and throws.
std::optional<std::filesystem::path> ShellServices::PickOpen(uintptr_t owner, const OpenDialogOptions& options)
{
    ComPtr<IFileOpenDialog> dialog;
    ThrowIfFailed(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)),
                  "CoCreateInstance(FileOpenDialog)");
    FILEOPENDIALOGOPTIONS flags = 0;
    // The dialog's default flags are read first, so the new ones add to them instead of replacing
    // them.
    dialog->GetOptions(&flags);
    flags |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | (options.PickFolder ? FOS_PICKFOLDERS : FOS_FILEMUSTEXIST);
    dialog->SetOptions(flags);
    if (!options.ClientGuid.empty()) {
        GUID client{};
        // CLSIDFromString expects braces, so bare GUID text gets them first; the second try takes
        // text that already has them. If neither parses, the dialog opens without a client id.
        if (SUCCEEDED(CLSIDFromString(Wide("{" + options.ClientGuid + "}").c_str(), &client)) ||
            SUCCEEDED(CLSIDFromString(Wide(options.ClientGuid).c_str(), &client)))
            dialog->SetClientGuid(client);
    }
    if (!options.Title.empty())
        dialog->SetTitle(Wide(options.Title).c_str());
    std::vector<std::wstring> names, patterns;
    std::vector<COMDLG_FILTERSPEC> specs;
    for (const auto& filter : options.Filters) {
        names.push_back(Wide(filter.Name));
        patterns.push_back(Wide(filter.Patterns));
    }
    // The specs hold raw pointers into the strings, so they are built only after both vectors have
    // stopped growing; a reallocation could move short strings and leave the pointers dangling.
    for (size_t i = 0; i < names.size(); ++i)
        specs.push_back({names[i].c_str(), patterns[i].c_str()});
    if (!options.PickFolder && !specs.empty())
        dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
    // SetFolder wins over the folder the dialog remembers. A path that cannot be resolved is
    // skipped, and the dialog still opens.
    if (options.InitialFolder) {
        ComPtr<IShellItem> folder;
        if (SUCCEEDED(SHCreateItemFromParsingName(options.InitialFolder->wstring().c_str(), nullptr, IID_PPV_ARGS(&folder))))
            dialog->SetFolder(folder.Get());
    }
    if (options.DefaultFolder) {
        ComPtr<IShellItem> folder;
        if (SUCCEEDED(SHCreateItemFromParsingName(options.DefaultFolder->wstring().c_str(), nullptr, IID_PPV_ARGS(&folder))))
            dialog->SetDefaultFolder(folder.Get());
    }
    const HRESULT shown = dialog->Show(reinterpret_cast<HWND>(owner));
    // Cancelling arrives as an error code, so it must be sorted out before ThrowIfFailed.
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED))
        return std::nullopt;
    ThrowIfFailed(shown, "IFileOpenDialog::Show");
    ComPtr<IShellItem> result;
    ThrowIfFailed(dialog->GetResult(&result), "IFileOpenDialog::GetResult");
    PWSTR path = nullptr;
    ThrowIfFailed(result->GetDisplayName(SIGDN_FILESYSPATH, &path), "GetDisplayName");
    std::filesystem::path chosen(path);
    CoTaskMemFree(path);
    return chosen;
}

bool ShellServices::SetClipboardText(const std::string& text)
{
    // Converted before the clipboard is opened, so an exception here cannot leave it open and
    // blocked for other programs.
    const std::wstring wide = Wide(text);
    if (!OpenClipboard(nullptr))
        return false;
    bool done = false;
    if (EmptyClipboard()) {
        // The extra character is the terminator the format requires: "abc" takes 4 * 2 = 8 bytes.
        const size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
        if (memory) {
            if (void* target = GlobalLock(memory)) {
                std::memcpy(target, wide.c_str(), bytes);
                GlobalUnlock(memory);
                done = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
            }
            // On success the clipboard owns the memory.
            if (!done)
                GlobalFree(memory);
        }
    }
    CloseClipboard();
    return done;
}

std::optional<std::string> ShellServices::GetClipboardText()
{
    if (!OpenClipboard(nullptr))
        return std::nullopt;
    std::optional<std::string> text;
    // The handle belongs to the clipboard, so the text is copied out before closing and the memory
    // is never freed here.
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            // Bounds the search for the terminator by the block's size, so unterminated data is
            // not read past its end.
            const size_t limit = GlobalSize(data) / sizeof(wchar_t);
            text = Utf8(std::wstring(chars, wcsnlen(chars, limit)));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

void ShellServices::Open(const std::filesystem::path& path)
{
    Platform::ShellOpen(path);
}

} // namespace Ostrel::Peekora::WinUI::Ui
