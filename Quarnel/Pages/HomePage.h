#pragma once
// The start pane: open a file, what the app does, the way to the shell integration, and the
// maker's other products.
#include <functional>
#include <memory>
#include <string>

#include "Ostrel.Peekora.WinUI/Ui/Navigation.h"

namespace Quarnel {

class HomePage : public Ostrel::Peekora::WinUI::Ui::Page {
  public:
    // What the page needs of the main window; a hook left empty means there is no window yet.
    struct Hooks {
        std::function<void()> OpenFile;     // the open dialog, then the images pane
        std::function<void()> ShowSettings; // selects the settings entry
    };

    explicit HomePage(Hooks hooks);

    // The details paragraph: its resource text without trailing white space.
    static std::string HomeDetails1Text();

    void OnOpenJp2FileClick();
    void OnWicButtonClick();

  private:
    Hooks hooks_;
};

} // namespace Quarnel
