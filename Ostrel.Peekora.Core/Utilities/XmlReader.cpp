/*
 * Parses an XML packet into a tree of elements and text, without document types or custom
 * entities. XmlReader::Parse runs a Parser once; it reads the prolog, the root with everything in
 * it, and then accepts only comments, processing instructions and white space. The parsing methods
 * share one cursor, pos_, and each leaves it just past what it read. Any error throws
 * XmlParseException through Fail and discards the partial tree. Namespace names are views into a
 * deque that the root shares, so they must not outlive it.
 */
#include "Ostrel.Peekora.Core/Utilities/XmlReader.h"

#include <set>
#include <unordered_map>
#include <utility>

namespace Ostrel::Peekora::Core::Utilities {

namespace {

constexpr std::string_view XmlNamespace = "http://www.w3.org/XML/1998/namespace";

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Every byte from 0x80 up counts, so names with multi-byte UTF-8 characters pass through
// undecoded. The cast is needed because char may be signed.
bool IsNameChar(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
           c == '-' || c == '.' || u >= 0x80;
}

bool IsNameStart(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || u >= 0x80;
}

// U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6. The caller must already have
// refused surrogates and values above 0x10FFFF.
void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | cp >> 6));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | cp >> 12));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | cp >> 18));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// An attribute as written. Its prefix cannot be resolved until the whole tag is read, since a
// later attribute may declare it.
struct RawAttribute {
    std::string QName;
    std::string Value;
};

// Good for one Run. It keeps a view of the input and a reference to the limits, so both must
// outlive it.
class Parser {
  public:
    Parser(std::string_view s, const XmlLimits& limits) : s_(s), limits_(limits) {}

    std::unique_ptr<XmlElement> Run()
    {
        if (s_.size() > limits_.MaxInputBytes)
            Fail("the packet is larger than " + std::to_string(limits_.MaxInputBytes) + " bytes");
        if (s_.substr(0, 3) == "\xEF\xBB\xBF")
            pos_ = 3;
        // XML binds this prefix without a declaration. The entry lies at the bottom of its stack
        // and is never popped.
        bindings_["xml"].push_back(XmlNamespace);

        SkipMisc();
        if (!Peek("<"))
            Fail("no root element");
        std::unique_ptr<XmlElement> root = std::make_unique<XmlElement>();
        ParseElement(*root);
        SkipMisc();
        if (pos_ != s_.size())
            Fail("content after the root element");
        // Gives the tree a share of the name storage, which would otherwise die with the parser
        // and leave the namespace views dangling.
        root->Names = names_;
        return root;
    }

