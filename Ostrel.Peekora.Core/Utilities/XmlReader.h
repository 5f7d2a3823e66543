#pragma once
// A small XML reader for metadata packets (XMP) that arrive inside untrusted files and are
// read in Explorer, the indexer and the preview host. It builds a namespace-aware tree and
// refuses what such packets never need: any document type declaration, entity declarations
// and references to entities other than the five predefined ones and character references.
// Input size, nesting depth, attribute sizes and counts are capped, and the whole read is
// linear in the packet: prefixes resolve through a scoped map, and namespace names are stored
// once per declaration, not copied into every element and attribute.
#include <cstddef>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Ostrel::Peekora::Core::Utilities {

class XmlParseException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct XmlLimits {
    size_t MaxInputBytes = 16u << 20;
    size_t MaxDepth = 128;
    size_t MaxAttributeBytes = 1u << 20;
    size_t MaxAttributesPerElement = 4096;
    size_t MaxNodes = 1u << 20;
};

// Namespace names view into the root's name store; they live as long as the tree.
struct XmlAttribute {
    std::string_view NamespaceUri;
    std::string LocalName;
    std::string Value;
};

struct XmlElement;

struct XmlNode {
    std::unique_ptr<XmlElement> Element; // set for an element
    std::string Text;                    // text or CDATA otherwise
};

struct XmlElement {
    std::string_view NamespaceUri;
    std::string LocalName;
    std::vector<XmlAttribute> Attributes;
    std::vector<XmlNode> Children;
    // Set on the root only: the namespace names every element and attribute of the tree views.
    std::shared_ptr<const std::deque<std::string>> Names;

    bool Is(std::string_view ns, std::string_view local) const { return NamespaceUri == ns && LocalName == local; }
    // First child element with that name, or null.
    const XmlElement* FirstChild(std::string_view ns, std::string_view local) const;
    // Concatenated text of all descendants, in document order.
    std::string AllText() const;
};

class XmlReader {
  public:
    // Throws XmlParseException for anything that is not well-formed or breaks a limit.
    static std::unique_ptr<XmlElement> Parse(std::string_view text, const XmlLimits& limits = {});
};

} // namespace Ostrel::Peekora::Core::Utilities
