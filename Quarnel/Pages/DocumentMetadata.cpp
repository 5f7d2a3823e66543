// The document page's metadata panel: reading on the worker, and the rows it shows.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.Core/Utilities/TextExtensions.h"
#include "Quarnel/Controls/Jp2RegionDecoder.h"
#include "Quarnel/Pages/DocumentPage.h"
#include "Quarnel/Utilities/ShellStream.h"
#include "Tarvo/Jp2Decoder.h"

namespace Quarnel {
namespace {
using Ostrel::Peekora::Core::Diagnostics;
using Ostrel::Peekora::Core::Localization;
using Section = DocumentPage::MetaSection;
using Row = DocumentPage::Row;

constexpr const char* SourceFile = "DocumentPage";

std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r\n\v\f";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    // A non-blank character was found, so the second search succeeds too: for "  a b " it runs
    // from 2 to 4 and keeps 3 characters.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Absent, empty and all-blank text count alike; callers may dereference the text once this returns
// false.
bool IsBlank(const std::optional<std::string>& text)
{
    return !text || Trim(*text).empty();
}

std::string FileNamePart(const std::string& path)
{
    auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

DocumentMetadataItem Item(const char* key, std::string value)
{
    return {Localization::GetString(key), std::move(value), false};
}

// The "0" pattern: a whole number, halves away from zero.
std::string Whole(double value)
{
    char buffer[64];
    double rounded = std::round(value);
    // Rounded beforehand because "%.0f" alone usually takes a half to the even neighbour: 2.5
    // would print as 2, not 3. The zero test drops the sign of a negative zero, so -0.3 prints "0"
    // and not "-0".
    std::snprintf(buffer, sizeof buffer, "%.0f", rounded == 0 ? 0.0 : rounded);
    return buffer;
}

// Case-insensitive order of labels: ASCII letters fold, other characters compare by code.
bool LabelLess(const DocumentMetadataItem& a, const DocumentMetadataItem& b)
{
    return std::lexicographical_compare(a.Label.begin(), a.Label.end(), b.Label.begin(), b.Label.end(),
                                        [](char x, char y) {
                                            auto fold = [](char c) {
                                                // Compared as unsigned, so the bytes of non-ASCII
                                                // UTF-8 characters sort after ASCII even where char
                                                // is signed.
                                                return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
                                            };
                                            return fold(x) < fold(y);
                                        });
}
} // namespace

// Gives the user some text for any failure: the exception's own message, or its HRESULT as eight
// hex digits when that message is blank, in the form 0x80004005.
std::string DocumentPage::FailureMessage(const std::exception& failure)
{
    std::string message = failure.what();
    if (!Trim(message).empty())
        return message;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X",
                  static_cast<uint32_t>(Ostrel::Diagnostics::ExceptionHResult(failure)));
    return buffer;
}

Tarvo::Jp2Metadata DocumentPage::ReadMetadata(const std::string& path)
{
    // A path that is not an existing file is treated as a shell item, and its content is read from
    // a copy. DecodeProbeError makes the same choice, so both look at the same source.
    if (IsExistingFile(path))
        return Tarvo::Jp2Decoder::ReadMetadata(std::filesystem::u8path(path));
    return Tarvo::Jp2Decoder::ReadMetadata(ShellStream::OpenCopy(path));
}

// Tries a real decode and throws the samples away; none means it worked. ReadMetadataResult needs
// this because metadata can be readable while the image data is not.
std::optional<std::string> DocumentPage::DecodeProbeError(const std::string& path)
{
    try {
        Tarvo::Jp2DecodeOptions options;
        // A small target is enough, as only success or failure matters here.
        options.MaxWidth = 32;
        options.MaxHeight = 32;
        if (IsExistingFile(path))
            Tarvo::Jp2Decoder::DecodeSamples(std::filesystem::u8path(path), options);
        else
            Tarvo::Jp2Decoder::DecodeSamples(ShellStream::OpenCopy(path), options);
        return std::nullopt;
    } catch (const std::exception& e) {
        std::string message = FailureMessage(e);
        Diagnostics::TraceError("Decode probe failed for " + path + ": " + message, "DecodeProbeError", SourceFile);
        return message;
    }
}

// Finds a reason to show when the metadata has no positive width and height. Opening a decoder
// normally fails with a more exact message; if it opens after all, the decoder is disposed at once
// and the fixed text is used. Unlike the probe, this returns a message in both cases.
std::string DocumentPage::StrictOpenError(const std::string& path)
{
    try {
        Jp2DecoderFactory::OpenDecoder(path)->Dispose();
        return "The image has no usable dimensions.";
    } catch (const std::exception& e) {
        std::string message = FailureMessage(e);
        Diagnostics::TraceError("Strict open failed for " + path + ": " + message, "StrictOpenError", SourceFile);
        return message;
    }
}

// Collects all that the panel needs without letting a standard exception out, as it runs on the
// work pool. There are three outcomes: Meta alone when all went well, Meta with Error when the
// metadata was read but the probe failed, and Error without Meta when there is nothing to
// describe. ArrangeRows tells them apart by these two fields.
DocumentPage::MetadataReadResult DocumentPage::ReadMetadataResult(const std::string& path)
{
    MetadataReadResult result;
    try {
        if (IsExistingFile(path))
            result.FileSize = static_cast<int64_t>(std::filesystem::file_size(std::filesystem::u8path(path)));
    } catch (const std::exception& e) {
        Diagnostics::TraceWarning("Cannot read the size of '" + path + "': " + Ostrel::Diagnostics::ExceptionText(e),
                                  "ReadMetadataResult", SourceFile);
        // An unknown size does not stop the reading; the row builders leave the size row out for a
        // negative value.
        result.FileSize = -1;
    }
    try {
        auto meta = ReadMetadata(path);
        if (meta.Width <= 0 || meta.Height <= 0) {
            // Returning here leaves Meta unset, so the panel shows the error rows and not an image
            // with a zero dimension.
            result.Error = StrictOpenError(path);
            return result;
        }
        // A failed probe is recorded but does not end the reading, so the image's details can
        // still be shown beside the error.
        result.Error = DecodeProbeError(path);
        if (meta.IccProfile && !meta.IccProfile->empty()) {
            // A profile that cannot be parsed costs only its own details; without this inner
            // handler it would reach the outer one and discard the metadata as well.
            try {
                result.Icc = IccProfileReader::Read(*meta.IccProfile);
            } catch (const std::exception& e) {
                result.IccError = Ostrel::Diagnostics::ExceptionText(e);
            }
        }
        // Moved last, because the profile bytes above are still read from meta.
        result.Meta = std::move(meta);
    } catch (const std::exception& e) {
        std::string message = FailureMessage(e);
        Diagnostics::TraceError("Failed to read metadata for " + path + ": " + message, "ReadMetadataResult",
                                SourceFile);
        result.Meta.reset();
        result.Error = message;
    }
    return result;
}

// Makes the rows for readable metadata, leaving out those without a value. The order here is not
// the display order: ArrangeRows groups by section and sorts by label, so it counts only between
// rows whose labels are equal.
std::vector<Row> DocumentPage::BuildMetadataItems(const std::string& path, const Tarvo::Jp2Metadata& meta,
                                                  int64_t fileSize, const std::optional<IccProfileInfo>& icc)
{
    std::vector<Row> rows;
    rows.push_back({Section::File, Item("Info_File", FileNamePart(path))});
    if (fileSize >= 0)
        rows.push_back(
            {Section::File, Item("Info_FileSize", Ostrel::Peekora::Core::Utilities::TextExtensions::FormatByteSize(fileSize))});
    // The bytes C3 97 are the multiplication sign in UTF-8, so the text reads like 800 × 600.
    rows.push_back({Section::Image, Item("Info_Dimensions", std::to_string(meta.Width) + " \xC3\x97 " +
                                                                std::to_string(meta.Height))});
    rows.push_back({Section::Image, Item("Info_Components", std::to_string(meta.Components))});
    if (auto depth = FormatBitDepth(meta))
        rows.push_back({Section::Image, Item("Info_BitDepth", *depth)});
    rows.push_back({Section::Image, Item("Info_ResolutionLevels", std::to_string(meta.ResolutionLevels))});
    // The display resolution wins when both are present; with neither, the row is left out.
    const auto& resolution = meta.DisplayResolution ? meta.DisplayResolution : meta.CaptureResolution;
    if (resolution) {
        // Dots per metre times 0.0254 gives dots per inch: 11811 becomes 299.9994 and shows as
        // "300 DPI". Axes less than half a dot apart share one number; 11811 by 5906 shows as "300
        // × 150 DPI".
        double h = resolution->Horizontal * 0.0254, v = resolution->Vertical * 0.0254;
        std::string text = std::abs(h - v) < 0.5 ? Whole(h) + " DPI" : Whole(h) + " \xC3\x97 " + Whole(v) + " DPI";
        rows.push_back({Section::Image, Item("Info_Resolution", text)});
    }
    if (auto space = FormatColorSpace(meta.ColorSpace))
        rows.push_back({Section::Color, Item("Info_ColorSpace", *space)});
    // Depends on the profile's bytes and not on icc, so a profile that could not be parsed still
    // gets its size row.
    if (meta.IccProfile && !meta.IccProfile->empty())
        for (auto& item : BuildIccProfileItems(meta.IccProfile->size(), icc))
            rows.push_back({Section::Color, std::move(item)});
    if (meta.Xmp && !meta.Xmp->empty())
        rows.push_back({Section::Metadata, Item("Info_Xmp", Localization::GetString("Info_Present"))});
    // Binary and blank comments are skipped. The others share one label, and the stable sort later
    // keeps them in this order.
    for (const auto& comment : meta.Comments)
        if (comment.IsText && !IsBlank(comment.Text))
            rows.push_back({Section::Metadata, Item("Info_Comment", Trim(*comment.Text))});
    return rows;
}

// The rows for a source without usable metadata: its name, its size if known, and why it failed.
// It adds its own status rows, so ArrangeRows must not add them again.
std::vector<Row> DocumentPage::BuildErrorItems(const std::string& path, const std::optional<std::string>& error,
                                               int64_t fileSize)
{
    std::vector<Row> rows;
    rows.push_back({Section::File, Item("Info_File", FileNamePart(path))});
    if (fileSize >= 0)
        rows.push_back(
            {Section::File, Item("Info_FileSize", Ostrel::Peekora::Core::Utilities::TextExtensions::FormatByteSize(fileSize))});
    // Built directly and not through Item, which would look the label up as a string key.
    rows.push_back({Section::Status, {"Status", "Cannot be decoded", false}});
    if (!IsBlank(error))
        rows.push_back({Section::Status, {"Error", *error, false}});
    return rows;
}

// Starts with the byte count, which needs no parsing, and adds details only when the profile was
// read. Blank details are left out.
std::vector<DocumentMetadataItem> DocumentPage::BuildIccProfileItems(size_t byteCount,
                                                                     const std::optional<IccProfileInfo>& icc)
{
    std::vector<DocumentMetadataItem> rows;
    rows.push_back(Item("Info_IccProfile", Localization::GetString("Info_Bytes", static_cast<int64_t>(byteCount))));
    if (!icc)
        return rows;
    if (!IsBlank(icc->Description))
        rows.push_back(Item("Info_IccDescription", Trim(*icc->Description)));
    if (auto name = IccClassName(icc->DeviceClass); !name.empty())
        rows.push_back(Item("Info_IccClass", name));
    if (auto space = Trim(icc->DataColorSpace); !space.empty())
        rows.push_back(Item("Info_IccDataSpace", space));
    if (auto space = Trim(icc->ConnectionSpace); !space.empty())
        rows.push_back(Item("Info_IccConnectionSpace", space));
    // Has no blank check, since IccIntentName returns text for numbers it does not know too.
    rows.push_back(Item("Info_IccRenderingIntent", IccIntentName(icc->RenderingIntent)));
    // A major version of 0 counts as no version; 4 and 3 show as "4.3".
    if (icc->VersionMajor != 0)
        rows.push_back(
            Item("Info_IccVersion", std::to_string(icc->VersionMajor) + "." + std::to_string(icc->VersionMinor)));
    if (!IsBlank(icc->Manufacturer))
        rows.push_back(Item("Info_IccManufacturer", Trim(*icc->Manufacturer)));
    if (!IsBlank(icc->Copyright))
        rows.push_back(Item("Info_IccCopyright", Trim(*icc->Copyright)));
    return rows;
}

// Turns a worker's result into the final list: it picks the builder, adds the status rows, then
// puts out each section as a heading followed by its sorted items. LoadMetadata calls it on the
// dispatcher, after the reading is done.
std::vector<DocumentMetadataItem> DocumentPage::ArrangeRows(const MetadataReadResult& result, const std::string& path)
{
    // Covers both ways to end up without details: the reader threw and left its text in IccError,
    // or it gave no result and the fixed text stands in.
    if (result.Meta && result.Meta->IccProfile && !result.Meta->IccProfile->empty() && !result.Icc)
        Diagnostics::TraceWarning("Cannot read the ICC profile: " +
                                      result.IccError.value_or("the bytes are not an ICC profile."),
                                  "BuildIccProfileItems", SourceFile);
    std::vector<Row> rows = result.Meta ? BuildMetadataItems(path, *result.Meta, result.FileSize, result.Icc)
                                        : BuildErrorItems(path, result.Error, result.FileSize);
    // This is the case of readable metadata with a failed probe. Testing Meta keeps the status
    // from appearing twice, as BuildErrorItems has already added it when Meta is absent.
    if (result.Meta && !IsBlank(result.Error)) {
        rows.push_back({Section::Status, {"Status", "Cannot be decoded", false}});
        rows.push_back({Section::Status, {"Error", *result.Error, false}});
    }
    std::vector<DocumentMetadataItem> arranged;
    // This list sets the display order, and rows of a section missing from it would be dropped; a
    // new section must be added here and in SectionName.
    for (auto section : {Section::File, Section::Image, Section::Color, Section::Metadata, Section::Status}) {
        std::vector<DocumentMetadataItem> inSection;
        for (const auto& [s, item] : rows)
            if (s == section)
                inSection.push_back(item);
        // Skipped before the heading is written, so no heading stands without items.
        if (inSection.empty())
            continue;
        // Stable, so rows with equal labels keep the order they were built in. In the status
        // section "Error" comes before "Status".
        std::stable_sort(inSection.begin(), inSection.end(), LabelLess);
        // The true flag marks a heading; the item rows carry false.
        arranged.push_back({SectionName(section), "", true});
        arranged.insert(arranged.end(), inSection.begin(), inSection.end());
    }
    return arranged;
}

std::string DocumentPage::SectionName(MetaSection section)
{
    switch (section) {
    case Section::File:
        return Localization::GetString("Info_SecFile");
    case Section::Image:
        return Localization::GetString("Info_SecImage");
    case Section::Color:
        return Localization::GetString("Info_SecColor");
    case Section::Metadata:
        return Localization::GetString("Info_SecMetadata");
    case Section::Status:
        return Localization::GetString("Info_SecStatus");
    }
    return {};
}

// Describes the components' depths in one text, or gives none when no depth is known. A uniform
// depth of 8 gives "8-bit"; depths of 5, 6 and 5 give "5, 6, 5-bit".
std::optional<std::string> DocumentPage::FormatBitDepth(const Tarvo::Jp2Metadata& meta)
{
    if (meta.BitDepths.empty())
        return std::nullopt;
    std::string text;
    if (auto uniform = meta.UniformBitDepth()) {
        text = std::to_string(*uniform);
    } else {
        for (size_t i = 0; i < meta.BitDepths.size(); ++i) {
            if (i > 0)
                text += ", ";
            text += std::to_string(meta.BitDepths[i]);
        }
    }
    text += "-bit";
    // One signed component is enough to add the word, and it is added once for the whole text, not
    // per component.
    if (std::find(meta.Signed.begin(), meta.Signed.end(), true) != meta.Signed.end())
    {
        text += ' ';
        text += Localization::GetString("Info_Signed");
    }
    return text;
}

// An unknown code gives none, and BuildMetadataItems then shows no colour space row.
std::optional<std::string> DocumentPage::FormatColorSpace(int32_t code)
{
    switch (code) {
    case 16:
        return "sRGB";
    case 17:
        return Localization::GetString("Info_Greyscale");
    case 18:
        return "sYCC";
    case 100:
        return Localization::GetString("Info_IccRestricted");
    case 101:
        return "ICC";
    default:
        return std::nullopt;
    }
}

// Maps a profile's four-letter class to a localized name. The match is exact in case after
// trimming; an unknown class is shown as its own code, and an absent or blank one gives an empty
// text, which drops the row.
std::string DocumentPage::IccClassName(const std::optional<std::string>& signature)
{
    if (!signature)
        return {};
    std::string s = Trim(*signature);
    static const std::pair<const char*, const char*> names[] = {
        {"abst", "Info_IccClassAbstract"},  {"scnr", "Info_IccClassInput"},   {"link", "Info_IccClassDeviceLink"},
        {"nmcl", "Info_IccClassNamedColor"}, {"mntr", "Info_IccClassDisplay"}, {"spac", "Info_IccClassColorSpace"},
        {"prtr", "Info_IccClassOutput"}};
    for (const auto& [code, key] : names)
        if (s == code)
            return Localization::GetString(key);
    return s;
}

// The four intents that the ICC format defines have names; another value is shown as its number,
// so 7 gives "7".
std::string DocumentPage::IccIntentName(uint32_t intent)
{
    switch (intent) {
    case 0:
        return Localization::GetString("Info_IntentPerceptual");
    case 1:
        return Localization::GetString("Info_IntentRelative");
    case 2:
        return Localization::GetString("Info_IntentSaturation");
    case 3:
        return Localization::GetString("Info_IntentAbsolute");
    default:
        return std::to_string(intent);
    }
}

} // namespace Quarnel
