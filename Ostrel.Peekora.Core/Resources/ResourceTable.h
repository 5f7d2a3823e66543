#pragma once
// A table of named texts per culture with the neutral (English) texts under "". A lookup in a
// culture falls back through its parents ("pt-BR" -> "pt" -> neutral).
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Ostrel::Peekora::Core::Resources {

class ResourceTable {
  public:
    using Texts = std::map<std::string, std::string>;

    ResourceTable(std::string baseName, std::map<std::string, Texts> cultures);
    virtual ~ResourceTable() = default;

    const std::string& BaseName() const noexcept { return baseName_; }
    virtual std::optional<std::string> GetString(const std::string& name, const std::string& culture) const;

    // "zh-Hans-CN" -> {"zh-Hans-CN", "zh-Hans", "zh", ""}.
    static std::vector<std::string> CultureChain(const std::string& culture);

  private:
    std::string baseName_;
    std::map<std::string, Texts> cultures_; // culture names in lower case
};

} // namespace Ostrel::Peekora::Core::Resources
