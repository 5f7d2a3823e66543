/*
 * Implements state, measuring and arranging for the UI controls. Setters that raise events store
 * the new value first, so a handler reading the control sees it, and most do nothing when the
 * value is unchanged. Invoke and SetValueText feed clicks and text input into those same setters,
 * so both raise the events that code would. Layout has two steps: Measure turns an available width
 * into a size, then ArrangeChildren places children inside the bounds already given to the
 * control. Fixed width or height, where set, overrides the computed one.
 */
#include "Ostrel.Peekora.WinUI/Ui/Controls.h"

#include "Ostrel.Peekora.WinUI/TextRules.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace Ostrel::Peekora::WinUI::Ui {

namespace {
using TextRules::LowerAscii;
using TextRules::Trim;

// The whole trimmed text must be a number: "12px" leaves characters over and is refused.
// from_chars ignores the locale, so "1,5" fails too. It also accepts "inf" and "nan", hence the
// isfinite test.
std::optional<double> ParseNumber(const std::string& text)
{
    const std::string trimmed = Trim(text);
    double value = 0;
    auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    if (trimmed.empty() || error != std::errc() || end != trimmed.data() + trimmed.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Text width estimate for measuring; the host's font decides the real one.
double TextWidth(const std::string& text)
{
    // Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), so a two-byte "é" adds
    // 7, not 14.
    size_t chars = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++chars;
    return 7.0 * static_cast<double>(chars);
}
} // namespace

std::optional<bool> ParseBooleanText(const std::string& text)
{
    return TextRules::ParseBoolean(text);
}

Panel::Panel(std::string name, Orientation orientation, double spacing)
    : Element(ElementKind::Panel, std::move(name)), orientation_(orientation), spacing_(spacing)
{
}

Size Panel::Measure(double availableWidth)
{
    const double width = fixedWidth_.value_or(availableWidth);
    if (fixedHeight_)
        return {width, *fixedHeight_};
    if (orientation_ == Orientation::Vertical)
        return {width, MeasureStack(width, spacing_)};
    // A row is as tall as its tallest visible child, and 0 when none is visible.
    double height = 0;
    for (const auto& child : Children())
        if (child->IsVisible())
            height = std::max(height, child->Measure(width).Height);
    return {width, height};
}

void Panel::ArrangeChildren()
{
    const Rect& b = Bounds();
    if (orientation_ == Orientation::Vertical) {
        StackChildren(b.X, b.Y, b.Width, spacing_);
        return;
    }
    // Children keep their natural width, left to right; the last one gets what is left.
    std::vector<Element*> visible;
    // Hidden children are filtered out first, so that "last" below means the last visible one and
    // hidden ones use no spacing.
    for (const auto& child : Children())
        if (child->IsVisible())
            visible.push_back(child.get());
    double x = b.X;
    for (size_t i = 0; i < visible.size(); ++i) {
        // Stops at 0 once the row is full; later children then get zero width rather than a
        // negative one.
        const double left = std::max(0.0, b.X + b.Width - x);
        // Children before the last are offered at most 200. In a row 500 wide with spacing 8, a
        // first child taking all 200 puts the second at 208, and as the last it is offered 292.
        Size size = visible[i]->Measure(i + 1 == visible.size() ? left : std::min(left, 200.0));
        const double width = std::min(size.Width, left);
        visible[i]->Arrange({x, b.Y, width, size.Height});
        x += width + spacing_;
    }
}

ScrollViewer::ScrollViewer(std::string name, ElementKind kind) : Element(kind, std::move(name)) {}

void ScrollViewer::SetVerticalOffset(double offset)
{
    // extent_ comes from the latest ArrangeChildren, so before the first arrange the limit is 0.
    // With content 900 high in bounds of 300, offsets run from 0 to 600.
    const double limit = std::max(0.0, extent_ - Bounds().Height);
    offset = std::clamp(offset, 0.0, limit);
    if (offset == offset_)
        return;
    offset_ = offset;
    Changed("VerticalOffset");
    ArrangeChildren();
}

// Asks for the full content height unless fixed; there is something to scroll only when the
// control is arranged shorter than that. The spacing of 4 must match ArrangeChildren.
Size ScrollViewer::Measure(double availableWidth)
{
    const double width = fixedWidth_.value_or(availableWidth);
    return {width, fixedHeight_.value_or(MeasureStack(width, 4))};
}

void ScrollViewer::ArrangeChildren()
{
    const Rect& b = Bounds();
    // Children are placed at real, already scrolled positions, so their bounds can lie above or
    // below the viewer's.
    extent_ = StackChildren(b.X, b.Y - offset_, b.Width, 4);
}

// Scrolls just far enough to bring the target in. The target is in the same scrolled coordinates
// as Bounds: with a view from 100 to 400, a target from 380 to 420 sticks out by 20, so the offset
// grows by 20. SetVerticalOffset clamps the result.
bool ScrollViewer::ScrollToShow(const Rect& target)
{
    const Rect& b = Bounds();
    if (target.Y < b.Y)
        SetVerticalOffset(offset_ - (b.Y - target.Y));
    else if (target.Y + target.Height > b.Y + b.Height)
        SetVerticalOffset(offset_ + (target.Y + target.Height - (b.Y + b.Height)));
    return true;
}

TextBlock::TextBlock(std::string name, std::string text)
    : Element(ElementKind::TextBlock, std::move(name)), text_(std::move(text))
{
}

void TextBlock::SetText(std::string text)
{
    if (text_ == text)
        return;
    text_ = std::move(text);
    Changed("Text");
    if (wrapping_)
        InvalidateLayout();
}

void TextBlock::SetIsWrapping(bool wrapping)
{
    wrapping_ = wrapping;
    InvalidateLayout();
}

Size TextBlock::Measure(double availableWidth)
{
    const double width = fixedWidth_.value_or(availableWidth);
    if (fixedHeight_)
        return {width, *fixedHeight_};
    double lines = 1 + static_cast<double>(std::count(text_.begin(), text_.end(), '\n'));
    // The estimate ignores word boundaries: 100 characters are 700 wide, which at width 300 gives
    // 3 lines and a height of 60. The maximum keeps explicit line breaks counted when they need
    // more lines.
    if (wrapping_ && width > 0)
        lines = std::max(lines, std::ceil(TextWidth(text_) / width));
    return {width, 20 * lines};
}

Button::Button(std::string name, std::string content, ElementKind kind)
    : Element(kind, std::move(name)), content_(std::move(content))
{
}

void Button::SetContent(std::string content)
{
    if (content_ == content)
        return;
    content_ = std::move(content);
    Changed("Content");
}

bool Button::Invoke()
{
    if (!IsEffectivelyEnabled())
        return false;
    Click.Raise(*this);
    return true;
}

Size Button::Measure(double availableWidth)
{
    // Four characters give 28 + 32 = 60, raised to 80; twenty give 172. The available width caps
    // both, even below 80.
    const double natural = TextWidth(content_) + 32;
    return {fixedWidth_.value_or(std::min(availableWidth, std::max(natural, 80.0))), fixedHeight_.value_or(32)};
}

HyperlinkButton::HyperlinkButton(std::string name, std::string content, std::string uri)
    : Button(std::move(name), std::move(content), ElementKind::HyperlinkButton), uri_(std::move(uri))
{
}

ToggleButton::ToggleButton(std::string name, std::string content)
    : Button(std::move(name), std::move(content), ElementKind::ToggleButton)
{
}

// The equality test keeps Toggled to real changes, so a handler that sets the same state again
// does not loop.
void ToggleButton::SetIsChecked(bool checked)
{
    if (checked_ == checked)
        return;
    checked_ = checked;
    Changed("IsChecked");
    Toggled.Raise(*this);
}

bool ToggleButton::Invoke()
{
    if (!IsEffectivelyEnabled())
        return false;
    // The state flips before Click is raised, so Toggled comes first and Click handlers read the
    // new state.
    SetIsChecked(!checked_);
    Click.Raise(*this);
    return true;
}

// Unreadable text returns false and leaves the state alone; a value already set returns true
// without an event. Unlike Invoke, this does not test whether the control is enabled.
bool ToggleButton::SetValueText(const std::string& text)
{
    auto value = ParseBooleanText(text);
    if (!value)
        return false;
    SetIsChecked(*value);
    return true;
}

std::optional<std::string> ToggleButton::ValueText() const
{
    return checked_ ? "True" : "False";
}

ToggleSwitch::ToggleSwitch(std::string name, std::string header)
    : Element(ElementKind::ToggleSwitch, std::move(name)), header_(std::move(header))
{
}

void ToggleSwitch::SetIsOn(bool on)
{
    if (on_ == on)
        return;
    on_ = on;
    Changed("IsOn");
    Toggled.Raise(*this);
}

// The switch has no Click event; Toggled, raised through SetIsOn, is what a click produces.
bool ToggleSwitch::Invoke()
{
    if (!IsEffectivelyEnabled())
        return false;
    SetIsOn(!on_);
    return true;
}

bool ToggleSwitch::SetValueText(const std::string& text)
{
    auto value = ParseBooleanText(text);
    if (!value)
        return false;
    SetIsOn(*value);
    return true;
}

std::optional<std::string> ToggleSwitch::ValueText() const
{
    return on_ ? "True" : "False";
}

TextBox::TextBox(std::string name, std::string text)
    : Element(ElementKind::TextBox, std::move(name)), text_(std::move(text))
{
}

void TextBox::SetText(std::string text)
{
    if (text_ == text)
        return;
    text_ = std::move(text);
    Changed("Text");
    TextChanged.Raise(*this);
}

void TextBox::SetIsReadOnly(bool readOnly)
{
    if (readOnly_ == readOnly)
        return;
    readOnly_ = readOnly;
    Changed("IsReadOnly");
}

void TextBox::SetIsMultiline(bool multiline)
{
    multiline_ = multiline;
    InvalidateLayout();
}

// Read-only blocks this path only; SetText still changes a read-only box from code.
bool TextBox::SetValueText(const std::string& text)
{
    if (readOnly_)
        return false;
    SetText(text);
    return true;
}

Size TextBox::Measure(double availableWidth)
{
    return {fixedWidth_.value_or(availableWidth), fixedHeight_.value_or(multiline_ ? 160 : 32)};
}

ComboBox::ComboBox(std::string name, bool editable) : Element(ElementKind::ComboBox, std::move(name)), editable_(editable)
{
}

void ComboBox::SetItems(std::vector<ComboItem> items)
{
    items_ = std::move(items);
    Changed("Items");
    // A selection past the end of the new list is cleared, which raises SelectionChanged. One
    // still in range keeps its index, whatever item now stands there.
    if (selected_ >= static_cast<int>(items_.size()))
        SetSelectedIndex(-1);
}

void ComboBox::AddItem(ComboItem item)
{
    items_.push_back(std::move(item));
    Changed("Items");
}

// Returns whether the index is acceptable, not whether it changed: choosing the current index
// again gives true with no event.
bool ComboBox::SetSelectedIndex(int index)
{
    if (index < -1 || index >= static_cast<int>(items_.size()))
        return false;
    if (index == selected_)
        return true;
    selected_ = index;
    // The edit text follows the chosen item without raising TextChanged. Clearing with -1 leaves
    // it, so an editable box keeps its text.
    if (index >= 0)
        text_ = items_[static_cast<size_t>(index)].Text;
    Changed("SelectedIndex");
    SelectionChanged.Raise(*this);
    return true;
}

const ComboItem* ComboBox::SelectedItem() const noexcept
{
    // The pointer refers into items_, so use it before the next SetItems or AddItem.
    return selected_ >= 0 ? &items_[static_cast<size_t>(selected_)] : nullptr;
}

std::string ComboBox::Text() const
{
    if (editable_)
        return text_;
    return selected_ >= 0 ? items_[static_cast<size_t>(selected_)].Text : std::string();
}

// Leaves the selection as it is, so in an editable box the text may differ from the selected item.
void ComboBox::SetText(std::string text)
{
    if (text_ == text)
        return;
    text_ = std::move(text);
    Changed("Text");
    TextChanged.Raise(*this);
}

// Item texts and tags are tried before the index: with items "10" and "20", the text "20" picks
// the second, while "0" matches neither and picks index 0. "-1" clears the selection, and "1.5" is
// refused as not whole.
bool ComboBox::SetValueText(const std::string& text)
{
    const std::string wanted = LowerAscii(Trim(text));
    // The first match in list order wins. Empty tags are skipped, so blank text does not match an
    // item merely for having no tag.
    for (size_t i = 0; i < items_.size(); ++i)
        if (LowerAscii(items_[i].Text) == wanted || (!items_[i].Tag.empty() && LowerAscii(items_[i].Tag) == wanted))
            return SetSelectedIndex(static_cast<int>(i));
    // An editable box stops here, so an unmatched number becomes its text and is not read as an
    // index.
    if (editable_) {
        SetText(text);
        return true;
    }
    if (auto number = ParseNumber(text); number && *number == std::floor(*number))
        return SetSelectedIndex(static_cast<int>(*number));
    return false;
}

std::optional<std::string> ComboBox::ValueText() const
{
    return Text();
}

// Needs minimum <= maximum, as std::clamp requires. The parameters are used because value_ is
// initialised before the two members.
NumberBox::NumberBox(std::string name, double value, double minimum, double maximum)
    : Element(ElementKind::NumberBox, std::move(name)), value_(std::clamp(value, minimum, maximum)), minimum_(minimum),
      maximum_(maximum)
{
}

void NumberBox::SetValue(double value)
{
    // Must come before the clamp, which would let NaN through.
    if (!std::isfinite(value))
        return;
    value = std::clamp(value, minimum_, maximum_);
    if (value == value_)
        return;
    value_ = value;
    Changed("Value");
    ValueChanged.Raise(*this);
}

void NumberBox::SetRange(double minimum, double maximum)
{
    // Reversed bounds are swapped: 10 and 2 become the range 2 to 10.
    minimum_ = std::min(minimum, maximum);
    maximum_ = std::max(minimum, maximum);
    // Pulls the current value into the new range; ValueChanged is raised only if that moves it.
    SetValue(value_);
}

bool NumberBox::SetValueText(const std::string& text)
{
    auto value = ParseNumber(text);
    if (!value)
        return false;
    SetValue(*value);
    return true;
}

std::string NumberBox::Format(double value)
{
    // The size limit keeps the cast within long long. So 42.0 gives "42", 2.5 gives "2.5" and
    // 0.1234567 gives "0.123457", since other values keep six significant digits.
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return std::to_string(static_cast<long long>(value));
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    return buffer;
}

std::optional<std::string> NumberBox::ValueText() const
{
    return Format(value_);
}

// Starts at the minimum, so no clamp is needed here.
RangeBase::RangeBase(ElementKind kind, std::string name, double minimum, double maximum)
    : Element(kind, std::move(name)), value_(minimum), minimum_(minimum), maximum_(maximum)
{
}

void RangeBase::SetValue(double value)
{
    if (!std::isfinite(value))
        return;
    value = std::clamp(value, minimum_, maximum_);
    if (value == value_)
        return;
    value_ = value;
    Changed("Value");
    ValueChanged.Raise(*this);
}

void RangeBase::SetRange(double minimum, double maximum)
{
    minimum_ = std::min(minimum, maximum);
    maximum_ = std::max(minimum, maximum);
    // Raised on each call, even with unchanged bounds, and before the value is clamped to them.
    Changed("Range");
    SetValue(value_);
}

bool RangeBase::SetValueText(const std::string& text)
{
    auto value = ParseNumber(text);
    if (!value)
        return false;
    SetValue(*value);
    return true;
}

std::optional<std::string> RangeBase::ValueText() const
{
    return NumberBox::Format(value_);
}

void ProgressRing::SetIsActive(bool active)
{
    if (active_ == active)
        return;
    active_ = active;
    Changed("IsActive");
}

Size ProgressRing::Measure(double availableWidth)
{
    return {fixedWidth_.value_or(std::min(availableWidth, 32.0)), fixedHeight_.value_or(32)};
}

void RowList::SetViewportHeight(double height)
{
    viewport_ = height;
    InvalidateLayout();
}

// Reports the viewport height instead of the content height, unlike the base class, so longer row
// lists scroll inside it.
Size RowList::Measure(double availableWidth)
{
    return {fixedWidth_.value_or(availableWidth), fixedHeight_.value_or(viewport_)};
}

SettingsCard::SettingsCard(std::string name, std::string header, std::string description)
    : Element(ElementKind::SettingsCard, std::move(name)), header_(std::move(header)),
      description_(std::move(description))
{
}

void SettingsCard::SetHeader(std::string header)
{
    // No new layout is requested: Measure counts one header line of 20 whatever the text.
    if (header_ == header)
        return;
    header_ = std::move(header);
    Changed("Header");
}

void SettingsCard::SetDescription(std::string description)
{
    if (description_ == description)
        return;
    description_ = std::move(description);
    Changed("Description");
    InvalidateLayout();
}

bool SettingsCard::Invoke()
{
    if (!clickable_ || !IsEffectivelyEnabled())
        return false;
    Click.Raise(*this);
    return true;
}

Size SettingsCard::Measure(double availableWidth)
{
    const double width = fixedWidth_.value_or(availableWidth);
    if (fixedHeight_)
        return {width, *fixedHeight_};
    // At least 1, so the division below cannot be by zero or a negative width.
    const double textWidth = std::max(1.0, width * TextColumnShare - 16);
    const double descriptionLines = description_.empty() ? 0 : std::ceil(TextWidth(description_) / textWidth);
    // At width 600 the text column is 330 - 16 = 314; a 60-character description (420) takes 2
    // lines, giving 16 + 20 + 36 + 16 = 88.
    const double texts = 16 + 20 + 18 * descriptionLines + 16;
    // Width and spacing match ArrangeChildren (254 at width 600), and the 24 includes the 12 left
    // above the controls there. Change both together.
    const double controls = MeasureStack(width * (1 - TextColumnShare) - 16, 6) + 24;
    return {width, std::max({texts, controls, 64.0})};
}

void SettingsCard::ArrangeChildren()
{
    const Rect& b = Bounds();
    const double left = b.X + b.Width * TextColumnShare;
    StackChildren(left, b.Y + 12, std::max(0.0, b.X + b.Width - 16 - left), 6);
}

Expander::Expander(std::string name, std::string header)
    : Element(ElementKind::Expander, std::move(name)), header_(std::move(header))
{
}

void Expander::SetIsExpanded(bool expanded)
{
    if (expanded_ == expanded)
        return;
    expanded_ = expanded;
    Changed("IsExpanded");
    // ShowsChildren follows expanded_, so the children's visibility changes with no property of
    // their own being set; they are told here.
    for (const auto& child : Children())
        child->Changed("IsVisible");
    ExpandedChanged.Raise(*this);
    InvalidateLayout();
}

bool Expander::Invoke()
{
    if (!IsEffectivelyEnabled())
        return false;
    SetIsExpanded(!expanded_);
    return true;
}

Size Expander::Measure(double availableWidth)
{
    const double width = fixedWidth_.value_or(availableWidth);
    // Collapsed, the height is 40; with children stacking to 100 it is 40 + 100 + 8 = 148.
    return {width, fixedHeight_.value_or(HeaderHeight + (expanded_ ? MeasureStack(width - 16, 6) + 8 : 0))};
}

void Expander::ArrangeChildren()
{
    const Rect& b = Bounds();
    if (expanded_) {
        StackChildren(b.X + 16, b.Y + HeaderHeight, std::max(0.0, b.Width - 16), 6);
        return;
    }
    // Collapsed children get empty bounds, so no old rectangle stays behind.
    for (const auto& child : Children())
        child->Arrange({b.X, b.Y, 0, 0});
}

} // namespace Ostrel::Peekora::WinUI::Ui
