#pragma once
// A top-level window that shows an element tree (Windows only; the declarations are portable so
// that callers need no Windows headers).
//
// Controls are realized as Win32 child windows of the top-level window at their element's bounds;
// containers (cards, expanders, lists) are painted by the window itself, and a list hides the
// rows that scroll out of its viewport. Every window procedure runs inside the dispatcher's
// catch-all.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Ostrel.Peekora.Core/Utilities/WindowPosition.h"
#include "Ostrel.Peekora.WinUI/Ui/Dialogs.h"
#include "Ostrel.Peekora.WinUI/Ui/Element.h"
#include "Ostrel.Peekora.WinUI/Ui/Event.h"
#include "Ostrel.Peekora.WinUI/Ui/Theme.h"
#include "Ostrel.Peekora.WinUI/Utilities/ThemeExtensions.h"
#include "Ostrel.Peekora.WinUI/Utilities/VisualTreeUtilities.h"

namespace Ostrel::Peekora::WinUI::Ui {

struct WindowOptions {
    std::string Title;
    double Width = 960, Height = 640;        // DIPs
    double MinWidth = 0, MinHeight = 0;      // DIPs
    uintptr_t Owner = 0;                     // HWND of the owner (dialogs)
    bool Visible = true;
    bool Activate = true;                    // false: shown without taking the foreground
    int IconResource = 0;                    // resource id of the icon in the executable, 0 for none
    double Padding = 0;                      // DIPs between the client edge and the content
};

class Window : public IElementHost, public Utilities::ITopLevel, public Utilities::IThemeTarget {
  public:
    explicit Window(const WindowOptions& options);
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    uintptr_t Handle() const noexcept { return hwnd_; }
    void SetTitle(const std::string& title);
    void SetMinSize(double width, double height);
    void SetContent(std::shared_ptr<Element> content);
    Element* Content() override { return content_.get(); }
    std::vector<Element*> OpenPopups() override;
    // A window shown over this one (a dialog), searched after the content.
    void AddPopup(Window* popup);
    void RemovePopup(Window* popup);

    uint32_t Dpi() const noexcept { return dpi_; }
    Size ClientSizeDips() const;
    void Close();
    // Lays the content out now (normally deferred to the next dispatcher turn).
    void UpdateLayout();

    // Placement through the core's window position; Restore answers whether the window moved.
    std::optional<Ostrel::Peekora::Core::Utilities::WindowPosition> Placement() const;
    bool RestorePlacement(const Ostrel::Peekora::Core::Utilities::WindowPosition& position);

    Event<bool&> Closing;            // set the flag to keep the window open
    Event<> Closed;
    Event<Size> SizeChanged;         // DIPs
    Event<uint32_t> DpiChanged;
    Event<> EscapePressed;
    Event<const std::vector<std::string>&> FilesDropped;

    // Elements' window handles (tests, captures).
    uintptr_t HandleOf(const Element& element) const;

    // IElementHost
    void OnAttached(Element& element) override;
    void OnDetached(Element& element) override;
    void OnPropertyChanged(Element& element, std::string_view property) override;
    void OnLayoutInvalidated(Element& root) override;

    // IThemeTarget
    void SetRequestedTheme(ElementTheme theme) override;
    void SetCaptionColors(Color foreground, Color hoverForeground, Color hoverBackground) override;
    ElementTheme Theme() const noexcept { return theme_; }

    // Image hosts and other custom children register their window to be placed at their bounds.
    void RegisterCustomChild(Element& element, uintptr_t childHandle);
    // The view made for an image host of the tree while it is attached; null otherwise.
    class ImageHostView* ViewOf(const Element& imageHost) const;

    struct Impl;

  private:
    friend struct Impl;
    uintptr_t hwnd_ = 0;
    std::shared_ptr<Element> content_;
    std::map<const Element*, uintptr_t> handles_;
    std::vector<Window*> popups_;
    uint32_t dpi_ = 96;
    double minWidth_ = 0, minHeight_ = 0;
    double padding_ = 0;
    ElementTheme theme_ = ElementTheme::Light;
    bool layoutQueued_ = false;
    bool updating_ = false; // control changes made by us, not by the user
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    uintptr_t font_ = 0;
    uintptr_t brush_ = 0;
    std::map<const Element*, uintptr_t> spins_;  // the up-down beside each number box
    std::map<const Element*, uintptr_t> custom_; // custom child windows placed at their element
    std::map<const Element*, std::unique_ptr<class ImageHostView>> views_;
};

// Modal dialogs on our own windows; the owner is disabled while one is open. Escape and the
// close box answer None.
class Win32DialogService : public IDialogService {
  public:
    void Show(Element* owner, const DialogRequest& request, std::function<void(DialogResult)> then) override;
    bool IsOpen() const override { return open_ != nullptr; }
    // The open dialog's window (batch mode and tests answer it through its buttons).
    Window* OpenDialog() const noexcept { return open_.get(); }
    // The window that owns dialogs whose owner element has none.
    void SetDefaultOwner(Window* owner) noexcept { defaultOwner_ = owner; }
    static Window* WindowOf(Element* element);

  private:
    std::unique_ptr<Window> open_;
    Window* defaultOwner_ = nullptr;
};

} // namespace Ostrel::Peekora::WinUI::Ui