  private:
    // The offset counts bytes and is where the cursor stands. For faults found after a tag was
    // read, such as a duplicate attribute, that is the end of the tag.
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw XmlParseException("XML error at offset " + std::to_string(pos_) + ": " + what + ".");
    }

    // Near the end substr gives a shorter view, which simply does not match. It throws if pos_ is
    // past the end, so no step may move the cursor beyond the size.
    bool Peek(std::string_view t) const { return s_.substr(pos_, t.size()) == t; }
    bool AtEnd() const { return pos_ >= s_.size(); }
    void SkipSpace()
    {
        while (!AtEnd() && IsSpace(s_[pos_]))
            ++pos_;
    }

    void SkipUntil(std::string_view end, const char* what)
    {
        // On failure the cursor has not moved, so the error names the start of the unterminated
        // construct.
        size_t p = s_.find(end, pos_);
        if (p == std::string_view::npos)
            Fail(std::string("unterminated ") + what);
        pos_ = p + end.size();
    }

    // Comments, processing instructions (the xpacket wrapper) and white space between elements.
    void SkipMisc()
    {
        // The order of the tests matters: "<!--" also begins with "<!", so comments must be
        // recognized before declarations are refused.
        while (true) {
            SkipSpace();
            if (Peek("<?"))
                SkipUntil("?>", "processing instruction");
            else if (Peek("<!--"))
                SkipUntil("-->", "comment");
            else if (Peek("<!"))
                RefuseDeclaration();
            else
                return;
        }
    }

    // With no declarations, no entity can be defined, so a short input cannot expand into a huge
    // one.
    [[noreturn]] void RefuseDeclaration() const
    {
        if (Peek("<!DOCTYPE"))
            Fail("document type declarations are not allowed");
        if (Peek("<!ENTITY"))
            Fail("entity declarations are not allowed");
        Fail("markup declarations are not allowed");
    }

    // Elements and text nodes share this one limit. The count rises first, so with a limit of 3
    // the fourth node fails.
    void CountNode()
    {
        if (++nodes_ > limits_.MaxNodes)
            Fail("more than " + std::to_string(limits_.MaxNodes) + " nodes");
    }

    // Colons are accepted here; Split and its callers deal with prefixes later.
    std::string ParseName()
    {
        size_t start = pos_;
        if (AtEnd() || !IsNameStart(s_[pos_]))
            Fail("a name was expected");
        while (!AtEnd() && IsNameChar(s_[pos_]))
            ++pos_;
        return std::string(s_.substr(start, pos_ - start));
    }

    // Decodes one reference at pos_ ('&' ... ';') into out.
    void ParseReference(std::string& out)
    {
        // Looks no further than the longest reference: a run of bare '&' stays linear.
        constexpr size_t longest = 12;
        // The ';' must be among the next 13 characters. "&#x10FFFF;" has it at index 9, while a
        // number padded with many zeros is refused as malformed.
        size_t semi = s_.substr(pos_, longest + 1).find(';');
        if (semi == std::string_view::npos)
            Fail("malformed reference");
        semi += pos_;
        std::string_view ref = s_.substr(pos_ + 1, semi - pos_ - 1);
        if (!ref.empty() && ref[0] == '#') {
            uint32_t cp = 0;
            bool hex = ref.size() > 1 && ref[1] == 'x';
            std::string_view digits = ref.substr(hex ? 2 : 1);
            if (digits.empty())
                Fail("malformed character reference");
            for (char c : digits) {
                uint32_t d;
                if (c >= '0' && c <= '9')
                    d = static_cast<uint32_t>(c - '0');
                else if (hex && c >= 'a' && c <= 'f')
                    d = static_cast<uint32_t>(c - 'a' + 10);
                else if (hex && c >= 'A' && c <= 'F')
                    d = static_cast<uint32_t>(c - 'A' + 10);
                else
                    Fail("malformed character reference");
                cp = cp * (hex ? 16 : 10) + d;
                // Tested after each digit, not at the end: cp is at most 0x10FFFF before the next
                // step, so the largest product, 0x10FFFFF, fits in 32 bits and cannot wrap.
                if (cp > 0x10FFFF)
                    Fail("character reference out of range");
            }
            // Leaves out NUL, most control characters, U+FFFE and U+FFFF, and the surrogates from
            // D800 to DFFF, which have no valid UTF-8 form.
            bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                           (cp >= 0xE000 && cp <= 0xFFFD) || cp >= 0x10000;
            if (!allowed)
                Fail("character reference to a character XML does not allow");
            AppendUtf8(out, cp);
        } else if (ref == "lt")
            out.push_back('<');
        else if (ref == "gt")
            out.push_back('>');
        else if (ref == "amp")
            out.push_back('&');
        else if (ref == "apos")
            out.push_back('\'');
        else if (ref == "quot")
            out.push_back('"');
        else
            Fail("entity references are not allowed");
        // Moves only after success, so a bad reference is reported at its '&'.
        pos_ = semi + 1;
    }

    std::string ParseAttributeValue()
    {
        if (AtEnd() || (s_[pos_] != '"' && s_[pos_] != '\''))
            Fail("a quoted attribute value was expected");
        // The value ends at the same kind of quote that opened it; the other kind is ordinary text
        // inside.
        char quote = s_[pos_++];
        std::string value;
        while (true) {
            if (AtEnd())
                Fail("unterminated attribute value");
            char c = s_[pos_];
            if (c == quote) {
                ++pos_;
                return value;
            }
            if (c == '<')
                Fail("'<' in an attribute value");
            // Decoded characters are not scanned again: "&amp;lt;" gives the text "&lt;", and
            // "&lt;" does not trip the '<' test above.
            if (c == '&')
                ParseReference(value);
            else {
                // Literal tabs and line breaks become spaces, as XML asks for attribute values.
                // One written as a reference, such as "&#10;", goes through ParseReference and
                // stays a line break.
                value.push_back(IsSpace(c) ? ' ' : c);
                ++pos_;
            }
            // Tested after each character or reference, so an oversized value stops at most a few
            // bytes past the limit.
            if (value.size() > limits_.MaxAttributeBytes)
                Fail("an attribute value longer than " + std::to_string(limits_.MaxAttributeBytes) + " bytes");
        }
    }

    // The innermost declaration is at the back of the stack. A prefix that went out of scope keeps
    // its map entry with an empty stack, hence the second test. An undeclared empty prefix means
    // no namespace, while any other undeclared prefix is an error.
    std::string_view Resolve(std::string_view prefix) const
    {
        auto found = bindings_.find(prefix);
        if (found != bindings_.end() && !found->second.empty())
            return found->second.back();
        if (prefix.empty())
            return {};
        Fail("the prefix '" + std::string(prefix) + "' is not declared");
    }

    // Stores a name once for the whole tree and answers a view that lives as long as it.
    std::string_view Keep(std::string&& name)
    {
        // A deque does not move its elements when it grows at the end. In a vector, short strings
        // stored inside the string object would move and break the earlier views.
        names_->push_back(std::move(name));
        return names_->back();
    }

    // Pushes a new innermost name for the prefix. If p is bound to A outside and B inside, its
    // stack is [A, B] until the inner element ends and Undeclare pops B. The map key and the entry
    // in `declared` view kept storage, because the caller's prefix may point into an attribute
    // that is gone when the start tag is done.
    void Declare(std::string_view prefix, std::string&& uri, std::vector<std::string_view>& declared)
    {
        std::string_view kept = Keep(std::move(uri));
        auto found = bindings_.find(prefix);
        if (found == bindings_.end())
            found = bindings_.emplace(Keep(std::string(prefix)), std::vector<std::string_view>{}).first;
        found->second.push_back(kept);
        declared.push_back(found->first);
    }

    // Pops one name for each entry, so it must run exactly once for each list that Declare filled.
    void Undeclare(const std::vector<std::string_view>& declared)
    {
        for (std::string_view prefix : declared)
            bindings_.find(prefix)->second.pop_back();
    }

    static std::pair<std::string_view, std::string_view> Split(std::string_view qname)
    {
        // Splits at the first colon: "a:b:c" gives "a" and "b:c", and the callers refuse a local
        // part that still holds a colon.
        size_t colon = qname.find(':');
        if (colon == std::string_view::npos)
            return {{}, qname};
        return {qname.substr(0, colon), qname.substr(colon + 1)};
    }

    // Reads a start tag into `element`; true when it was an empty-element tag.
    bool ParseStartTag(XmlElement& element, std::string& qname, std::vector<std::string_view>& declared)
    {
        ++pos_; // '<'
        qname = ParseName();
        std::vector<RawAttribute> raw;
        while (true) {
            // Noted before skipping, so that a="1"b="2" is refused while space before the closing
            // bracket stays optional.
            bool spaced = !AtEnd() && IsSpace(s_[pos_]);
            SkipSpace();
            if (AtEnd())
                Fail("unterminated start tag");
            if (Peek("/>") || Peek(">"))
                break;
            if (!spaced)
                Fail("white space was expected between attributes");
            RawAttribute a;
            a.QName = ParseName();
            SkipSpace();
            if (AtEnd() || s_[pos_] != '=')
                Fail("'=' was expected");
            ++pos_;
            SkipSpace();
            a.Value = ParseAttributeValue();
            raw.push_back(std::move(a));
            // Namespace declarations count towards this limit too.
            if (raw.size() > limits_.MaxAttributesPerElement)
                Fail("more than " + std::to_string(limits_.MaxAttributesPerElement) + " attributes on an element");
        }
        bool empty = Peek("/>");
        pos_ += empty ? 2 : 1;

        declared.clear();
        // All declarations take effect before any name is resolved, since a tag may use a prefix
        // ahead of its declaration, as in <p:a p:x="1" xmlns:p="u">.
        for (auto& a : raw) {
            auto [prefix, local] = Split(a.QName);
            if (a.QName == "xmlns") {
                Declare("", std::move(a.Value), declared);
            } else if (prefix == "xmlns") {
                // A prefix cannot be bound to an empty name, but xmlns="" is accepted above and
                // removes the default namespace for this element and its content.
                if (local.empty() || a.Value.empty())
                    Fail("malformed namespace declaration");
                Declare(local, std::move(a.Value), declared);
            }
        }
        auto [prefix, local] = Split(qname);
        if (local.empty() || local.find(':') != std::string_view::npos)
            Fail("malformed element name");
        element.NamespaceUri = Resolve(prefix);
        element.LocalName = std::string(local);

        std::set<std::pair<std::string_view, std::string_view>> seen;
        // Each declaration added one entry to `declared`, so this is the exact number of
        // attributes left. Without the reservation the vector could reallocate and break the views
        // that `seen` holds into the local names.
        element.Attributes.reserve(raw.size() - declared.size());
        for (auto& a : raw) {
            auto [ap, al] = Split(a.QName);
            if (a.QName == "xmlns" || ap == "xmlns")
                continue;
            if (al.empty() || al.find(':') != std::string_view::npos)
                Fail("malformed attribute name");
            // An attribute without a prefix has no namespace; the default namespace applies to
            // elements only.
            element.Attributes.push_back({ap.empty() ? std::string_view() : Resolve(ap), std::string(al),
                                          std::move(a.Value)});
            const XmlAttribute& attribute = element.Attributes.back();
            // Compares resolved names, so a:x and b:x are duplicates when both prefixes stand for
            // the same namespace.
            if (!seen.insert({attribute.NamespaceUri, attribute.LocalName}).second)
                Fail("duplicate attribute");
        }
        return empty;
    }

    // Keeps the open elements on its own stack instead of recursing, so nesting uses no call stack
    // here. The stored element pointers stay valid as Children grows, because each child is a
    // separate heap object.
    void ParseElement(XmlElement& root)
    {
        struct Open {
            XmlElement* Element;
            std::string QName;
            std::vector<std::string_view> Declared; // prefixes this element bound
        };
        std::vector<Open> stack;
        auto start = [&](XmlElement& element) {
            CountNode();
            std::string qname;
            std::vector<std::string_view> declared;
            bool empty = ParseStartTag(element, qname, declared);
            // An empty element has no end tag, so its prefixes go out of scope at once. It is
            // never pushed and does not count towards the depth.
            if (empty)
                Undeclare(declared);
            else {
                stack.push_back({&element, std::move(qname), std::move(declared)});
                // Tested after the push: with a limit of 2 the root and a child may be open, and a
                // third level fails.
                if (stack.size() > limits_.MaxDepth)
                    Fail("elements nested deeper than " + std::to_string(limits_.MaxDepth));
            }
        };
        start(root);
        while (!stack.empty()) {
            if (AtEnd())
                Fail("unexpected end of the packet");
            XmlElement& current = *stack.back().Element;
            if (Peek("</")) {
                pos_ += 2;
                std::string name = ParseName();
                SkipSpace();
                if (AtEnd() || s_[pos_] != '>')
                    Fail("'>' was expected");
                ++pos_;
                // Names are compared as written: </q:a> does not close <p:a>, even if both
                // prefixes mean the same namespace.
                if (name != stack.back().QName)
                    Fail("the end tag does not match its start tag");
                // Must come before the pop, which destroys the list.
                Undeclare(stack.back().Declared);
                stack.pop_back();
            } else if (Peek("<!--")) {
                SkipUntil("-->", "comment");
            } else if (Peek("<![CDATA[")) {
                // Skips the 9 characters of the opening mark. The content is taken as it stands,
                // so "&lt;" in it remains four characters.
                size_t begin = pos_ + 9;
                size_t end = s_.find("]]>", begin);
                if (end == std::string_view::npos)
                    Fail("unterminated CDATA section");
                AppendText(current, s_.substr(begin, end - begin));
                pos_ = end + 3;
            } else if (Peek("<!")) {
                RefuseDeclaration();
            } else if (Peek("<?")) {
                SkipUntil("?>", "processing instruction");
            } else if (Peek("<")) {
                // The child joins the tree before it is parsed, so its parent owns it even if
                // parsing throws.
                current.Children.push_back(XmlNode{std::make_unique<XmlElement>(), {}});
                start(*current.Children.back().Element);
            } else {
                std::string text;
                // At least one character is consumed here, because each form beginning with '<'
                // was handled above; that keeps the outer loop moving.
                while (!AtEnd() && s_[pos_] != '<') {
                    if (s_[pos_] == '&')
                        ParseReference(text);
                    else
                        text.push_back(s_[pos_++]);
                }
                AppendText(current, text);
            }
        }
    }

    // Joins text to a preceding text node, so "a<!--x-->b" or text followed by CDATA gives one
    // node. Only a new node is counted, and empty text adds none.
    void AppendText(XmlElement& element, std::string_view text)
    {
        if (text.empty())
            return;
        if (!element.Children.empty() && !element.Children.back().Element) {
            element.Children.back().Text.append(text);
            return;
        }
        CountNode();
        element.Children.push_back(XmlNode{nullptr, std::string(text)});
    }

    std::string_view s_;
    const XmlLimits& limits_;
    size_t pos_ = 0;
    size_t nodes_ = 0;
    std::shared_ptr<std::deque<std::string>> names_ = std::make_shared<std::deque<std::string>>();
    // Prefix to the stack of its names in scope; the keys view into names_.
    std::unordered_map<std::string_view, std::vector<std::string_view>> bindings_;
};

// Walks in document order. It recurses once per level, which MaxDepth bounds for parsed trees.
void CollectText(const XmlElement& e, std::string& out)
{
    for (const auto& child : e.Children) {
        if (child.Element)
            CollectText(*child.Element, out);
        else
            out += child.Text;
    }
}

} // namespace

// Looks at direct children only and returns the first match or null. The tree keeps ownership of
// the result.
const XmlElement* XmlElement::FirstChild(std::string_view ns, std::string_view local) const
{
    for (const auto& child : Children)
        if (child.Element && child.Element->Is(ns, local))
            return child.Element.get();
    return nullptr;
}

// For <a>x<b>y</b>z</a> this gives "xyz".
std::string XmlElement::AllText() const
{
    std::string out;
    CollectText(*this, out);
    return out;
}

// The tree holds its own copies of names and text, so the input may be freed once this returns.
std::unique_ptr<XmlElement> XmlReader::Parse(std::string_view text, const XmlLimits& limits)
{
    return Parser(text, limits).Run();
}

} // namespace Ostrel::Peekora::Core::Utilities
