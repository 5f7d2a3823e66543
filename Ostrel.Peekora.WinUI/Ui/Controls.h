#pragma once
// The control kinds of the UI layer. Each is a plain element holding its state; the host shows
// it as the matching Win32 control. Setting a value raises the control's change event exactly
// as a user's edit does (pages rely on it), and Invoke runs what a click runs.
#include <optional>
#include <string>
#include <vector>

#include "Ostrel.Peekora.WinUI/Ui/Element.h"

namespace Ostrel::Peekora::WinUI::Ui {

enum class Orientation { Vertical, Horizontal };

class Panel : public Element {
  public:
    explicit Panel(std::string name = {}, Orientation orientation = Orientation::Vertical, double spacing = 8);
    Orientation GetOrientation() const noexcept { return orientation_; }
    double Spacing() const noexcept { return spacing_; }
    Size Measure(double availableWidth) override;

  protected:
    void ArrangeChildren() override;

  private:
    Orientation orientation_;
    double spacing_;
};

// A vertical stack that scrolls: VerticalOffset moves the content up.
class ScrollViewer : public Element {
  public:
    explicit ScrollViewer(std::string name = {}, ElementKind kind = ElementKind::ScrollViewer);
    double VerticalOffset() const noexcept { return offset_; }
    void SetVerticalOffset(double offset);
    double ExtentHeight() const noexcept { return extent_; }
    Size Measure(double availableWidth) override;

  protected:
    void ArrangeChildren() override;
    bool ScrollToShow(const Rect& target) override;

  private:
    double offset_ = 0;
    double extent_ = 0;
};

class TextBlock : public Element {
  public:
    explicit TextBlock(std::string name = {}, std::string text = {});
    const std::string& Text() const noexcept { return text_; }
    void SetText(std::string text);
    bool IsWrapping() const noexcept { return wrapping_; }
    void SetIsWrapping(bool wrapping);
    Size Measure(double availableWidth) override;
    std::optional<std::string> ValueText() const override { return text_; }

  private:
    std::string text_;
    bool wrapping_ = false;
};

class Button : public Element {
  public:
    explicit Button(std::string name = {}, std::string content = {}, ElementKind kind = ElementKind::Button);
    const std::string& Content() const noexcept { return content_; }
    void SetContent(std::string content);
    Event<Element&> Click;
    bool Invoke() override;
    Size Measure(double availableWidth) override;

  private:
    std::string content_;
};

class HyperlinkButton : public Button {
  public:
    explicit HyperlinkButton(std::string name = {}, std::string content = {}, std::string uri = {});
    const std::string& NavigateUri() const noexcept { return uri_; }
    void SetNavigateUri(std::string uri) { uri_ = std::move(uri); }

  private:
    std::string uri_;
};

class ToggleButton : public Button {
  public:
    explicit ToggleButton(std::string name = {}, std::string content = {});
    bool IsChecked() const noexcept { return checked_; }
    void SetIsChecked(bool checked);
    Event<Element&> Toggled;
    bool Invoke() override;
    bool SetValueText(const std::string& text) override;
    std::optional<std::string> ValueText() const override;

  private:
    bool checked_ = false;
};

class ToggleSwitch : public Element {
  public:
    explicit ToggleSwitch(std::string name = {}, std::string header = {});
    const std::string& Header() const noexcept { return header_; }
    bool IsOn() const noexcept { return on_; }
    void SetIsOn(bool on);
    Event<Element&> Toggled;
    bool Invoke() override;
    bool SetValueText(const std::string& text) override;
    std::optional<std::string> ValueText() const override;

  private:
    std::string header_;
    bool on_ = false;
};

class TextBox : public Element {
  public:
    explicit TextBox(std::string name = {}, std::string text = {});
    const std::string& Text() const noexcept { return text_; }
    // Raises TextChanged when the text differs, from code as from the keyboard.
    void SetText(std::string text);
    bool IsReadOnly() const noexcept { return readOnly_; }
    void SetIsReadOnly(bool readOnly);
    bool IsMultiline() const noexcept { return multiline_; }
    void SetIsMultiline(bool multiline);
    const std::string& PlaceholderText() const noexcept { return placeholder_; }
    void SetPlaceholderText(std::string text) { placeholder_ = std::move(text); }
    Event<Element&> TextChanged;
    bool SetValueText(const std::string& text) override;
    std::optional<std::string> ValueText() const override { return text_; }
    Size Measure(double availableWidth) override;

  private:
    std::string text_;
    bool readOnly_ = false;
    bool multiline_ = false;
    std::string placeholder_;
};

struct ComboItem {
    std::string Text;
    std::string Tag;
    bool operator==(const ComboItem&) const = default;
};

class ComboBox : public Element {
  public:
    explicit ComboBox(std::string name = {}, bool editable = false);
    bool IsEditable() const noexcept { return editable_; }
    const std::vector<ComboItem>& Items() const noexcept { return items_; }
    void SetItems(std::vector<ComboItem> items);
    void AddItem(ComboItem item);
    int SelectedIndex() const noexcept { return selected_; }
    // -1 clears; out-of-range indexes are refused. Raises SelectionChanged on a change.
    bool SetSelectedIndex(int index);
    const ComboItem* SelectedItem() const noexcept;
    // The edit text of an editable box (the selected item's text otherwise).
    std::string Text() const;
    void SetText(std::string text);
    Event<Element&> SelectionChanged;
    Event<Element&> TextChanged;
    // An item's text (ignoring case), its tag, or its index; an editable box takes any text.
    bool SetValueText(const std::string& text) override;
    std::optional<std::string> ValueText() const override;

