/*
 * Maps the decoder's metadata onto what the WIC frame carries. Create copies the XMP packet, Exif
 * blocks and ICC profile, then calls Facts for the flat list of names and values, which can also
 * be asked for alone. Facts adds the file's own values first and those parsed from XMP last, so an
 * absent or unparsable packet ends the list early without losing the earlier facts.
 */
#include "Tarvo.Shell/Jp2WicMetadata.h"

#include "Ostrel.Peekora.Core/Utilities/XmpProperties.h"

namespace Tarvo::Shell {

using Ostrel::Peekora::Core::Utilities::XmpProperties;
using Ostrel::Peekora::Core::Wic::WicFact;
using Ostrel::Peekora::Core::Wic::WicMetadata;

namespace {
// Negative input becomes 0 instead of wrapping: -1 would otherwise turn into 4294967295.
uint32_t Unsigned(int32_t value)
{
    return value < 0 ? 0u : static_cast<uint32_t>(value);
}
} // namespace

WicMetadata Jp2WicMetadata::Create(const Jp2Metadata& metadata)
{
    WicMetadata out;
    out.Xmp = metadata.Xmp;
    // Several Exif boxes are all kept, in list order; boxes of other kinds are passed over.
    for (const auto& box : metadata.UuidBoxes) {
        if (box.Kind == Jp2UuidBox::KindExif)
            out.ExifBlocks.push_back(box.Data);
    }
    out.IccProfile = metadata.IccProfile;
    out.Facts = Facts(metadata);
    return out;
}

std::vector<WicFact> Jp2WicMetadata::Facts(const Jp2Metadata& metadata)
{
    std::vector<WicFact> facts;
    auto add = [&](const char* name, Ostrel::Peekora::Core::Wic::WicFactValue value) {
        facts.emplace_back(name, std::move(value));
    };
    add("/jp2/Width", Unsigned(metadata.Width));
    add("/jp2/Height", Unsigned(metadata.Height));
    add("/jp2/Components", Unsigned(metadata.Components));
    add("/jp2/ResolutionLevels", Unsigned(metadata.ResolutionLevels));
    if (auto depth = metadata.UniformBitDepth())
        add("/jp2/BitDepth", Unsigned(*depth));
    if (auto space = metadata.ColorSpaceText())
        add("/jp2/ColorSpace", *space);
    double dpiX = 0;
    double dpiY = 0;
    // No default is put in here: without a resolution both facts are left out, while the frame
    // itself falls back to 96.
    if (metadata.TryGetDpi(dpiX, dpiY)) {
        add("/jp2/HorizontalResolution", dpiX);
        add("/jp2/VerticalResolution", dpiY);
    }
    if (auto comment = metadata.FirstTextComment())
        add("/jp2/Comment", *comment);
    if (metadata.Xmp && !metadata.Xmp->empty())
        add("/jp2/Xmp", *metadata.Xmp);
    // Further XML boxes are not offered; only the first becomes a fact.
    if (!metadata.XmlBoxes.empty())
        add("/jp2/Xml", metadata.XmlBoxes.front());
    if (!metadata.Xmp)
        return facts;
    auto xmp = XmpProperties::Parse(*metadata.Xmp);
    if (!xmp)
        return facts;
    if (xmp->Title)
        add("/jp2/Title", *xmp->Title);
    if (!xmp->Creators.empty()) {
        std::string authors;
        // The separator precedes every name but the first: creators A and B give "A; B".
        for (size_t i = 0; i < xmp->Creators.size(); ++i)
            authors += (i ? "; " : "") + xmp->Creators[i];
        add("/jp2/Author", authors);
    }
    if (xmp->Description)
        add("/jp2/Description", *xmp->Description);
    if (xmp->Rights)
        add("/jp2/Copyright", *xmp->Rights);
    if (xmp->CreatorTool)
        add("/jp2/CreatorTool", *xmp->CreatorTool);
    // XMP rates -1 for a rejected image; an unsigned fact cannot carry it.
    if (xmp->Rating && *xmp->Rating >= 0)
        add("/jp2/Rating", Unsigned(*xmp->Rating));
    return facts;
}

} // namespace Tarvo::Shell
