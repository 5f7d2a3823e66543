#pragma once
// How the app was started; built by the activation code.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Ostrel::Peekora::WinUI {
class CommandLine;
}

namespace Ostrel::Peekora::Core {

class ActivationMode {
  public:
    std::optional<std::string> ParsingName;                         // the first item to open
    std::vector<std::string> Files;                                 // all parsing names of the activation
    std::optional<std::string> BatchPath;                           // the script given with the "batch" switch
    std::shared_ptr<Ostrel::Peekora::WinUI::CommandLine> Arguments; // the parsed command line
    bool IsHeadless = false;                                        // the "hdl" switch

    std::string ToString() const
    {
        return "ParsingName: '" + ParsingName.value_or("") + "', IsHeadless: " + (IsHeadless ? "True" : "False") +
               ", BatchPath: '" + BatchPath.value_or("") + "'";
    }
};

} // namespace Ostrel::Peekora::Core
