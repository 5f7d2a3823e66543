#include "Quarnel/Pages/ViewerStrings.h"

#include <map>

namespace Quarnel {

std::optional<std::string> ViewerStrings::English(const std::string& key)
{
    static const std::map<std::string, std::string> texts = {
        {"AppDisplayName", "Quarnel"},
        {"Jp2Image", "Image"},
        {"CopiedToClipboard", "The path was copied to the clipboard."},
        {"Information", "Information"},
        {"Busy_PercentEta", "{0:F0} % - about {1:F0} s left"},
        {"Busy_Finishing", "Finishing..."},
        {"Info_SecFile", "File"},
        {"Info_SecImage", "Image"},
        {"Info_SecColor", "Color"},
        {"Info_SecMetadata", "Metadata"},
        {"Info_SecStatus", "Status"},
        {"Info_File", "Name"},
        {"Info_FileSize", "Size"},
        {"Info_Dimensions", "Dimensions"},
        {"Info_Components", "Components"},
        {"Info_BitDepth", "Bit depth"},
        {"Info_ResolutionLevels", "Resolution levels"},
        {"Info_Resolution", "Resolution"},
        {"Info_ColorSpace", "Color space"},
        {"Info_Xmp", "XMP"},
        {"Info_Present", "Present"},
        {"Info_Comment", "Comment"},
        {"Info_Signed", "signed"},
        {"Info_Greyscale", "Greyscale"},
        {"Info_IccRestricted", "ICC (restricted)"},
        {"Info_IccProfile", "ICC profile"},
        {"Info_Bytes", "{0:N0} bytes"},
        {"Info_IccDescription", "Profile description"},
        {"Info_IccClass", "Profile class"},
        {"Info_IccDataSpace", "Data color space"},
        {"Info_IccConnectionSpace", "Connection space"},
        {"Info_IccRenderingIntent", "Rendering intent"},
        {"Info_IccVersion", "Profile version"},
        {"Info_IccManufacturer", "Manufacturer"},
        {"Info_IccCopyright", "Copyright"},
        {"Info_IccClassAbstract", "Abstract"},
        {"Info_IccClassInput", "Input device"},
        {"Info_IccClassDeviceLink", "Device link"},
        {"Info_IccClassNamedColor", "Named color"},
        {"Info_IccClassDisplay", "Display"},
        {"Info_IccClassColorSpace", "Color space"},
        {"Info_IccClassOutput", "Output device"},
        {"Info_IntentPerceptual", "Perceptual"},
        {"Info_IntentRelative", "Relative colorimetric"},
        {"Info_IntentSaturation", "Saturation"},
        {"Info_IntentAbsolute", "Absolute colorimetric"},
    };
    auto it = texts.find(key);
    if (it == texts.end())
        return std::nullopt;
    return it->second;
}

} // namespace Quarnel
