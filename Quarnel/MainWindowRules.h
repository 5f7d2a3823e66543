#pragma once
// The main window's navigation decisions, free of any window: which page each pane shows, how a
// selection becomes a navigation and how a navigation (back included) moves the selection.
#include <any>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Ostrel::Peekora::WinUI::Ui {
class NavigationView;
}

namespace Quarnel {

// The page kinds the main window's frame knows.
namespace PageKinds {
inline constexpr std::string_view Home = "HomePage";
inline constexpr std::string_view Document = "DocumentPage";
inline constexpr std::string_view Export = "ExportImagePage";
inline constexpr std::string_view Recent = "RecentFilesPage";
inline constexpr std::string_view Settings = "SettingsPage";
} // namespace PageKinds

struct PaneRoute {
    std::string_view Tag;
    std::string_view PageKind;
    std::optional<bool> Parameter; // the export page's PDF flag
};

struct PageRequest {
    std::string Kind;
    std::optional<bool> Parameter;
    bool operator==(const PageRequest&) const = default;
};

class PaneNavigator {
  public:
    // The settings entry's tag (the navigation view's own).
    static constexpr std::string_view SettingsTag = "settings";
    static constexpr int32_t MinWidth = 700;
    static constexpr int32_t MinHeight = 500;

    // The five panes, then the settings entry.
    static const std::array<PaneRoute, 6>& Routes();
    static const PaneRoute* RouteOf(std::string_view tag);

    // The item a pane text selects: one of the five tags ignoring case; any other text (the
    // settings entry's among them) keeps the current selection.
    static std::string SelectPaneTag(std::string_view text, const std::string& current);

    // What selecting the tag shows while the frame shows currentPage; none when that pane is
    // shown already (the export panes compare the PDF flag too).
    std::optional<PageRequest> OnSelectionChanged(std::string_view tag, std::string_view currentPage);
    // The tag that matches the page the frame now shows; an export page takes its flag from a
    // Boolean parameter (false otherwise).
    std::string OnNavigated(std::string_view page, const std::any& parameter);

    bool Pdf() const noexcept { return pdf_; }

    // The open navigation pane's width in physical pixels: 200 at 96 DPI.
    static int32_t OpenPaneLength(uint32_t dpi) noexcept { return static_cast<int32_t>(dpi * 200 / 96); }

  private:
    bool pdf_ = false;
};

// The navigator bound to a navigation view and its frame: the window routes the view's item
// choices and the frame's navigations here.
class PaneController {
  public:
    explicit PaneController(Ostrel::Peekora::WinUI::Ui::NavigationView& view) : view_(view) {}

    void SelectPane(std::string_view pane);
    void SelectSettings();
    const std::string& SelectedTag() const;
    // The view's selection changed to tag (a user's choice or one of the selects above).
    void OnPaneSelectionChanged(const std::string& tag);
    // The frame shows another page: the selection follows it.
    void OnFrameNavigated();
    bool Pdf() const noexcept { return navigator_.Pdf(); }

  private:
    void Select(const std::string& tag);
    Ostrel::Peekora::WinUI::Ui::NavigationView& view_;
    PaneNavigator navigator_;
};

} // namespace Quarnel
