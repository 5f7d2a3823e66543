#pragma once
// Output folder (browse, open), file-name template with a token menu and a sample, and the
// overwrite and keep-metadata switches. It edits values and raises events; the host exports.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Ostrel.Peekora.WinUI/Controls/TokenMenuButton.h"
#include "Ostrel.Peekora.WinUI/Ui/Controls.h"
#include "Ostrel.Peekora.WinUI/Ui/ShellServices.h"

namespace Ostrel::Peekora::WinUI::Controls {

class OutputPanel : public Ui::Panel {
  public:
    // Shows the folder dialog over the panel's window; none when cancelled or there is no window.
    using FolderPicker = std::function<std::optional<std::filesystem::path>(Ui::Element& owner,
                                                                            const Ui::OpenDialogOptions& options)>;
    static constexpr const char* BrowseClientGuid = "e1e49286-c693-4c39-b299-68ae7103fdbb";

    OutputPanel();

    std::string Folder() const;
    std::string FileNameTemplate() const;
    bool Overwrite() const noexcept { return overwrite_->IsOn(); }
    bool KeepMetadata() const noexcept { return metadata_->IsOn(); }
    bool ShowsMetadataOption() const noexcept { return metadataOption_->IsVisible(); }
    void SetShowsMetadataOption(bool shows) { metadataOption_->SetIsVisible(shows); }
    bool WritesMetadata() const noexcept { return ShowsMetadataOption() && KeepMetadata(); }
    const std::string& TemplateHeader() const noexcept { return templateHeader_->Text(); }
    void SetTemplateHeader(std::string header) { templateHeader_->SetText(std::move(header)); }
    const std::string& TemplatePlaceholder() const noexcept { return template_->PlaceholderText(); }
    void SetTemplatePlaceholder(std::string text) { template_->SetPlaceholderText(std::move(text)); }
    const std::string& Sample() const noexcept { return sample_->Text(); }
    void SetSample(std::string text) { sample_->SetText(std::move(text)); }
    // While quiet, edits raise no Changed (the host fills the panel).
    bool IsQuiet() const noexcept { return quiet_; }
    void SetIsQuiet(bool quiet) noexcept { quiet_ = quiet; }

    Ui::Event<OutputPanel&> Changed;
    Ui::Event<OutputPanel&, const std::string&> WarningRequested;

    void OnBrowseFolder();
    void OnOpenFolder();
    void RaiseChanged();

    Ui::TextBox& FolderBox() const noexcept { return *folder_; }
    Ui::TextBox& TemplateBox() const noexcept { return *template_; }
    TokenMenuButton& TokenMenu() const noexcept { return *tokens_; }

    // Tests replace them; the defaults use the shell.
    FolderPicker PickFolder;
    std::function<void(const std::filesystem::path&)> OpenFolder;
    static FolderPicker DefaultFolderPicker();

  private:
    bool quiet_ = false;
    std::shared_ptr<Ui::TextBox> folder_;
    std::shared_ptr<Ui::TextBlock> templateHeader_;
    std::shared_ptr<Ui::TextBox> template_;
    std::shared_ptr<TokenMenuButton> tokens_;
    std::shared_ptr<Ui::TextBlock> sample_;
    std::shared_ptr<Ui::ToggleSwitch> overwrite_;
    std::shared_ptr<Ui::Panel> metadataOption_;
    std::shared_ptr<Ui::ToggleSwitch> metadata_;
};

} // namespace Ostrel::Peekora::WinUI::Controls
