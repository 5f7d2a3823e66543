#include "Quarnel/AppStrings.h"

namespace Quarnel {

const std::vector<Ostrel::Peekora::WinUI::Resources::StringEntry>& AppStrings::Table()
{
    // en-US texts; the other cultures fall back to them until they have their own.
    static const std::vector<Ostrel::Peekora::WinUI::Resources::StringEntry> table = {
        {"Resources/NavHome", {"Home"}},
        {"Resources/NavImages", {"Image"}},
        {"Resources/NavExport", {"Export"}},
        {"Resources/NavExportPdf", {"Export to PDF"}},
        {"Resources/NavRecent", {"Recent files"}},
        {"Resources/NavSettings", {"Settings"}},
        {"Resources/Back", {"Back"}},
        {"Resources/TogglePane", {"Menu"}},
        {"Resources/Jp2Files", {"JPEG 2000 images"}},
        {"Resources/AllFiles", {"All files"}},
        {"Resources/HomeTitle", {"Welcome to Quarnel"}},
        {"Resources/HomeOpenFile", {"Open a JPEG 2000 file..."}},
        {"Resources/HomeDetails1/Text",
         {"Quarnel shows JPEG 2000 images (.jp2, .j2k, .j2c, .jpc, .jpt, .jph) and decodes only the part you "
          "look at, at the resolution the zoom needs. It shows the file's facts and metadata, and exports the "
          "image to PNG, JPEG, BMP, TIFF or PDF at the sizes you choose."}},
        {"Resources/HomeShellIntegration", {"Thumbnails and previews in File Explorer..."}},
        {"Resources/DocumentEmpty", {"No image is open."}},
        {"Resources/DocumentOpen", {"Open"}},
        {"Resources/DocumentClose", {"Close"}},
        {"Resources/DocumentCopyPath", {"Copy path"}},
        {"Resources/DocumentInfo", {"Info"}},
        {"Resources/FitLongestSide", {"Fit"}},
        {"Resources/FitWidth", {"Width"}},
        {"Resources/FitHeight", {"Height"}},
        {"Resources/ErrorOccured", {"An error occurred: {0}"}},
        {"Resources/ErrorReport", {"The report {0} is on your desktop; its path is on the clipboard."}},
    };
    return table;
}

} // namespace Quarnel
