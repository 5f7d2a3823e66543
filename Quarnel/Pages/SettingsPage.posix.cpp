#include "Quarnel/Pages/SettingsPage.h"

namespace Quarnel {

// No clipboard here.
bool SettingsPage::CopyToClipboard(const std::string&)
{
    return false;
}

} // namespace Quarnel
