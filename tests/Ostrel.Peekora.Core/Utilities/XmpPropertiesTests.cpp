#include "Ostrel.Peekora.Core/Utilities/CapturedTraces.h"
#include "Ostrel.Peekora.Core/Utilities/ImageProperties.h"
#include "Ostrel.Peekora.Core/Utilities/XmlReader.h"
#include "Ostrel.Peekora.Core/Utilities/XmpProperties.h"

#include <gtest/gtest.h>

using namespace Ostrel::Peekora::Core;
using namespace Ostrel::Peekora::Core::Utilities;
using namespace std::chrono;

namespace {

XmpDateTime Utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0)
{
    return XmpDateTime(sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s));
}

const char* const RdfOpen =
    R"~(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)~";
const char* const RdfClose = "</rdf:RDF></x:xmpmeta>";

std::string Wrap(const std::string& description)
{
    return RdfOpen + description + RdfClose;
}

// As Photoshop and Lightroom write it: packet wrapper, padding, language alternatives, sequences.
const char* const AdobePacket = R"~(<?xpacket begin="﻿" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="Adobe XMP Core 7.1-c000 79.9ccc4de93, 2022/03/14-14:07:22        ">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about=""
    xmlns:xmp="http://ns.adobe.com/xap/1.0/"
    xmlns:dc="http://purl.org/dc/elements/1.1/"
    xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/"
    xmlns:xmpMM="http://ns.adobe.com/xap/1.0/mm/"
    xmlns:stEvt="http://ns.adobe.com/xap/1.0/sType/ResourceEvent#"
    xmlns:tiff="http://ns.adobe.com/tiff/1.0/"
   xmp:CreatorTool="Adobe Photoshop 23.3 (Windows)"
   xmp:CreateDate="2024-03-15T14:30:05+01:00"
   xmp:ModifyDate="2024-03-16T09:00:00Z"
   xmp:MetadataDate="2024-03-16T09:00:00Z"
   xmp:Rating="4"
   xmpMM:DocumentID="adobe:docid:photoshop:0b1e3a6c-2f44-11ef-9a4b-8d3c5f1e7b21"
   xmpMM:InstanceID="xmp.iid:6f1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d"
   tiff:Make="Canon"
   tiff:Model="Canon EOS R5"
   tiff:Orientation="6">
   <dc:title>
    <rdf:Alt>
     <rdf:li xml:lang="x-default">Harbour at dawn</rdf:li>
    </rdf:Alt>
   </dc:title>
   <dc:creator>
    <rdf:Seq>
     <rdf:li>Anna Berg</rdf:li>
     <rdf:li>Jonas &amp; Co</rdf:li>
    </rdf:Seq>
   </dc:creator>
   <dc:subject>
    <rdf:Bag>
     <rdf:li>harbour</rdf:li>
     <rdf:li>  </rdf:li>
     <rdf:li>dawn</rdf:li>
    </rdf:Bag>
   </dc:subject>
   <dc:rights>
    <rdf:Alt>
     <rdf:li xml:lang="x-default">© 2024 Anna Berg</rdf:li>
    </rdf:Alt>
   </dc:rights>
   <xmpMM:History>
    <rdf:Seq>
     <rdf:li stEvt:action="created" stEvt:when="2024-03-15T14:30:05+01:00"/>
    </rdf:Seq>
   </xmpMM:History>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
                                                                                                    
<?xpacket end="w"?>)~";

