#pragma once
// The retained element tree of the UI layer.
//
// Pages and controls are elements with a Name and a Kind; a window's host realizes them as Win32
// controls and reflects every property change (IElementHost). Automation (the batch commands)
// and the user go through the same members: a click on a realized button calls Invoke, exactly
// as the batch "click" does. Sizes are in device-independent pixels.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrel.Peekora.WinUI/Ui/Event.h"

namespace Ostrel::Peekora::WinUI::Ui {

enum class ElementKind {
    Panel,
    ScrollViewer,
    Page,
    Frame,
    NavigationView,
    NavigationItem,
    TextBlock,
    Button,
    HyperlinkButton,
    ToggleButton,
    ToggleSwitch,
    TextBox,
    ComboBox,
    NumberBox,
    ProgressRing,
    ProgressBar,
    ScrollBar,
    RowList,
    SettingsCard,
    Expander,
    ImageHost,
    ToastHost,
    Toast,
};

// The kind's name as the element dumps and tests show it ("Button", "ToggleSwitch").
std::string_view KindName(ElementKind kind) noexcept;

struct Rect {
    double X = 0, Y = 0, Width = 0, Height = 0;
    bool operator==(const Rect&) const = default;
    bool Contains(double x, double y) const noexcept { return x >= X && x < X + Width && y >= Y && y < Y + Height; }
};

struct Size {
    double Width = 0, Height = 0;
    bool operator==(const Size&) const = default;
};

class Element;

// The window side of a tree: told about every structural and property change.
class IElementHost {
  public:
    virtual ~IElementHost() = default;
    virtual void OnAttached(Element& element) = 0; // element (and its subtree) joined the tree
    virtual void OnDetached(Element& element) = 0; // element (and its subtree) is leaving
    virtual void OnPropertyChanged(Element& element, std::string_view property) = 0;
    virtual void OnLayoutInvalidated(Element& root) = 0;
    // Scroll the nearest scrolling ancestor so that the element is visible.
    virtual void OnBringIntoView(Element& element) { (void)element; }
};

class Element : public std::enable_shared_from_this<Element> {
  public:
    explicit Element(ElementKind kind, std::string name = {});
    virtual ~Element();
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    ElementKind Kind() const noexcept { return kind_; }
    const std::string& Name() const noexcept { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    // Tree.
    Element* Parent() const noexcept { return parent_; }
    const std::vector<std::shared_ptr<Element>>& Children() const noexcept { return children_; }
    void Add(std::shared_ptr<Element> child);
    void Insert(size_t index, std::shared_ptr<Element> child);
    void Remove(const Element* child);
    void ClearChildren();
    template <class T, class... Args> std::shared_ptr<T> AddNew(Args&&... args)
    {
        auto child = std::make_shared<T>(std::forward<Args>(args)...);
        Add(child);
        return child;
    }
    Element& Root() noexcept;
    // The nearest ancestor (or the element itself) of a kind.
    Element* AncestorOfKind(ElementKind kind) noexcept;

    // A root joins its host here: its subtree is loaded then.
    void AttachHost(IElementHost* host);
    IElementHost* Host() const noexcept;
    bool IsLoaded() const noexcept { return loaded_; }

    // State observed by the host.
    bool IsVisible() const noexcept { return visible_; }
    void SetIsVisible(bool visible);
    bool IsEnabled() const noexcept { return enabled_; }
    void SetIsEnabled(bool enabled);
    // Visible and enabled along the whole ancestry.
    bool IsEffectivelyVisible() const noexcept;
    bool IsEffectivelyEnabled() const noexcept;
    const std::string& ToolTip() const noexcept { return toolTip_; }
    void SetToolTip(std::string text);

    std::any DataContext;

    // Layout (DIPs). A fixed width or height replaces the kind's measure.
    void SetFixedWidth(std::optional<double> width);
    void SetFixedHeight(std::optional<double> height);
    virtual Size Measure(double availableWidth);
    void Arrange(const Rect& bounds);
    const Rect& Bounds() const noexcept { return bounds_; }
    Size ActualSize() const noexcept { return {bounds_.Width, bounds_.Height}; }
    void InvalidateLayout();

    Event<> Loaded;
    Event<> Unloaded;
    Event<Size> SizeChanged;
    Event<std::string_view> PropertyChanged;

    // What a user's click does (false for kinds that are not clickable or when disabled).
    virtual bool Invoke();
    // What the batch "value" command sets, from text; false when the kind has no value or the
    // text does not fit.
    virtual bool SetValueText(const std::string& text);
    virtual std::optional<std::string> ValueText() const;
    // Scrolls the nearest scrolling ancestor so that this element is visible.
    void BringIntoView();

    // Raises PropertyChanged and tells the host.
    void Changed(std::string_view property);
    // False while a container hides its children (a collapsed expander).
    virtual bool ShowsChildren() const noexcept { return true; }

  protected:
    // Scrolling containers move their content so that target (in window DIPs) shows.
    virtual bool ScrollToShow(const Rect& target);
    virtual void ArrangeChildren();
    // Arranges visible children top to bottom with the spacing; answers the used height.
    double StackChildren(double x, double y, double width, double spacing);
    double MeasureStack(double width, double spacing);

    std::optional<double> fixedWidth_;
    std::optional<double> fixedHeight_;

  private:
    void SetLoaded(bool loaded);
    void NotifyAttached();
    void NotifyDetached();

    ElementKind kind_;
    std::string name_;
    Element* parent_ = nullptr;
    std::vector<std::shared_ptr<Element>> children_;
    IElementHost* host_ = nullptr; // roots only
    bool loaded_ = false;
    bool visible_ = true;
    bool enabled_ = true;
    std::string toolTip_;
    Rect bounds_;
};

// Depth first, children in order, the first hit wins; null root or empty name gives null.
Element* FindNamed(Element* root, std::string_view name);
template <class T> T* FindDescendant(Element* root)
{
    if (!root)
        return nullptr;
    if (auto* hit = dynamic_cast<T*>(root))
        return hit;
    for (const auto& child : root->Children())
        if (auto* hit = FindDescendant<T>(child.get()))
            return hit;
    return nullptr;
}
void ForEachElement(Element& root, const std::function<void(Element&)>& visit);

} // namespace Ostrel::Peekora::WinUI::Ui
