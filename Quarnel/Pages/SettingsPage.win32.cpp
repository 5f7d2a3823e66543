/*
 * Hands the page's text to the clipboard helper and returns its result unchanged.
 */
#include "Quarnel/Pages/SettingsPage.h"

#include "Ostrel.Peekora.WinUI/Ui/ShellServices.h"

namespace Quarnel {

bool SettingsPage::CopyToClipboard(const std::string& text)
{
    return Ostrel::Peekora::WinUI::Ui::ShellServices::SetClipboardText(text);
}

} // namespace Quarnel
