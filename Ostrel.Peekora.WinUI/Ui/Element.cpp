/*
 * Keeps parent links, loaded state, layout and host notifications of the element tree in step.
 * Only a root stores a host; other elements find it by climbing their parents, so a structural
 * change must notify while those links are intact. Joining reports the attachment first and then
 * raises Loaded from parent to children; leaving raises Unloaded from children to parent and then
 * reports the detachment. For layout, Measure answers a size, Arrange stores the bounds and passes
 * space down, and InvalidateLayout asks the host for a new pass.
 */
#include "Ostrel.Peekora.WinUI/Ui/Element.h"

#include <algorithm>

namespace Ostrel::Peekora::WinUI::Ui {

std::string_view KindName(ElementKind kind) noexcept
{
    switch (kind) {
    case ElementKind::Panel: return "Panel";
    case ElementKind::ScrollViewer: return "ScrollViewer";
    case ElementKind::Page: return "Page";
    case ElementKind::Frame: return "Frame";
    case ElementKind::NavigationView: return "NavigationView";
    case ElementKind::NavigationItem: return "NavigationItem";
    case ElementKind::TextBlock: return "TextBlock";
    case ElementKind::Button: return "Button";
    case ElementKind::HyperlinkButton: return "HyperlinkButton";
    case ElementKind::ToggleButton: return "ToggleButton";
    case ElementKind::ToggleSwitch: return "ToggleSwitch";
    case ElementKind::TextBox: return "TextBox";
    case ElementKind::ComboBox: return "ComboBox";
    case ElementKind::NumberBox: return "NumberBox";
    case ElementKind::ProgressRing: return "ProgressRing";
    case ElementKind::ProgressBar: return "ProgressBar";
    case ElementKind::ScrollBar: return "ScrollBar";
    case ElementKind::RowList: return "RowList";
    case ElementKind::SettingsCard: return "SettingsCard";
    case ElementKind::Expander: return "Expander";
    case ElementKind::ImageHost: return "ImageHost";
    case ElementKind::ToastHost: return "ToastHost";
    case ElementKind::Toast: return "Toast";
    }
    // Reached only by a value that matches none of the enumerators above.
    return "Element";
}

Element::Element(ElementKind kind, std::string name) : kind_(kind), name_(std::move(name)) {}

// Children are shared and may outlive this element, so their raw parent pointers must be cleared.
Element::~Element()
{
    for (auto& child : children_)
        child->parent_ = nullptr;
}

void Element::Add(std::shared_ptr<Element> child)
{
    Insert(children_.size(), std::move(child));
}

// Null and the element itself are ignored. An index past the end appends: 9 with two children
// becomes 2.
void Element::Insert(size_t index, std::shared_ptr<Element> child)
{
    if (!child || child.get() == this)
        return;
    // Removal comes before the index is clamped, which matters when the child moves within one
    // parent: moving A in [A, B, C] to index 2 gives [B, C, A].
    if (child->parent_)
        child->parent_->Remove(child.get());
    child->parent_ = this;
    // The reference stays usable after the pointer is moved into the list.
    Element& added = *child;
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(std::min(index, children_.size())),
                     std::move(child));
    // The host learns of the child before Loaded handlers run and start changing it.
    if (loaded_) {
        added.NotifyAttached();
        added.SetLoaded(true);
    } else if (Host()) {
        // Filled from an ancestor's Loaded handler before this element's own turn: the host must
        // see the child now, the Loaded walk reaches it afterwards.
        added.NotifyAttached();
    }
    InvalidateLayout();
}

void Element::Remove(const Element* child)
{
    auto it = std::find_if(children_.begin(), children_.end(), [child](const auto& c) { return c.get() == child; });
    if (it == children_.end())
        return;
    auto keep = *it; // alive until the host has let go of it
    // The child keeps its parent link until both calls are done. Unloaded handlers and
    // NotifyDetached could not reach the host through Host() without it.
    if (loaded_) {
        keep->SetLoaded(false);
        keep->NotifyDetached();
    } else if (Host()) {
        keep->NotifyDetached();
    }
    children_.erase(it);
    keep->parent_ = nullptr;
    InvalidateLayout();
}

