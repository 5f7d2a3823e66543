#pragma once
// The strings of the app's window, home page and crash notice, as a resource table
// ("Resources/<key>") for the app's resource lookup.
#include <vector>

#include "Ostrel.Peekora.WinUI/Resources/StringTable.h"

namespace Quarnel {

class AppStrings {
  public:
    static const std::vector<Ostrel::Peekora::WinUI::Resources::StringEntry>& Table();
};

} // namespace Quarnel
