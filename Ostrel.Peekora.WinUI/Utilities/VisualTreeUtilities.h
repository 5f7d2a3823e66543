#pragma once
// Searches of the element tree: by name (the window's content, then its open popups) and by type.
#include <string_view>
#include <vector>

#include "Ostrel.Peekora.WinUI/Ui/Element.h"

namespace Ostrel::Peekora::WinUI::Utilities {

// A top-level window as the searches see it.
class ITopLevel {
  public:
    virtual ~ITopLevel() = default;
    virtual Ui::Element* Content() = 0;
    // The roots of the popups open over the window (dialogs, flyouts), in the order shown.
    virtual std::vector<Ui::Element*> OpenPopups() = 0;
};

class VisualTreeUtilities {
  public:
    static Ui::Element* FindNamed(Ui::Element* root, std::string_view name) { return Ui::FindNamed(root, name); }
    // Throws ArgumentNullException("window") for none.
    static Ui::Element* FindNamed(ITopLevel* window, std::string_view name);
    template <class T> static T* FindDescendant(Ui::Element* root) { return Ui::FindDescendant<T>(root); }
};

} // namespace Ostrel::Peekora::WinUI::Utilities