void Element::ClearChildren()
{
    // Going through Remove gives each child its Unloaded and detach steps; taking the last one
    // avoids shifting the rest.
    while (!children_.empty())
        Remove(children_.back().get());
}

Element& Element::Root() noexcept
{
    Element* e = this;
    while (e->parent_)
        e = e->parent_;
    return *e;
}

Element* Element::AncestorOfKind(ElementKind kind) noexcept
{
    for (Element* e = this; e; e = e->parent_)
        if (e->kind_ == kind)
            return e;
    return nullptr;
}

// Passing null takes the tree off its host; passing the current host does nothing.
void Element::AttachHost(IElementHost* host)
{
    if (host_ == host)
        return;
    // This must precede the assignment of host_, since the detach notice has to reach the old
    // host.
    if (host_ && loaded_) {
        SetLoaded(false);
        NotifyDetached();
    }
    host_ = host;
    if (host_) {
        NotifyAttached();
        SetLoaded(true);
    }
}

IElementHost* Element::Host() const noexcept
{
    const Element* e = this;
    while (e->parent_)
        e = e->parent_;
    return e->host_;
}

void Element::NotifyAttached()
{
    if (auto* host = Host())
        host->OnAttached(*this);
}

void Element::NotifyDetached()
{
    if (auto* host = Host())
        host->OnDetached(*this);
}

void Element::SetLoaded(bool loaded)
{
    // This guard also prevents a second Loaded. A child added by a Loaded handler is loaded by
    // Insert at once, and the walk below then finds it already loaded.
    if (loaded_ == loaded)
        return;
    loaded_ = loaded;
    if (loaded) {
        Loaded.Raise();
        // A handler may have changed the children; walk a copy.
        auto children = children_;
        // A child that a handler removed or moved elsewhere is still in the copy; the parent check
        // skips it.
        for (auto& child : children)
            if (child->parent_ == this)
                child->SetLoaded(true);
    } else {
        auto children = children_;
        for (auto& child : children)
            child->SetLoaded(false);
        Unloaded.Raise();
    }
}

void Element::Changed(std::string_view property)
{
    PropertyChanged.Raise(property);
    // Also before this element's own Loaded: a parent's Loaded handler runs first and may set it.
    if (auto* host = Host())
        host->OnPropertyChanged(*this, property);
}

void Element::SetIsVisible(bool visible)
{
    if (visible_ == visible)
        return;
    visible_ = visible;
    Changed("IsVisible");
    InvalidateLayout();
}

// Descendants are notified without changing their own flags, so enabling the parent again leaves
// an individually disabled child disabled.
void Element::SetIsEnabled(bool enabled)
{
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
    Changed("IsEnabled");
    // Descendants' effective state changed too.
    ForEachElement(*this, [this](Element& e) {
        if (&e != this)
            e.Changed("IsEnabled");
    });
}

bool Element::IsEffectivelyVisible() const noexcept
{
    // ShowsChildren is asked of ancestors only: a collapsed container still counts as visible
    // itself while its content does not.
    for (const Element* e = this; e; e = e->parent_)
        if (!e->visible_ || (e->parent_ && !e->parent_->ShowsChildren()))
            return false;
    return true;
}

bool Element::IsEffectivelyEnabled() const noexcept
{
    for (const Element* e = this; e; e = e->parent_)
        if (!e->enabled_)
            return false;
    return true;
}

void Element::SetToolTip(std::string text)
{
    if (toolTip_ == text)
        return;
    toolTip_ = std::move(text);
    Changed("ToolTip");
}

void Element::SetFixedWidth(std::optional<double> width)
{
    // An empty value returns to the width offered by the parent.
    fixedWidth_ = width;
    InvalidateLayout();
}

void Element::SetFixedHeight(std::optional<double> height)
{
    fixedHeight_ = height;
    InvalidateLayout();
}

