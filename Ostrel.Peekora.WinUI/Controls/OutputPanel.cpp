/*
 * Assembles the controls for an output folder, a file name template and two switches, and reports
 * edits through a single Changed event. Text and switch handlers all meet in RaiseChanged, which
 * the quiet flag can silence. Browsing and opening go through the replaceable PickFolder and
 * OpenFolder functions, and both first check the typed folder with IsFolder. The panel shows no
 * warning itself but raises WarningRequested.
 */
#include "Ostrel.Peekora.WinUI/Controls/OutputPanel.h"

#include <system_error>

#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.WinUI/WinUIPlatform.h"

namespace Ostrel::Peekora::WinUI::Controls {

using Core::Localization;
using Ostrel::Diagnostics::Text::Trim;

namespace {
bool IsFolder(const std::string& text)
{
    // The error_code overload makes a path that cannot be queried count as no folder instead of
    // throwing.
    std::error_code error;
    return !text.empty() && std::filesystem::is_directory(std::filesystem::path(text), error);
}
} // namespace

OutputPanel::OutputPanel()
    : Panel("OutputPanel", Ui::Orientation::Vertical, 6), PickFolder(DefaultFolderPicker()),
      OpenFolder([](const std::filesystem::path& path) { Platform::ShellOpen(path); })
{
    AddNew<Ui::TextBlock>("OutputFolderHeader", Localization::GetString("OutputFolderHeader"));
    auto folderRow = AddNew<Ui::Panel>("OutputFolderRow", Ui::Orientation::Horizontal, 8);
    folder_ = folderRow->AddNew<Ui::TextBox>("OutputFolderBox");
    folderRow->AddNew<Ui::Button>("OutputBrowseButton", Localization::GetString("OutputBrowse"))->Click +=
        [this](Ui::Element&) { OnBrowseFolder(); };
    folderRow->AddNew<Ui::Button>("OutputOpenFolderButton", Localization::GetString("OutputOpenFolder"))->Click +=
        [this](Ui::Element&) { OnOpenFolder(); };
    templateHeader_ = AddNew<Ui::TextBlock>("OutputTemplateHeader");
    auto templateRow = AddNew<Ui::Panel>("OutputTemplateRow", Ui::Orientation::Horizontal, 8);
    template_ = templateRow->AddNew<Ui::TextBox>("OutputTemplateBox");
    tokens_ = templateRow->AddNew<TokenMenuButton>("OutputTokenMenu");
    // The menu gets a plain pointer to the template box, so the box has to be created first and
    // the panel keeps ownership of it.
    tokens_->SetTarget(template_.get());
    sample_ = AddNew<Ui::TextBlock>("OutputSample");
    overwrite_ = AddNew<Ui::ToggleSwitch>("OutputOverwriteSwitch", Localization::GetString("OutputOverwrite"));
    metadataOption_ = AddNew<Ui::Panel>("OutputMetadataOption");
    metadata_ = metadataOption_->AddNew<Ui::ToggleSwitch>("OutputMetadataSwitch", Localization::GetString("OutputKeepMetadata"));
    // Attached last, after all controls exist, so building the panel raises no Changed event.
    folder_->TextChanged += [this](Ui::Element&) { RaiseChanged(); };
    template_->TextChanged += [this](Ui::Element&) { RaiseChanged(); };
    overwrite_->Toggled += [this](Ui::Element&) { RaiseChanged(); };
    metadata_->Toggled += [this](Ui::Element&) { RaiseChanged(); };
}

// Trimmed on reading only: the box keeps what was typed, while " out " is used as "out".
std::string OutputPanel::Folder() const { return Trim(folder_->Text()); }

std::string OutputPanel::FileNameTemplate() const { return Trim(template_->Text()); }

void OutputPanel::RaiseChanged()
{
    if (!quiet_)
        Changed.Raise(*this);
}

void OutputPanel::OnBrowseFolder()
{
    Ui::OpenDialogOptions options;
    options.PickFolder = true;
    options.ClientGuid = BrowseClientGuid;
    // The dialog gets a start folder only if the typed one exists; otherwise DefaultFolder stays
    // as the options had it.
    if (auto folder = Folder(); IsFolder(folder))
        options.DefaultFolder = std::filesystem::path(folder);
    if (!PickFolder)
        return;
    // No result or an empty path leaves the typed folder as it was.
    if (auto chosen = PickFolder(*this, options); chosen && !chosen->empty())
        folder_->SetText(chosen->string());
}

void OutputPanel::OnOpenFolder()
{
    auto folder = Folder();
    // For an existing folder an empty hook simply does nothing; the warning below is for text that
    // names no folder, empty text included.
    if (IsFolder(folder)) {
        if (OpenFolder)
            OpenFolder(std::filesystem::path(folder));
        return;
    }
    WarningRequested.Raise(*this, Localization::GetString("FolderNotExists"));
}

} // namespace Ostrel::Peekora::WinUI::Controls
