/*
 * Finds an element by name in a window's content, then in its popups in the order OpenPopups lists
 * them; the first match wins, so content hides a popup's equal name.
 */
#include "Ostrel.Peekora.WinUI/Utilities/VisualTreeUtilities.h"

#include "Ostrel.Peekora.Core/ArgumentErrors.h"

namespace Ostrel::Peekora::WinUI::Utilities {

Ui::Element* VisualTreeUtilities::FindNamed(ITopLevel* window, std::string_view name)
{
    if (!window)
        throw Ostrel::Peekora::Core::ArgumentNullException("window");
    if (auto* hit = Ui::FindNamed(window->Content(), name))
        return hit;
    for (Ui::Element* popup : window->OpenPopups())
        if (auto* hit = Ui::FindNamed(popup, name))
            return hit;
    return nullptr;
}

} // namespace Ostrel::Peekora::WinUI::Utilities
