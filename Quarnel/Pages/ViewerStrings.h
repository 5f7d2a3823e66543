#pragma once
// The viewer's strings as a resource table ("Resources/<key>") for the app's resource lookup.
#include <optional>
#include <string>
#include <vector>

#include "Ostrel.Peekora.WinUI/Resources/StringTable.h"

namespace Quarnel {

class ViewerStrings {
  public:
    static const std::vector<Ostrel::Peekora::WinUI::Resources::StringEntry>& Table();
    // Makes Localization::GetString answer the app's strings, then the library's, then what it
    // answered before (the core's).
    static void Install();
    // The en-US text of a key; tests resolve through it.
    static std::optional<std::string> English(const std::string& key);
};

} // namespace Quarnel
