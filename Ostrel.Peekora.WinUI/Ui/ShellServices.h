#pragma once
// The shell services the pages use: the file-open dialog, the clipboard and opening documents.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Ostrel::Peekora::WinUI::Ui {

struct FileTypeFilter {
    std::string Name;     // "JPEG 2000 images"
    std::string Patterns; // "*.jp2;*.j2k"
};

struct OpenDialogOptions {
    bool PickFolder = false;
    // The dialog remembers its last folder per client id (GUID text); empty: the default state.
    std::string ClientGuid;
    std::string Title;
    std::vector<FileTypeFilter> Filters;
    std::optional<std::filesystem::path> InitialFolder;
    // Shown only when the dialog remembers no folder of its own for the client id.
    std::optional<std::filesystem::path> DefaultFolder;
};

class ShellServices {
  public:
    // The chosen file or folder; none when the user cancelled. owner is an HWND or 0.
    static std::optional<std::filesystem::path> PickOpen(uintptr_t owner, const OpenDialogOptions& options);
    // CF_UNICODETEXT; false when the clipboard is held by another process.
    static bool SetClipboardText(const std::string& text);
    static std::optional<std::string> GetClipboardText();
    // Opens a document or folder with its associated program; throws on failure.
    static void Open(const std::filesystem::path& path);
};

} // namespace Ostrel::Peekora::WinUI::Ui