// As exiftool writes it: element form throughout, its own toolkit attribute, other prefixes.
const char* const ExiftoolPacket = R"~(<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>
<x:xmpmeta xmlns:x='adobe:ns:meta/' x:xmptk='Image::ExifTool 12.57'>
<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>
 <rdf:Description rdf:about=''
  xmlns:d='http://purl.org/dc/elements/1.1/'>
  <d:description>
   <rdf:Alt>
    <rdf:li xml:lang='x-default'>Survey tile 12 &#x2014; north block</rdf:li>
   </rdf:Alt>
  </d:description>
  <d:title>
   <rdf:Alt>
    <rdf:li xml:lang='de'>Vermessung</rdf:li>
    <rdf:li xml:lang='x-default'>Survey</rdf:li>
   </rdf:Alt>
  </d:title>
 </rdf:Description>
 <rdf:Description rdf:about=''
  xmlns:xap='http://ns.adobe.com/xap/1.0/'>
  <xap:Rating>7</xap:Rating>
  <xap:CreateDate>2023-11-02T08:15:00</xap:CreateDate>
 </rdf:Description>
</rdf:RDF>
</x:xmpmeta>
<?xpacket end='w'?>)~";

// As Windows Photo Gallery and darktable write it: attributes, the MicrosoftPhoto rating beside it.
const char* const WindowsPacket =
    R"~(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="uuid:faf5bdd5-ba3d-11da-ad31-d33d75182f1b" xmlns:MicrosoftPhoto="http://ns.microsoft.com/photo/1.0/"><MicrosoftPhoto:Rating>75</MicrosoftPhoto:Rating></rdf:Description><rdf:Description rdf:about="uuid:faf5bdd5-ba3d-11da-ad31-d33d75182f1b" xmlns:xmp="http://ns.adobe.com/xap/1.0/"><xmp:Rating>-1</xmp:Rating><xmp:CreateDate>2019-07-04</xmp:CreateDate></rdf:Description><rdf:Description rdf:about="uuid:faf5bdd5-ba3d-11da-ad31-d33d75182f1b" xmlns:dc="http://purl.org/dc/elements/1.1/" dc:creator="Photo Gallery User"><dc:subject><rdf:Bag xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"/></dc:subject></rdf:Description></rdf:RDF></x:xmpmeta>)~";

} // namespace

TEST(XmpPropertiesTests, PacketsOfCommonTools)
{
    auto adobe = XmpProperties::Parse(AdobePacket);
    ASSERT_TRUE(adobe);
    EXPECT_EQ(adobe->Title, "Harbour at dawn");
    EXPECT_EQ(adobe->Creators, (std::vector<std::string>{"Anna Berg", "Jonas & Co"}));
    EXPECT_EQ(adobe->Subjects, (std::vector<std::string>{"harbour", "dawn"}));
    EXPECT_EQ(adobe->Rights, "\xC2\xA9 2024 Anna Berg");
    EXPECT_EQ(adobe->Rating, 4);
    EXPECT_EQ(adobe->CreateDate, Utc(2024, 3, 15, 13, 30, 5));
    EXPECT_EQ(adobe->ModifyDate, Utc(2024, 3, 16, 9));
    EXPECT_EQ(adobe->CreatorTool, "Adobe Photoshop 23.3 (Windows)");
    EXPECT_EQ(adobe->Make, "Canon");
    EXPECT_EQ(adobe->Model, "Canon EOS R5");
    EXPECT_EQ(adobe->Orientation, 6);
    EXPECT_EQ(adobe->DocumentId, "adobe:docid:photoshop:0b1e3a6c-2f44-11ef-9a4b-8d3c5f1e7b21");
    EXPECT_FALSE(adobe->Description);

    auto tool = XmpProperties::Parse(ExiftoolPacket);
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->Title, "Vermessung"); // the first alternative, whatever its language
    EXPECT_EQ(tool->Description, "Survey tile 12 \xE2\x80\x94 north block");
    EXPECT_EQ(tool->Rating, 7);
    EXPECT_EQ(tool->CreateDate, Utc(2023, 11, 2, 8, 15)); // no zone: UTC

    auto win = XmpProperties::Parse(WindowsPacket);
    ASSERT_TRUE(win);
    EXPECT_EQ(win->Creators, std::vector<std::string>{"Photo Gallery User"});
    EXPECT_TRUE(win->Subjects.empty());
    EXPECT_EQ(win->Rating, -1);
    EXPECT_EQ(win->CreateDate, Utc(2019, 7, 4));
}

