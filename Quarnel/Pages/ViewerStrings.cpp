#include "Quarnel/Pages/ViewerStrings.h"

namespace Quarnel {

const std::vector<Ostrel::Peekora::WinUI::Resources::StringEntry>& ViewerStrings::Table()
{
    // en-US texts; the other cultures fall back to them until they have their own.
    static const std::vector<Ostrel::Peekora::WinUI::Resources::StringEntry> table = {
        {"Resources/AppDisplayName", {"Quarnel"}},
        {"Resources/Jp2Image", {"Image"}},
        {"Resources/CopiedToClipboard", {"The path was copied to the clipboard."}},
        {"Resources/Information", {"Information"}},
        {"Resources/Warning", {"Warning"}},
        {"Resources/Export", {"Export"}},
        {"Resources/ExportAsImages", {"Export {0} as images"}},
        {"Resources/ExportAsPdf", {"Export {0} as PDF"}},
        {"Resources/ExportNoDocument", {"Open a JPEG 2000 image to export it."}},
        {"Resources/OpenFile", {"Open file..."}},
        {"Resources/ExportFormat", {"Format"}},
        {"Resources/ExportFolder", {"Output folder"}},
        {"Resources/BrowseFolder", {"Browse..."}},
        {"Resources/OpenFolder", {"Open folder"}},
        {"Resources/ExportFileNamePattern", {"File name pattern"}},
        {"Resources/PreserveTransparency", {"Preserve transparency"}},
        {"Resources/OverwriteFiles", {"Overwrite existing files"}},
        {"Resources/AddExportLine", {"Add size"}},
        {"Resources/ClearExportLines", {"Clear sizes"}},
        {"Resources/RemoveExportLine", {"Remove"}},
        {"Resources/ExportButton", {"Export"}},
        {"Resources/ImagesFolder", {"Quarnel"}},
        {"Resources/SampleFormat", {"Sample for {0} pixels: {1}"}},
        {"Resources/ErrorExportLines", {"Add at least one size."}},
        {"Resources/ErrorOutputFolder", {"The output folder is not a valid full path."}},
        {"Resources/ErrorFileNamePattern", {"The file name pattern is not valid; several sizes need the size token."}},
        {"Resources/ErrorImageFormat", {"Choose an output format."}},
        {"Resources/MaxSizeReached", {"The largest size is reached: no larger size can be added."}},
        {"Resources/FileAlreadyExists", {"The file {0} already exists and overwriting is off."}},
        {"Resources/FolderCannotBeCreated", {"The output folder cannot be created."}},
        {"Resources/FolderNotExists", {"The output folder does not exist."}},
        {"Resources/ExportFailed", {"Exporting {0} failed: {1}"}},
        {"Resources/ExportSucceeded", {"{0} file(s) exported."}},
        {"Resources/Busy_PercentEta", {"{0:F0} % - about {1:F0} s left"}},
        {"Resources/Busy_Finishing", {"Finishing..."}},
        {"Resources/Info_SecFile", {"File"}},
        {"Resources/Info_SecImage", {"Image"}},
        {"Resources/Info_SecColor", {"Color"}},
        {"Resources/Info_SecMetadata", {"Metadata"}},
        {"Resources/Info_SecStatus", {"Status"}},
        {"Resources/Info_File", {"Name"}},
        {"Resources/Info_FileSize", {"Size"}},
        {"Resources/Info_Dimensions", {"Dimensions"}},
        {"Resources/Info_Components", {"Components"}},
        {"Resources/Info_BitDepth", {"Bit depth"}},
        {"Resources/Info_ResolutionLevels", {"Resolution levels"}},
        {"Resources/Info_Resolution", {"Resolution"}},
        {"Resources/Info_ColorSpace", {"Color space"}},
        {"Resources/Info_Xmp", {"XMP"}},
        {"Resources/Info_Present", {"Present"}},
        {"Resources/Info_Comment", {"Comment"}},
        {"Resources/Info_Signed", {"signed"}},
        {"Resources/Info_Greyscale", {"Greyscale"}},
        {"Resources/Info_IccRestricted", {"ICC (restricted)"}},
        {"Resources/Info_IccProfile", {"ICC profile"}},
        {"Resources/Info_Bytes", {"{0:N0} bytes"}},
        {"Resources/Info_IccDescription", {"Profile description"}},
        {"Resources/Info_IccClass", {"Profile class"}},
        {"Resources/Info_IccDataSpace", {"Data color space"}},
        {"Resources/Info_IccConnectionSpace", {"Connection space"}},
        {"Resources/Info_IccRenderingIntent", {"Rendering intent"}},
        {"Resources/Info_IccVersion", {"Profile version"}},
        {"Resources/Info_IccManufacturer", {"Manufacturer"}},
        {"Resources/Info_IccCopyright", {"Copyright"}},
        {"Resources/Info_IccClassAbstract", {"Abstract"}},
        {"Resources/Info_IccClassInput", {"Input device"}},
        {"Resources/Info_IccClassDeviceLink", {"Device link"}},
        {"Resources/Info_IccClassNamedColor", {"Named color"}},
        {"Resources/Info_IccClassDisplay", {"Display"}},
        {"Resources/Info_IccClassColorSpace", {"Color space"}},
        {"Resources/Info_IccClassOutput", {"Output device"}},
        {"Resources/Info_IntentPerceptual", {"Perceptual"}},
        {"Resources/Info_IntentRelative", {"Relative colorimetric"}},
        {"Resources/Info_IntentSaturation", {"Saturation"}},
        {"Resources/Info_IntentAbsolute", {"Absolute colorimetric"}},
    };
    return table;
}

std::optional<std::string> ViewerStrings::English(const std::string& key)
{
    for (const auto& entry : Table())
        if (entry.Path.substr(10) == key)
            return std::string(entry.Texts[0]);
    return std::nullopt;
}

} // namespace Quarnel
