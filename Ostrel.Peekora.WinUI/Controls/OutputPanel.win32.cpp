#include "Ostrel.Peekora.WinUI/Controls/OutputPanel.h"

#include "Ostrel.Peekora.WinUI/Ui/Window.h"

namespace Ostrel::Peekora::WinUI::Controls {

OutputPanel::FolderPicker OutputPanel::DefaultFolderPicker()
{
    return [](Ui::Element& owner, const Ui::OpenDialogOptions& options) -> std::optional<std::filesystem::path> {
        // Only over the panel's own window.
        auto* window = dynamic_cast<Ui::Window*>(owner.Root().Host());
        if (!window || !window->Handle())
            return std::nullopt;
        return Ui::ShellServices::PickOpen(window->Handle(), options);
    };
}

} // namespace Ostrel::Peekora::WinUI::Controls
