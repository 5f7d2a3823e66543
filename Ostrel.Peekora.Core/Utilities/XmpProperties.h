#pragma once
// The values of an XMP packet that the shell shows: title, authors, keywords, rating, camera,
// dates. Parsing refuses document type declarations and entities and caps size and depth,
// because packets come from untrusted files inside Explorer and the indexer.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Ostrel::Peekora::Core::Utilities {

struct XmlElement;

using XmpDateTime = std::chrono::sys_time<std::chrono::microseconds>; // UTC

class XmpProperties {
  public:
    static constexpr std::string_view RdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
    static constexpr std::string_view DcNamespace = "http://purl.org/dc/elements/1.1/";
    static constexpr std::string_view XmpNamespace = "http://ns.adobe.com/xap/1.0/";
    static constexpr std::string_view TiffNamespace = "http://ns.adobe.com/tiff/1.0/";
    static constexpr std::string_view XmpMMNamespace = "http://ns.adobe.com/xap/1.0/mm/";

    std::optional<std::string> Title;
    std::optional<std::string> Description;
    std::optional<std::string> Rights;
    std::vector<std::string> Creators;
    std::vector<std::string> Subjects;
    std::optional<int32_t> Rating;
    std::optional<XmpDateTime> CreateDate;
    std::optional<std::string> CreatorTool;
    std::optional<std::string> Make;
    std::optional<std::string> Model;
    std::optional<XmpDateTime> ModifyDate;
    std::optional<int32_t> Orientation;
    std::optional<std::string> DocumentId;

    // None for a blank packet, a packet without any of the values, or one that cannot be
    // parsed (traced as an error).
    static std::optional<XmpProperties> Parse(std::string_view xml);

    bool HasAny() const;

    // Reading rules over a parsed document.
    static std::vector<std::string> Values(const XmlElement& root, std::string_view ns, std::string_view name);
    static std::optional<std::string> Simple(const XmlElement& root, std::string_view ns, std::string_view name);
    static std::string ElementText(const XmlElement& element);
    static std::optional<int32_t> ParseInt(const std::optional<std::string>& text);
    // ISO 8601 as XMP writes it (2024, 2024-03, 2024-03-15, 2024-03-15T14:30[:05[.5]][Z|+01:00]);
    // no zone means UTC.
    static std::optional<XmpDateTime> ParseDate(const std::optional<std::string>& text);
};

} // namespace Ostrel::Peekora::Core::Utilities
