#include "Ostrel.Peekora.WinUI/Controls/OutputPanel.h"

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.WinUI/Ui/Window.h"

namespace Ostrel::Peekora::WinUI::Controls {

OutputPanel::FolderPicker OutputPanel::DefaultFolderPicker()
{
    return [](Ui::Element& owner, const Ui::OpenDialogOptions& options) -> std::optional<std::filesystem::path> {
        // Only over the panel's own window.
        auto* window = dynamic_cast<Ui::Window*>(owner.Root().Host());
        if (!window || !window->Handle())
            return std::nullopt;
        try {
            return Ui::ShellServices::PickOpen(window->Handle(), options);
        } catch (const std::exception& e) {
            // No dialog, or an item without a file-system path: the folder stays as it is.
            Core::Diagnostics::TraceWarning("The folder dialog failed: " + Ostrel::Diagnostics::ExceptionText(e));
            return std::nullopt;
        }
    };
}

} // namespace Ostrel::Peekora::WinUI::Controls
