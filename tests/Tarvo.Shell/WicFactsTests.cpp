/*
 * Checks how decoded JP2 metadata becomes an ordered list of name and value facts, and which
 * blocks go along with it. Each test starts from Plain, changes some fields and passes the result
 * to Facts or Create. Values are read by index, so the name list is compared first; a new row in
 * the middle shifts the indexes after it.
 */
#include <gtest/gtest.h>

#include "Tarvo.Shell/Jp2WicMetadata.h"

using Ostrel::Peekora::Core::Wic::WicFact;
using Ostrel::Peekora::Core::Wic::WicFactValue;
using Tarvo::Shell::Jp2WicMetadata;

namespace {

// The smallest useful picture: equal depths and a known colour space, with no optional field set.
Tarvo::Jp2Metadata Plain()
{
    Tarvo::Jp2Metadata m;
    m.Width = 640;
    m.Height = 480;
    m.Components = 3;
    m.ResolutionLevels = 6;
    m.BitDepths = {8, 8, 8};
    m.Signed = {false, false, false};
    m.ColorSpace = Tarvo::Jp2ColorSpace::Srgb;
    return m;
}

std::vector<std::string> Names(const std::vector<WicFact>& facts)
{
    std::vector<std::string> names;
    for (const auto& fact : facts)
        names.push_back(fact.first);
    return names;
}

TEST(WicFactsTests, PlainFileHasSizeDepthAndSpace)
{
    auto facts = Jp2WicMetadata::Facts(Plain());
    EXPECT_EQ(Names(facts), (std::vector<std::string>{"/jp2/Width", "/jp2/Height", "/jp2/Components",
                                                      "/jp2/ResolutionLevels", "/jp2/BitDepth", "/jp2/ColorSpace"}));
    EXPECT_EQ(facts[0].second, WicFactValue(uint32_t{640}));
    // Three equal depths of 8 collapse into one row.
    EXPECT_EQ(facts[4].second, WicFactValue(uint32_t{8}));
    EXPECT_EQ(facts[5].second, WicFactValue(std::string("sRGB")));
}

TEST(WicFactsTests, OptionalFactsInOrder)
{
    auto m = Plain();
    m.BitDepths = {8, 8, 12}; // mixed depths: no shared depth
    // With no known colour space the row is left out, not written empty.
    m.ColorSpace = 0;
    m.DisplayResolution = Tarvo::Jp2Resolution{11811.0236, 5905.5118};
    m.Comments = {Tarvo::Jp2Comment::FromSegment(1, reinterpret_cast<const uint8_t*>("made here"), 9)};
    m.XmlBoxes = {"<a/>", "<b/>"};
    m.Xmp = R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmp:Rating="4"
 xmp:CreatorTool="tool 1">
<dc:title><rdf:Alt><rdf:li xml:lang="x-default">A title</rdf:li></rdf:Alt></dc:title>
<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>Bob</rdf:li></rdf:Seq></dc:creator>
</rdf:Description></rdf:RDF></x:xmpmeta>)";
    Tarvo::Jp2UuidBox exif;
    exif.Kind = Tarvo::Jp2UuidBox::KindExif;
    exif.Data = {'I', 'I', 42, 0, 8, 0, 0, 0};
    m.UuidBoxes = {Tarvo::Jp2UuidBox{}, exif};

    auto facts = Jp2WicMetadata::Facts(m);
    EXPECT_EQ(Names(facts), (std::vector<std::string>{"/jp2/Width", "/jp2/Height", "/jp2/Components",
                                                      "/jp2/ResolutionLevels", "/jp2/HorizontalResolution",
                                                      "/jp2/VerticalResolution", "/jp2/Comment", "/jp2/Xmp", "/jp2/Xml",
                                                      "/jp2/Title", "/jp2/Author", "/jp2/CreatorTool", "/jp2/Rating"}));
    // Resolutions come in per metre and leave per inch: 11811.0236 * 0.0254 = 300 and 5905.5118 *
    // 0.0254 = 150.
    EXPECT_NEAR(std::get<double>(facts[4].second), 300.0, 1e-3);
    EXPECT_NEAR(std::get<double>(facts[5].second), 150.0, 1e-3);
    EXPECT_EQ(facts[6].second, WicFactValue(std::string("made here")));
    // Of the two XML boxes only the first becomes a fact.
    EXPECT_EQ(facts[8].second, WicFactValue(std::string("<a/>")));
    // Several creators are joined into one string, in their order in the XMP.
    EXPECT_EQ(facts[10].second, WicFactValue(std::string("Ann; Bob")));
    EXPECT_EQ(facts[12].second, WicFactValue(uint32_t{4}));

    auto metadata = Jp2WicMetadata::Create(m);
    // The default UUID box is not of the Exif kind and is skipped; the other box's data is passed
    // on unchanged.
    ASSERT_EQ(metadata.ExifBlocks.size(), 1u);
    EXPECT_EQ(metadata.ExifBlocks[0], exif.Data);
    EXPECT_EQ(metadata.Facts.size(), facts.size());
}

TEST(WicFactsTests, UnparsableXmpLeavesOutTheXmpRows)
{
    auto m = Plain();
    m.Xmp = "<not xml";
    auto names = Names(Jp2WicMetadata::Facts(m));
    // The raw text is kept as the last row, so a parse failure costs only the rows read out of it
    // and does not throw.
    EXPECT_EQ(names.back(), "/jp2/Xmp");
}

} // namespace
