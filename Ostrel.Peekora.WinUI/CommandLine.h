#pragma once
// The command-line reader: switches ("/name", "-name", "/name:value") and positional values.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Ostrel::Peekora::WinUI {

class CommandLine {
  public:
    struct IgnoreCaseLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    using NamedMap = std::map<std::string, std::optional<std::string>, IgnoreCaseLess>;

    // Token 0 (the program) is skipped; a blank token still counts for the positional indexes.
    static std::shared_ptr<CommandLine> From(const std::vector<std::string>& tokens);
    // Built once from the process's own argument vector.
    static CommandLine& Current();

    const NamedMap& Named() const noexcept { return named_; }
    const std::map<int, std::string>& Positional() const noexcept { return positional_; }

    // Throws ArgumentNullException("name") for no name.
    bool HasArgument(const std::optional<std::string>& name) const;
    // A Boolean switch: absent gives the default, present without a value true, else its reading.
    bool GetArgument(const std::string& name, bool defaultValue) const;
    std::optional<std::string> GetValue(const std::string& name) const;

    // "true"/"false" in any case, and after lower-casing "1", "y", "yes", "on" / "0", "n", "no", "off".
    static std::optional<bool> ParseBoolean(const std::string& text);

  private:
    NamedMap named_;
    std::map<int, std::string> positional_;
};

} // namespace Ostrel::Peekora::WinUI
