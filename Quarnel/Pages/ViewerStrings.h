#pragma once
// The English texts of the viewer's resource keys; the app's resource lookup serves them for
// en-US and falls back to them.
#include <optional>
#include <string>

namespace Quarnel {

class ViewerStrings {
  public:
    static std::optional<std::string> English(const std::string& key);
};

} // namespace Quarnel
