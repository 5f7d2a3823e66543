#include "Ostrel.Peekora.WinUI/Controls/OutputPanel.h"

namespace Ostrel::Peekora::WinUI::Controls {

// No shell dialog here: the dialog is never shown.
OutputPanel::FolderPicker OutputPanel::DefaultFolderPicker()
{
    return [](Ui::Element&, const Ui::OpenDialogOptions&) -> std::optional<std::filesystem::path> { return std::nullopt; };
}

} // namespace Ostrel::Peekora::WinUI::Controls
