/*
 * Maps pane tags to pages and keeps the navigation view's selection and its frame in step in both
 * directions. A selected tag is looked up in the route table and may become a page request; after
 * a navigation, the page shown is turned back into the tag to select. The navigator makes these
 * decisions and remembers the export mode, and the controller applies them to the view.
 */
#include "Quarnel/MainWindowRules.h"

#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Peekora.WinUI/Ui/Navigation.h"

namespace Quarnel {

const std::array<PaneRoute, 6>& PaneNavigator::Routes()
{
    static const std::array<PaneRoute, 6> routes = {{
        {"home", PageKinds::Home, std::nullopt},
        {"images", PageKinds::Document, std::nullopt},
        {"export", PageKinds::Export, false},
        {"exportpdf", PageKinds::Export, true},
        {"recent", PageKinds::Recent, std::nullopt},
        {SettingsTag, PageKinds::Settings, std::nullopt},
    }};
    return routes;
}

const PaneRoute* PaneNavigator::RouteOf(std::string_view tag)
{
    for (const PaneRoute& route : Routes())
        if (route.Tag == tag)
            return &route;
    return nullptr;
}

std::string PaneNavigator::SelectPaneTag(std::string_view text, const std::string& current)
{
    // The settings row is skipped, so text cannot select it; SelectSettings does that.
    for (const PaneRoute& route : Routes())
        if (route.Tag != SettingsTag && Ostrel::Diagnostics::Text::EqualsIgnoreAsciiCase(text, route.Tag))
            return std::string(route.Tag);
    return current;
}

std::optional<PageRequest> PaneNavigator::OnSelectionChanged(std::string_view tag, std::string_view currentPage)
{
    const PaneRoute* route = RouteOf(tag);
    if (!route)
        return std::nullopt;
    if (route->PageKind == PageKinds::Export) {
        // Both export rows carry a parameter; a new one without it would break this dereference.
        bool pdf = *route->Parameter;
        // The two export panes share a page, so the mode decides. With export shown and pdf_
        // false, "exportpdf" navigates, while "export" requests nothing.
        if (currentPage == PageKinds::Export && pdf == pdf_)
            return std::nullopt;
        pdf_ = pdf;
        return PageRequest{std::string(route->PageKind), pdf};
    }
    if (currentPage == route->PageKind)
        return std::nullopt;
    return PageRequest{std::string(route->PageKind), std::nullopt};
}

std::string PaneNavigator::OnNavigated(std::string_view page, const std::any& parameter)
{
    if (page == PageKinds::Export) {
        // The pointer form of any_cast gives null for an empty or non-bool parameter instead of
        // throwing, so such a page counts as "export".
        const bool* flag = std::any_cast<bool>(&parameter);
        pdf_ = flag && *flag;
        return pdf_ ? "exportpdf" : "export";
    }
    for (const PaneRoute& route : Routes())
        if (route.PageKind == page)
            return std::string(route.Tag);
    return "home";
}

void PaneController::SelectPane(std::string_view pane)
{
    Select(PaneNavigator::SelectPaneTag(pane, view_.SelectedTag()));
}

void PaneController::SelectSettings()
{
    Select(std::string(PaneNavigator::SettingsTag));
}

const std::string& PaneController::SelectedTag() const
{
    return view_.SelectedTag();
}

void PaneController::Select(const std::string& tag)
{
    // Re-selecting the current item changes nothing.
    if (tag == view_.SelectedTag())
        return;
    view_.SetSelectedTag(tag);
    OnPaneSelectionChanged(tag);
}

void PaneController::OnPaneSelectionChanged(const std::string& tag)
{
    auto& frame = view_.ContentFrame();
    if (auto request = navigator_.OnSelectionChanged(tag, frame.CurrentKind())) {
        std::any parameter;
        if (request->Parameter)
            parameter = *request->Parameter;
        frame.Navigate(request->Kind, parameter);
    }
}

void PaneController::OnFrameNavigated()
{
    auto& frame = view_.ContentFrame();
    // Sets the tag directly, because Select would start the navigation logic again.
    view_.SetSelectedTag(navigator_.OnNavigated(frame.CurrentKind(), frame.CurrentParameter()));
}

} // namespace Quarnel