  private:
    bool editable_;
    std::vector<ComboItem> items_;
    int selected_ = -1;
    std::string text_;
};

// A number with a range and a step, shown as an edit with an up-down control.
class NumberBox : public Element {
  public:
    explicit NumberBox(std::string name = {}, double value = 0, double minimum = 0, double maximum = 100);
    double Value() const noexcept { return value_; }
    // Clamped into the range; raises ValueChanged on a change.
    void SetValue(double value);
    double Minimum() const noexcept { return minimum_; }
    double Maximum() const noexcept { return maximum_; }
    void SetRange(double minimum, double maximum);
    double SmallChange() const noexcept { return step_; }
    void SetSmallChange(double step) { step_ = step; }
    void Step(int direction) { SetValue(value_ + direction * step_); }
    Event<Element&> ValueChanged;
    bool SetValueText(const std::string& text) override;
    std::optional<std::string> ValueText() const override;
    // The value as the edit shows it (integers without a fraction).
    static std::string Format(double value);

  private:
    double value_;
    double minimum_;
    double maximum_;
    double step_ = 1;
};

// A value in a range: progress bars and scroll bars.
class RangeBase : public Element {
  public:
    RangeBase(ElementKind kind, std::string name, double minimum, double maximum);
    double Value() const noexcept { return value_; }
    void SetValue(double value);
    double Minimum() const noexcept { return minimum_; }
    double Maximum() const noexcept { return maximum_; }
    void SetRange(double minimum, double maximum);
    Event<Element&> ValueChanged;
    bool SetValueText(const std::string& text) override;
    std::optional<std::string> ValueText() const override;

  private:
    double value_ = 0;
    double minimum_;
    double maximum_;
};

class ProgressBar : public RangeBase {
  public:
    explicit ProgressBar(std::string name = {}) : RangeBase(ElementKind::ProgressBar, std::move(name), 0, 100) {}
};

class ScrollBar : public RangeBase {
  public:
    explicit ScrollBar(std::string name = {}, Orientation orientation = Orientation::Horizontal)
        : RangeBase(ElementKind::ScrollBar, std::move(name), 0, 100), orientation_(orientation)
    {
    }
    Orientation GetOrientation() const noexcept { return orientation_; }

  private:
    Orientation orientation_;
};

class ProgressRing : public Element {
  public:
    explicit ProgressRing(std::string name = {}) : Element(ElementKind::ProgressRing, std::move(name)) {}
    bool IsActive() const noexcept { return active_; }
    void SetIsActive(bool active);
    Size Measure(double availableWidth) override;

  private:
    bool active_ = false;
};

// A scrolling list of rows (each row an element, often a button).
class RowList : public ScrollViewer {
  public:
    explicit RowList(std::string name = {}) : ScrollViewer(std::move(name), ElementKind::RowList) {}
    double ViewportHeight() const noexcept { return viewport_; }
    void SetViewportHeight(double height);
    Size Measure(double availableWidth) override;

  private:
    double viewport_ = 240;
};

// A card: header and description on the left, its children (the control row) on the right.
class SettingsCard : public Element {
  public:
    explicit SettingsCard(std::string name = {}, std::string header = {}, std::string description = {});
    const std::string& Header() const noexcept { return header_; }
    void SetHeader(std::string header);
    const std::string& Description() const noexcept { return description_; }
    void SetDescription(std::string description);
    // A clickable card (the whole card acts as a button).
    bool IsClickEnabled() const noexcept { return clickable_; }
    void SetIsClickEnabled(bool clickable) { clickable_ = clickable; }
    Event<Element&> Click;
    bool Invoke() override;
    Size Measure(double availableWidth) override;
    // Left column width taken by the texts; the control row gets the rest.
    static constexpr double TextColumnShare = 0.55;

  protected:
    void ArrangeChildren() override;

  private:
    std::string header_;
    std::string description_;
    bool clickable_ = false;
};

// A header that shows or hides its children.
class Expander : public Element {
  public:
    explicit Expander(std::string name = {}, std::string header = {});
    const std::string& Header() const noexcept { return header_; }
    bool IsExpanded() const noexcept { return expanded_; }
    void SetIsExpanded(bool expanded);
    Event<Element&> ExpandedChanged;
    bool Invoke() override;
    Size Measure(double availableWidth) override;
    bool ShowsChildren() const noexcept override { return expanded_; }
    static constexpr double HeaderHeight = 40;

  protected:
    void ArrangeChildren() override;

  private:
    std::string header_;
    bool expanded_ = false;
};

// The Boolean words of the command line and the batch values (TextRules::ParseBoolean).
std::optional<bool> ParseBooleanText(const std::string& text);

} // namespace Ostrel::Peekora::WinUI::Ui
