/*
 * Builds the start pane as one scrolling column, added from top to bottom, and passes its two
 * clicks on to the hooks received from outside. The page itself opens no file and selects no pane.
 */
#include "Quarnel/Pages/HomePage.h"

#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.WinUI/Controls/PageHeader.h"
#include "Ostrel.Peekora.WinUI/Controls/SettingsCards.h"
#include "Ostrel.Peekora.WinUI/Ui/Controls.h"

namespace Quarnel {

namespace Ui = Ostrel::Peekora::WinUI::Ui;
using Ostrel::Peekora::Core::Localization;

HomePage::HomePage(Hooks hooks) : Page("HomePage"), hooks_(std::move(hooks))
{
    auto column = AddNew<Ui::ScrollViewer>("HomeColumn");
    column->AddNew<Ostrel::Peekora::WinUI::Controls::PageHeader>()->SetTitle(Localization::GetString("HomeTitle"));
    auto open = column->AddNew<Ui::Button>("OpenJp2FileButton", Localization::GetString("HomeOpenFile"));
    open->Click += [this](Ui::Element&) { OnOpenJp2FileClick(); };
    // Read once per page: a new page is made on each navigation to the pane.
    auto details = column->AddNew<Ui::TextBlock>("HomeDetails1", HomeDetails1Text());
    details->SetIsWrapping(true);
    auto wic = column->AddNew<Ui::HyperlinkButton>("WicButton", Localization::GetString("HomeShellIntegration"));
    wic->Click += [this](Ui::Element&) { OnWicButtonClick(); };
    column->AddNew<Ostrel::Peekora::WinUI::Controls::SisterProductsPanel>();
}

std::string HomePage::HomeDetails1Text()
{
    // Cuts after the last character that is not white space: "Done.\r\n" finds index 4 and keeps
    // five characters. Text of white space alone finds nothing and gives an empty string.
    std::string text = Localization::GetString("HomeDetails1/Text");
    size_t end = text.find_last_not_of(" \t\r\n\f\v");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

void HomePage::OnOpenJp2FileClick()
{
    // Calling an empty std::function would throw, so without a hook the click does nothing.
    if (hooks_.OpenFile)
        hooks_.OpenFile();
}

void HomePage::OnWicButtonClick()
{
    if (hooks_.ShowSettings)
        hooks_.ShowSettings();
}

} // namespace Quarnel