namespace {
double DefaultHeight(ElementKind kind)
{
    switch (kind) {
    case ElementKind::TextBlock: return 20;
    case ElementKind::ProgressBar: return 6;
    case ElementKind::ScrollBar: return 17;
    case ElementKind::ProgressRing: return 32;
    case ElementKind::ImageHost: return 240;
    default: return 32;
    }
}
} // namespace

// Spacing goes only between visible children: three of height 20 with spacing 8 need 76. Keep this
// rule equal to the one in StackChildren, or measured and arranged heights drift apart.
double Element::MeasureStack(double width, double spacing)
{
    double height = 0;
    bool first = true;
    for (const auto& child : children_) {
        if (!child->IsVisible())
            continue;
        height += child->Measure(width).Height + (first ? 0 : spacing);
        first = false;
    }
    return height;
}

// A fixed height wins without measuring the children. An element whose children are all hidden
// measures 0, not its kind's default, because the default applies only to an empty child list.
Size Element::Measure(double availableWidth)
{
    const double width = fixedWidth_.value_or(availableWidth);
    if (fixedHeight_)
        return {width, *fixedHeight_};
    if (!children_.empty())
        return {width, MeasureStack(width, 0)};
    return {width, DefaultHeight(kind_)};
}

// The host hears of "Bounds" on every pass while loaded, even when nothing moved, and
// PropertyChanged is not raised for it. SizeChanged needs a different width or height, so a mere
// move does not raise it.
void Element::Arrange(const Rect& bounds)
{
    const Size before = ActualSize();
    bounds_ = bounds;
    ArrangeChildren();
    if (loaded_)
        if (auto* host = Host())
            host->OnPropertyChanged(*this, "Bounds");
    if (ActualSize() != before)
        SizeChanged.Raise(ActualSize());
}

// With y 10, spacing 8 and two children of height 20, the tops are 10 and 38 and the result is 48.
// A child wider than the space is cut to it.
double Element::StackChildren(double x, double y, double width, double spacing)
{
    double top = y;
    bool first = true;
    for (const auto& child : children_) {
        if (!child->IsVisible())
            continue;
        if (!first)
            top += spacing;
        first = false;
        const Size size = child->Measure(width);
        child->Arrange({x, top, std::min(size.Width, width), size.Height});
        top += size.Height;
    }
    return top - y;
}

void Element::ArrangeChildren()
{
    StackChildren(bounds_.X, bounds_.Y, bounds_.Width, 0);
}

// Changes before loading request nothing. The host receives the root, since a changed size here
// can move elements elsewhere in the tree.
void Element::InvalidateLayout()
{
    if (!loaded_)
        return;
    if (auto* host = Host())
        host->OnLayoutInvalidated(Root());
}

// The base versions of Invoke, SetValueText, ValueText and ScrollToShow all decline; kinds that
// support them override them.
bool Element::Invoke()
{
    return false;
}

bool Element::SetValueText(const std::string&)
{
    return false;
}

std::optional<std::string> Element::ValueText() const
{
    return std::nullopt;
}

bool Element::ScrollToShow(const Rect&)
{
    return false;
}

// The search starts at the parent and ends at the first ancestor that accepts the scroll. The host
// is told either way.
void Element::BringIntoView()
{
    for (Element* e = parent_; e; e = e->parent_)
        if (e->ScrollToShow(bounds_))
            break;
    if (auto* host = Host())
        host->OnBringIntoView(*this);
}

Element* FindNamed(Element* root, std::string_view name)
{
    if (!root || name.empty())
        return nullptr;
    if (root->Name() == name)
        return root;
    for (const auto& child : root->Children())
        if (auto* hit = FindNamed(child.get(), name))
            return hit;
    return nullptr;
}

// The visit runs before the children are copied, so children it adds to this element are visited
// too. The copy keeps the walk valid when a later visit changes the list.
void ForEachElement(Element& root, const std::function<void(Element&)>& visit)
{
    visit(root);
    auto children = root.Children();
    for (auto& child : children)
        ForEachElement(*child, visit);
}

} // namespace Ostrel::Peekora::WinUI::Ui