TEST(XmpPropertiesTests, ReadingRules)
{
    // Blank and value-less packets give none.
    EXPECT_FALSE(XmpProperties::Parse(" \r\n\t "));
    EXPECT_FALSE(XmpProperties::Parse(""));
    EXPECT_FALSE(XmpProperties::Parse(Wrap(
        R"~(<rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmp:Rating=" "><dc:title><rdf:Alt><rdf:li> </rdf:li></rdf:Alt></dc:title><dc:subject><rdf:Bag/></dc:subject></rdf:Description>)~")));

    // Names are matched by namespace, never by prefix.
    auto x = XmpProperties::Parse(Wrap(
        R"~(<rdf:Description xmlns:q="http://purl.org/dc/elements/1.1/" xmlns:dc="urn:not-dublin-core" dc:title="wrong" q:title=" right "/>)~"));
    ASSERT_TRUE(x);
    EXPECT_EQ(x->Title, "right");

    // An element wins over an attribute; an empty element falls back to the attribute for simple values.
    x = XmpProperties::Parse(Wrap(
        R"~(<rdf:Description xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmp:CreatorTool="attr"><xmp:CreatorTool>  </xmp:CreatorTool></rdf:Description>)~"));
    ASSERT_TRUE(x);
    EXPECT_EQ(x->CreatorTool, "attr");

    // A container's first li for simple values; an Alt before a Seq; a plain element's whole text.
    x = XmpProperties::Parse(Wrap(
        R"~(<rdf:Description xmlns:tiff="http://ns.adobe.com/tiff/1.0/" xmlns:dc="http://purl.org/dc/elements/1.1/"><tiff:Make><rdf:Seq><rdf:li> Nikon </rdf:li><rdf:li>x</rdf:li></rdf:Seq></tiff:Make><dc:creator> Solo <![CDATA[Writer]]> </dc:creator><tiff:Model><rdf:Seq/></tiff:Model></rdf:Description>)~"));
    ASSERT_TRUE(x);
    EXPECT_EQ(x->Make, "Nikon");
    EXPECT_EQ(x->Creators, std::vector<std::string>{"Solo Writer"});
    EXPECT_FALSE(x->Model);
}

TEST(XmpPropertiesTests, IntegersAndDates)
{
    struct IntCase {
        const char* Text;
        std::optional<int32_t> Value;
    } ints[] = {{"3", 3},
                {" +5 ", 5},
                {"-1", -1},
                {"2.5", {}},
                {"3a", {}},
                {"", {}},
                {"2147483647", 2147483647},
                {"-2147483648", INT32_MIN},
                {"2147483648", {}},
                {"- 3", {}}};
    for (const auto& c : ints)
        EXPECT_EQ(XmpProperties::ParseInt(std::string(c.Text)), c.Value) << c.Text;

    struct DateCase {
        const char* Text;
        std::optional<XmpDateTime> Value;
    } dates[] = {
        {"2024-03-15T14:30:05+01:00", Utc(2024, 3, 15, 13, 30, 5)},
        {"2024-03-15T14:30:05-0230", Utc(2024, 3, 15, 17, 0, 5)},
        {"2024-03-15T14:30Z", Utc(2024, 3, 15, 14, 30)},
        {"2024-03-15", Utc(2024, 3, 15)},
        {"2024-03", Utc(2024, 3, 1)},
        {"2024-03-15T14:30:05.25", Utc(2024, 3, 15, 14, 30, 5) + milliseconds(250)},
        {"2024-02-29", Utc(2024, 2, 29)},
        {"2023-02-29", {}},
        {"2024-13-01", {}},
        {"2024-03-15T25:00", {}},
        {"15.03.2024", {}},
        {"yesterday", {}},
        {"2024-03-15T14:30:05+01:00junk", {}},
    };
    for (const auto& c : dates)
        EXPECT_EQ(XmpProperties::ParseDate(std::string(c.Text)), c.Value) << c.Text;
}

TEST(XmpPropertiesTests, HostilePacketsAreRefusedCleanly)
{
    std::string billionLaughs =
        R"~(<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;"><!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">]>)~" +
        Wrap(
            R"~(<rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>&lol3;</dc:title></rdf:Description>)~");
    std::string external =
        R"~(<!DOCTYPE x [<!ENTITY xxe SYSTEM "file:///etc/passwd">]>)~" +
        Wrap(
            R"~(<rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>&xxe;</dc:title></rdf:Description>)~");
    std::string externalDtd = R"~(<!DOCTYPE x SYSTEM "http://example.invalid/x.dtd">)~" +
                              Wrap(R"~(<rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/" dc:title="t"/>)~");
    std::string undeclared = Wrap(
        R"~(<rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>&nbsp;</dc:title></rdf:Description>)~");
    std::string innerEntity = Wrap(
        R"~(<rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/"><!ENTITY a "b"><dc:title>t</dc:title></rdf:Description>)~");
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    for (int i = 0; i < 100000; ++i)
        deep += "</a>";
    std::string deepTitled = Wrap(R"~(<rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/" dc:title="t">)~" +
                                  deep + "</rdf:Description>");
    std::string hugeAttribute = Wrap(R"~(<rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/" dc:title=")~" +
                                     std::string(2 << 20, 'A') + R"~("/>)~");
    std::string manyAttributes =
        RdfOpen + std::string(R"~(<rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/" dc:title="t")~");
    for (int i = 0; i < 5000; ++i)
        manyAttributes += " a" + std::to_string(i) + "=\"\"";
    manyAttributes += "/>" + std::string(RdfClose);
    std::string huge =
        Wrap(R"~(<rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/" dc:title="t"><dc:description>)~" +
             std::string(17 << 20, 'x') + "</dc:description></rdf:Description>");
    struct Case {
        const char* Name;
        std::string Packet;
        const char* Expect = nullptr;
    } cases[] = {
        {"billion laughs", billionLaughs, "document type declarations are not allowed"},
        {"external entity", external, "document type declarations are not allowed"},
        {"external DTD", externalDtd, "document type declarations are not allowed"},
        {"undeclared entity", undeclared, "entity references are not allowed"},
        {"entity declaration in content", innerEntity, "entity declarations are not allowed"},
        {"deep nesting", deepTitled, "nested deeper than 128"},
        {"huge attribute", hugeAttribute, "attribute value longer than"},
        {"many attributes", manyAttributes, "more than 4096 attributes"},
        {"huge packet", huge, "larger than"},
        {"not XML", "this is not xml"},
        {"truncated", std::string(AdobePacket).substr(0, 900)},
        {"undeclared prefix", R"~(<x:xmpmeta xmlns:x="adobe:ns:meta/"><dc:title>t</dc:title></x:xmpmeta>)~"},
        {"duplicate attribute",
         Wrap(
             R"~(<rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:e="http://purl.org/dc/elements/1.1/" dc:title="a" e:title="b"/>)~")},
        {"mismatched end tag",
         Wrap(
             R"~(<rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>t</dc:rights></rdf:Description>)~")},
        {"bad character reference",
         Wrap(
             R"~(<rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>&#0;</dc:title></rdf:Description>)~")},
        {"two roots", Wrap("") + "<again/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        CapturedTraces traces;
        EXPECT_FALSE(XmpProperties::Parse(c.Packet));
        EXPECT_EQ(traces.Count(TraceLevel::Error, "The XMP packet cannot be parsed: "), 1u);
        ASSERT_EQ(traces.Lines().size(), 1u);
        if (c.Expect) {
            EXPECT_NE(traces.Lines()[0].Text.find(c.Expect), std::string::npos) << traces.Lines()[0].Text;
        }
    }
}

TEST(XmpPropertiesTests, ReaderLimitsCanBeMetExactly)
{
    std::string nested;
    for (int i = 0; i < 128; ++i)
        nested += "<a>";
    for (int i = 0; i < 128; ++i)
        nested += "</a>";
    EXPECT_NO_THROW(XmlReader::Parse(nested));
    EXPECT_THROW(XmlReader::Parse("<a>" + nested + "</a>"), XmlParseException);
    auto root = XmlReader::Parse(
        R"~(<r xmlns="urn:d" xmlns:p="urn:p" p:a="1 &lt;&#x41;&#66;">x<p:c>y</p:c><![CDATA[<z>]]><?pi?><!-- c --></r>)~");
    EXPECT_EQ(root->NamespaceUri, "urn:d");
    ASSERT_EQ(root->Attributes.size(), 1u);
    EXPECT_EQ(root->Attributes[0].NamespaceUri, "urn:p");
    EXPECT_EQ(root->Attributes[0].Value, "1 <AB");
    EXPECT_EQ(root->AllText(), "xy<z>");
    EXPECT_TRUE(root->FirstChild("urn:p", "c"));
}

TEST(XmpPropertiesTests, PrefixesAreScopedToTheirElements)
{
    auto root = XmlReader::Parse(R"(<p:r xmlns:p="urn:outer" xmlns="urn:d">)"
                                 R"(<p:a xmlns:p="urn:inner" p:x="1"><p:b/><c xmlns=""/></p:a>)"
                                 R"(<p:e xmlns:p="urn:empty"/><p:f p:y="2"/><g/></p:r>)");
    EXPECT_EQ(root->NamespaceUri, "urn:outer");
    const XmlElement* a = root->FirstChild("urn:inner", "a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Attributes[0].NamespaceUri, "urn:inner");
    EXPECT_TRUE(a->FirstChild("urn:inner", "b"));
    EXPECT_TRUE(a->FirstChild("", "c")) << "an empty default namespace unbinds it";
    EXPECT_TRUE(root->FirstChild("urn:empty", "e"));
    const XmlElement* f = root->FirstChild("urn:outer", "f");
    ASSERT_TRUE(f) << "the outer binding is back after the inner scopes end";
    EXPECT_EQ(f->Attributes[0].NamespaceUri, "urn:outer");
    EXPECT_TRUE(root->FirstChild("urn:d", "g"));
    EXPECT_THROW(XmlReader::Parse(R"(<r><a xmlns:q="urn:q"/><q:b/></r>)"), XmlParseException)
        << "a prefix of an ended scope is undeclared";
    // A run of bare ampersands fails at the first, looking no further than a reference can reach.
    EXPECT_THROW(XmlReader::Parse("<r>" + std::string(100000, '&') + ";</r>"), XmlParseException);
}

TEST(ImagePropertiesTests, XmpMapsToShellProperties)
{
    auto xmp = XmpProperties::Parse(AdobePacket);
    ASSERT_TRUE(xmp);
    ImageProperties props;
    EXPECT_FALSE(props.Add(nullptr));
    EXPECT_TRUE(props.Add(&*xmp));
    std::vector<std::string> names;
    auto key = [](const char* name) {
        PropertyKey k;
        EXPECT_TRUE(ImageProperties::TryGetKey(name, k)) << name;
        return k;
    };
    const char* expected[] = {"System.Title",
                              "System.Author",
                              "System.Keywords",
                              "System.Copyright",
                              "System.ApplicationName",
                              "System.Photo.CameraManufacturer",
                              "System.Photo.CameraModel",
                              "System.SimpleRating",
                              "System.Rating",
                              "System.Photo.DateTaken",
                              "System.DateAcquired",
                              "System.Document.DateCreated",
                              "System.Document.DateSaved",
                              "System.Photo.Orientation",
                              "System.Image.ImageID"};
    ASSERT_EQ(props.Properties().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(props.Properties()[i].Key, key(expected[i])) << expected[i];

    auto value = [&](const char* name) { return props.Find(key(name))->Value; };
    EXPECT_EQ(value("System.Title"), ImagePropertyValue(std::string("Harbour at dawn")));
    EXPECT_EQ(value("System.Keywords"), ImagePropertyValue(std::vector<std::string>{"harbour", "dawn"}));
    EXPECT_EQ(value("System.SimpleRating"), ImagePropertyValue(uint32_t{4}));
    EXPECT_EQ(value("System.Rating"), ImagePropertyValue(uint32_t{75}));
    EXPECT_EQ(value("System.Photo.Orientation"), ImagePropertyValue(uint16_t{6}));
    for (const char* date : {"System.Photo.DateTaken", "System.DateAcquired", "System.Document.DateCreated"}) {
        EXPECT_EQ(value(date), ImagePropertyValue(Utc(2024, 3, 15, 13, 30, 5)));
        EXPECT_EQ(props.Find(key(date))->Type, VtFileTime);
    }
    EXPECT_FALSE(props.Find(key("System.Title"))->Type);
    EXPECT_EQ(props.Find(key("System.Title"))->ToString(),
              "ImageProperty { Key = {F29F85E0-4FF9-1068-AB91-08002B27B3D9} 2, Value = Harbour at dawn, Type =  }");

    // Setting a present key replaces it in place.
    props.Set(ImageProperty{key("System.Title"), std::string("New"), std::nullopt});
    EXPECT_EQ(props.Properties()[0].Value, ImagePropertyValue(std::string("New")));
    EXPECT_EQ(props.Properties().size(), std::size(expected));
}

TEST(ImagePropertiesTests, RatingsAndEmptyValues)
{
    struct Case {
        int32_t Rating;
        uint32_t Simple, System;
    } cases[] = {{-1, 0, 0}, {0, 0, 0}, {1, 1, 1}, {2, 2, 25}, {3, 3, 50}, {4, 4, 75}, {5, 5, 99}, {7, 5, 99}};
    PropertyKey simple, rating;
    ASSERT_TRUE(ImageProperties::TryGetKey("System.SimpleRating", simple));
    ASSERT_TRUE(ImageProperties::TryGetKey("system.rating", rating)); // any case
    for (const auto& c : cases) {
        XmpProperties x;
        x.Rating = c.Rating;
        ImageProperties props;
        props.Add(&x);
        ASSERT_EQ(props.Properties().size(), 2u);
        EXPECT_EQ(props.Find(simple)->Value, ImagePropertyValue(c.Simple)) << c.Rating;
        EXPECT_EQ(props.Find(rating)->Value, ImagePropertyValue(c.System)) << c.Rating;
    }
    XmpProperties blank;
    blank.Title = "  ";
    blank.Orientation = 0x10006; // cut to 16 bits
    ImageProperties props;
    props.Add(&blank);
    ASSERT_EQ(props.Properties().size(), 1u);
    EXPECT_EQ(props.Properties()[0].Value, ImagePropertyValue(uint16_t{6}));

    EXPECT_TRUE(ImageProperty::IsEmpty(std::monostate{}));
    EXPECT_TRUE(ImageProperty::IsEmpty(std::string(" \t")));
    EXPECT_TRUE(ImageProperty::IsEmpty(std::vector<std::string>{}));
    EXPECT_FALSE(ImageProperty::IsEmpty(uint32_t{0}));
    PropertyKey k;
    EXPECT_FALSE(ImageProperties::TryGetKey("System.NoSuchThing", k));
    EXPECT_EQ(k, PropertyKey{});
    EXPECT_TRUE(ImageProperties::TryGetKey("System.Image.Dimensions", k));
    EXPECT_EQ(k.ToString(), "{6444048F-4C8B-11D1-8B70-080036B11A03} 13");
}
