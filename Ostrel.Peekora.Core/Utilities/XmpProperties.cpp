/*
 * Turns the text of an XMP packet into typed optional values. Parse builds the XML tree, then
 * looks up each property by namespace and local name through Values for lists and Simple for
 * single values, and passes numbers and dates on to ParseInt and ParseDate. A property may be
 * written as an element, with or without an RDF container, or as an attribute, and both lookups
 * accept either form. Text that is blank or malformed becomes an absent value, so one bad property
 * does not spoil the rest.
 */
#include "Ostrel.Peekora.Core/Utilities/XmpProperties.h"

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/Utilities/XmlReader.h"

#include <limits>

namespace Ostrel::Peekora::Core::Utilities {

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string Trim(std::string_view s)
{
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return std::string(s);
}

// Searches depth first in document order, starting with the element itself, so the first match
// wins and later duplicates are ignored. The recursion goes as deep as the tree, which the
// reader's depth limit bounds.
const XmlElement* FindElement(const XmlElement& e, std::string_view ns, std::string_view name)
{
    if (e.Is(ns, name))
        return &e;
    for (const auto& child : e.Children)
        if (child.Element)
            if (const XmlElement* found = FindElement(*child.Element, ns, name))
                return found;
    return nullptr;
}

// An element's own attributes are checked before those of its descendants. The whole tree is
// searched because XMP may write a simple property as an attribute of a nested rdf:Description.
const XmlAttribute* FindAttribute(const XmlElement& e, std::string_view ns, std::string_view name)
{
    for (const auto& a : e.Attributes)
        if (a.NamespaceUri == ns && a.LocalName == name)
            return &a;
    for (const auto& child : e.Children)
        if (child.Element)
            if (const XmlAttribute* found = FindAttribute(*child.Element, ns, name))
                return found;
    return nullptr;
}

// Only direct children count, so a container deeper inside a structured value is not taken for the
// property's own list. Null means the property holds plain text.
const XmlElement* Container(const XmlElement& e)
{
    constexpr auto rdf = XmpProperties::RdfNamespace;
    if (const XmlElement* c = e.FirstChild(rdf, "Alt"))
        return c;
    if (const XmlElement* c = e.FirstChild(rdf, "Seq"))
        return c;
    return e.FirstChild(rdf, "Bag");
}

// Only the first matching attribute is considered: if it is blank, the result is empty even when a
// later one has text.
std::optional<std::string> AttributeValue(const XmlElement& root, std::string_view ns, std::string_view name)
{
    if (const XmlAttribute* a = FindAttribute(root, ns, name)) {
        std::string v = Trim(a->Value);
        if (!v.empty())
            return v;
    }
    return std::nullopt;
}

std::optional<std::string> First(std::vector<std::string> values)
{
    if (values.empty())
        return std::nullopt;
    return std::move(values.front());
}

// Reads exactly count decimal digits and returns false if the text is too short or has another
// character there. The value may be partly written on failure, so callers must not use it then.
bool Digits(std::string_view s, size_t pos, size_t count, int& value)
{
    if (pos + count > s.size())
        return false;
    value = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

// Counts days from 1970-01-01 in the Gregorian calendar. The year is shifted to begin in March,
// which puts the leap day last, and is split into 400-year eras of 146097 days. For 1970-01-01, y
// becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 gives 0.
int64_t DaysFromCivil(int y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<int64_t>(era) * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The month must be 1 to 12, since it indexes the table. Century years are leap only when
// divisible by 400: February has 29 days in 2000 but 28 in 1900.
int DaysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

} // namespace

std::string XmpProperties::ElementText(const XmlElement& element)
{
    return Trim(element.AllText());
}

// A matching element takes precedence: once one is found the attribute form is not consulted, even
// if the element yields no items. Blank list items are dropped, and an element without a container
// gives at most one item.
std::vector<std::string> XmpProperties::Values(const XmlElement& root, std::string_view ns, std::string_view name)
{
    std::vector<std::string> items;
    if (const XmlElement* e = FindElement(root, ns, name)) {
        if (const XmlElement* c = Container(*e)) {
            for (const auto& child : c->Children)
                if (child.Element && child.Element->Is(RdfNamespace, "li")) {
                    std::string t = ElementText(*child.Element);
                    if (!t.empty())
                        items.push_back(std::move(t));
                }
        } else {
            std::string t = ElementText(*e);
            if (!t.empty())
                items.push_back(std::move(t));
        }
        return items;
    }
    if (auto v = AttributeValue(root, ns, name))
        items.push_back(std::move(*v));
    return items;
}

// Unlike Values, this falls back to the attribute when the element exists but its text is blank.
// From a container it takes just the first li, and does not move on to the next if that one is
// blank.
std::optional<std::string> XmpProperties::Simple(const XmlElement& root, std::string_view ns, std::string_view name)
{
    if (const XmlElement* e = FindElement(root, ns, name)) {
        std::string text;
        if (const XmlElement* c = Container(*e)) {
            if (const XmlElement* li = c->FirstChild(RdfNamespace, "li"))
                text = ElementText(*li);
        } else {
            text = ElementText(*e);
        }
        if (!text.empty())
            return text;
    }
    return AttributeValue(root, ns, name);
}

std::optional<int32_t> XmpProperties::ParseInt(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    std::string s = Trim(*text);
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    // A lone sign or blank text has no digits and is not a number.
    if (i == s.size())
        return std::nullopt;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return std::nullopt;
        v = v * 10 + (s[i] - '0');
        // Stopping here keeps v from overflowing on long digit strings. One more than the maximum
        // is let through because "-2147483648" needs it before negation; the range check below
        // rejects the same magnitude without the minus.
        if (v > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        v = -v;
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(v);
}

std::optional<XmpDateTime> XmpProperties::ParseDate(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    const std::string s = Trim(*text);
    // Parts that the text omits keep these defaults, so "2024" means midnight on 1 January 2024.
    int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int64_t micros = 0;
    int64_t offsetMinutes = 0;
    size_t p = 0;
    if (!Digits(s, 0, 4, year) || year < 1)
        return std::nullopt;
    p = 4;
    if (p < s.size()) {
        if (s[p] != '-' || !Digits(s, p + 1, 2, month))
            return std::nullopt;
        p += 3;
        if (p < s.size() && s[p] == '-') {
            if (!Digits(s, p + 1, 2, day))
                return std::nullopt;
            p += 3;
        }
    }
    // The month is checked before DaysInMonth uses it as an index, so the order of these
    // conditions matters.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return std::nullopt;
    if (p < s.size() && (s[p] == 'T' || s[p] == ' ')) {
        // Hours need minutes: "T14" alone is rejected. The length test must come before s[p + 3]
        // is read.
        if (!Digits(s, p + 1, 2, hour) || p + 3 >= s.size() || s[p + 3] != ':' || !Digits(s, p + 4, 2, minute))
            return std::nullopt;
        p += 6;
        if (p < s.size() && s[p] == ':') {
            if (!Digits(s, p + 1, 2, second))
                return std::nullopt;
            p += 3;
            if (p < s.size() && (s[p] == '.' || s[p] == ',')) {
                ++p;
                size_t start = p;
                // The first fraction digit is worth 100000 microseconds, so ".5" adds 500000.
                // After six digits the scale reaches 0, and further digits are accepted but add
                // nothing.
                int64_t scale = 100000;
                while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
                    micros += (s[p] - '0') * scale;
                    scale /= 10;
                    ++p;
                }
                if (p == start)
                    return std::nullopt;
            }
        }
        if (hour > 23 || minute > 59 || second > 59)
            return std::nullopt;
        if (p < s.size()) {
            if (s[p] == 'Z') {
                ++p;
            } else if (s[p] == '+' || s[p] == '-') {
                int sign = s[p] == '-' ? -1 : 1;
                int oh = 0, om = 0;
                if (!Digits(s, p + 1, 2, oh))
                    return std::nullopt;
                p += 3;
                // The colon is optional and so are the offset minutes: "+01:00", "+0100" and "+01"
                // all give 60 minutes.
                if (p < s.size() && s[p] == ':')
                    ++p;
                if (p < s.size()) {
                    if (!Digits(s, p, 2, om))
                        return std::nullopt;
                    p += 2;
                }
                if (oh > 14 || om > 59)
                    return std::nullopt;
                offsetMinutes = sign * (oh * 60 + om);
            }
        }
    }
    // Anything left over makes the whole date invalid, including a zone after a date without a
    // time.
    if (p != s.size())
        return std::nullopt;
    // The offset is subtracted to reach UTC: 14:30+01:00 becomes 13:30. The sum is 64-bit because
    // the day count starts it.
    int64_t seconds = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                      hour * 3600 + minute * 60 + second - offsetMinutes * 60;
    return XmpDateTime(std::chrono::microseconds(seconds * 1000000 + micros));
}

bool XmpProperties::HasAny() const
{
    return Title || Description || Rights || !Creators.empty() || !Subjects.empty() || Rating || CreateDate ||
           CreatorTool || Make || Model || ModifyDate || Orientation || DocumentId;
}

std::optional<XmpProperties> XmpProperties::Parse(std::string_view xml)
{
    // A packet of nothing but whitespace returns before the parser runs, so it is not traced as an
    // error.
    bool blank = true;
    for (char c : xml)
        if (!IsSpace(c))
            blank = false;
    if (blank)
        return std::nullopt;
    try {
        std::unique_ptr<XmlElement> root = XmlReader::Parse(xml);
        XmpProperties x;
        // Takes the first item that is not blank; the language of the alternatives is not
        // examined.
        x.Title = First(Values(*root, DcNamespace, "title"));
        x.Description = First(Values(*root, DcNamespace, "description"));
        x.Rights = First(Values(*root, DcNamespace, "rights"));
        x.Creators = Values(*root, DcNamespace, "creator");
        x.Subjects = Values(*root, DcNamespace, "subject");
        x.Rating = ParseInt(Simple(*root, XmpNamespace, "Rating"));
        x.CreateDate = ParseDate(Simple(*root, XmpNamespace, "CreateDate"));
        x.CreatorTool = Simple(*root, XmpNamespace, "CreatorTool");
        x.Make = Simple(*root, TiffNamespace, "Make");
        x.Model = Simple(*root, TiffNamespace, "Model");
        x.ModifyDate = ParseDate(Simple(*root, XmpNamespace, "ModifyDate"));
        x.Orientation = ParseInt(Simple(*root, TiffNamespace, "Orientation"));
        x.DocumentId = Simple(*root, XmpMMNamespace, "DocumentID");
        // Checked after conversion, so a packet whose sole property is an unreadable date also
        // counts as having none.
        if (!x.HasAny())
            return std::nullopt;
        return x;
    } catch (const std::exception& e) {
        Diagnostics::TraceError("The XMP packet cannot be parsed: " + Ostrel::Diagnostics::ExceptionText(e));
        return std::nullopt;
    }
}

} // namespace Ostrel::Peekora::Core::Utilities
