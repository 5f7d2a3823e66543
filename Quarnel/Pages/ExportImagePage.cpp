/*
 * Lets the user choose folder, file name pattern, format and sizes for an export, keeps those
 * choices in the settings and runs the export. An edit is stored, then the form is validated and
 * the shown paths and sample name are brought up to date; filling_ holds back storing of switches
 * and sizes while the form is loaded. An export takes a copy of the form as a request, runs it on
 * the pool and returns through the dispatcher to FinishExport, which shows the toasts and
 * completes the task. The page itself is touched only on the UI side, and work that may outlive it
 * holds it weakly.
 */
#include "Quarnel/Pages/ExportImagePage.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/IOUtilities.h"
#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.Core/Utilities/CollectionExtensions.h"
#include "Ostrel.Peekora.Core/Utilities/StringFormatter.h"
#include "Quarnel/Pages/AppState.h"

namespace Quarnel {

namespace Ui = Ostrel::Peekora::WinUI::Ui;
namespace Text = Ostrel::Diagnostics::Text;
using Ostrel::Peekora::Core::Diagnostics;
using Ostrel::Peekora::Core::ImageFormat;
using Ostrel::Peekora::Core::IOUtilities;
using Ostrel::Peekora::Core::Localization;
using Ostrel::Peekora::Core::PathFromUtf8;
using Ostrel::Peekora::Core::Utilities::FormatProvider;
using Ostrel::Peekora::Core::Utilities::StringFormatter;

namespace {

void TraceError(const std::string& text, const char* member)
{
    Diagnostics::TraceError(text, member, "ExportImagePage");
}

bool IsBlank(const std::string& text)
{
    return Text::Trim(text).empty();
}

// A blank text is stored as no value, as the settings read it back.
std::optional<std::string> Stored(const std::string& text)
{
    return IsBlank(text) ? std::nullopt : std::optional<std::string>(text);
}

// The last component of a path or shell parsing name (backslashes whatever the build).
std::string_view FileNameOf(std::string_view name)
{
    // A name without a slash is returned whole, and one that ends in a slash gives an empty view.
    // The result points into the caller's text and must not outlive it.
    if (size_t slash = name.find_last_of("\\/"); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    return name;
}

} // namespace

void ExportTask::Complete(std::exception_ptr failure)
{
    // The first call decides the result and later ones are ignored. Both fields are set before the
    // event is raised, so a handler can already ask for the failure.
    if (completed_)
        return;
    completed_ = true;
    failure_ = failure;
    Completed.Raise();
}

ExportImagePage::ExportImagePage(AppState& appState, ExportPageServices services)
    : Page("ExportImagePage"), appState_(appState), services_(std::move(services))
{
    Build();
    // lines_ mirrors the collection as raw pointers, in the same order. It is renewed before
    // anything else because the rows, the validation and the stored sizes all work from it; the
    // collection remains the owner.
    ExportLineCollection.CollectionChanged = [this](const Ostrel::Peekora::Core::Utilities::ListChange&) {
        lines_.clear();
        for (const LineEntry& entry : ExportLineCollection)
            lines_.push_back(entry.Line.get());
        RebuildRows();
        OnExportLinesCollectionChanged();
    };
    // The shown paths are compacted to the page's width.
    SizeChanged += [this](Ui::Size) { UpdateExportLines(); };
    Loaded += [this] { OnLoaded(); };
    Unloaded += [this] { OnUnloaded(); };
}

ExportImagePage::~ExportImagePage()
{
    // The timer is stopped and the subscription dropped here too, since a page can be destroyed
    // during an export or without being unloaded.
    if (busyTimer_)
        busyTimer_->Stop();
    if (appStateToken_)
        appState_.PropertyChanged().Remove(*appStateToken_);
}

void ExportImagePage::Build()
{
    auto L = [](const char* key) { return Localization::GetString(key); };
    header_ = AddNew<Ostrel::Peekora::WinUI::Controls::PageHeader>();
    noDocument_ = AddNew<Ui::Panel>("NoDocumentPanel");
    noDocument_->AddNew<Ui::TextBlock>("NoDocumentText", L("ExportNoDocument"));
    auto open = noDocument_->AddNew<Ui::Button>("OpenFileButton", L("OpenFile"));
    open->Click += [this](Ui::Element&) { OnOpenJp2FileClick(); };

    document_ = AddNew<Ui::Panel>("DocumentPanel");
    formatRow_ = document_->AddNew<Ui::Panel>("FormatRow", Ui::Orientation::Horizontal);
    formatRow_->AddNew<Ui::TextBlock>("FormatLabel", L("ExportFormat"));
    format_ = formatRow_->AddNew<Ui::ComboBox>("FormatComboBox");
    // The box's items stand in the order of services_.ImageFormats, so the selected index is also
    // the index into that list; CurrentFormat relies on this.
    for (const ImageFormat& format : services_.ImageFormats)
        format_->AddItem({format.DisplayName(), format.Extension()});
    format_->SelectionChanged += [this](Ui::Element&) { OnImageFormatSelectionChanged(); };

    auto folderRow = document_->AddNew<Ui::Panel>("FolderRow", Ui::Orientation::Horizontal);
    folder_ = folderRow->AddNew<Ui::TextBox>("FolderTextBox");
    folder_->SetPlaceholderText(L("ExportFolder"));
    folder_->TextChanged += [this](Ui::Element&) { OnFolderPathChanged(); };
    auto browse = folderRow->AddNew<Ui::Button>("BrowseFolderButton", L("BrowseFolder"));
    browse->Click += [this](Ui::Element&) { OnBrowseFolderButtonClick(); };
    auto openFolder = folderRow->AddNew<Ui::Button>("OpenFolderButton", L("OpenFolder"));
    openFolder->Click += [this](Ui::Element&) { OnOpenFolderButtonClick(); };

    pattern_ = document_->AddNew<Ui::TextBox>("FileNamePatternTextBox");
    pattern_->SetPlaceholderText(L("ExportFileNamePattern"));
    pattern_->TextChanged += [this](Ui::Element&) { OnFileNamePatternChanged(); };
    sample_ = document_->AddNew<Ui::TextBlock>("SampleText");

    transparency_ = document_->AddNew<Ui::ToggleSwitch>("PreserveTransparencySwitch", L("PreserveTransparency"));
    transparency_->Toggled += [this](Ui::Element&) { OnPreserveTransparencyToggled(); };
    overwrite_ = document_->AddNew<Ui::ToggleSwitch>("OverwriteSwitch", L("OverwriteFiles"));
    overwrite_->Toggled += [this](Ui::Element&) { OnOverwriteToggled(); };

    auto lineCommands = document_->AddNew<Ui::Panel>("LineCommands", Ui::Orientation::Horizontal);
    auto add = lineCommands->AddNew<Ui::Button>("AddExportLineButton", L("AddExportLine"));
    add->Click += [this](Ui::Element&) { OnAddExportLineButtonClick(); };
    auto clear = lineCommands->AddNew<Ui::Button>("ClearExportLinesButton", L("ClearExportLines"));
    clear->Click += [this](Ui::Element&) { OnClearExportLinesButtonClick(); };
    list_ = document_->AddNew<Ui::RowList>("ExportLinesList");

    busy_ = document_->AddNew<Ui::ProgressRing>("BusyIndicator");
    busy_->SetIsVisible(false);
    errorArea_ = document_->AddNew<Ui::Panel>("ErrorArea");
    error_ = errorArea_->AddNew<Ui::TextBlock>("ErrorTextBlock");
    error_->SetIsWrapping(true);
    errorArea_->SetIsVisible(false);
    export_ = document_->AddNew<Ui::Button>("ExportButton", L("ExportButton"));
    export_->Click += [this](Ui::Element&) { OnExport(); };

    toasts_ = AddNew<Ostrel::Peekora::WinUI::Controls::ToastHost>("ToastHost", services_.Dispatcher);
}

void ExportImagePage::RebuildRows()
{
    list_->ClearChildren();
    // Rows follow lines_ index for index, and each holds size box, path and remove button in this
    // order. UpdateRow finds its cells by these positions, so the order here must not change
    // alone.
    for (size_t i = 0; i < lines_.size(); ++i) {
        std::shared_ptr<ExportLineItem> line = ExportLineCollection[i].Line;
        const std::string n = std::to_string(i);
        auto row = list_->AddNew<Ui::Panel>("ExportLine" + n, Ui::Orientation::Horizontal);
        // The box takes any number; the line's own rule refuses what is too large.
        auto size = row->AddNew<Ui::NumberBox>("ExportLineSize" + n, line->Size(), std::numeric_limits<double>::lowest(),
                                               std::numeric_limits<double>::max());
        size->SetSmallChange(256);
        std::weak_ptr<ExportLineItem> weak = line;
        size->ValueChanged += [weak](Ui::Element& sender) {
            auto item = weak.lock();
            auto& box = static_cast<Ui::NumberBox&>(sender);
            if (!item)
                return;
            // The box shows what the line accepted rather than what was typed: 300.7 is cut to
            // 300, and the box is set to 300. If that raises the event again, both values are
            // equal and the exchange ends.
            item->SetSize(ToSize(box.Value()));
            if (box.Value() != item->Size())
                box.SetValue(item->Size());
        };
        row->AddNew<Ui::TextBlock>("ExportLinePath" + n, line->CompactedFilePath());
        auto remove = row->AddNew<Ui::Button>("RemoveExportLine" + n, Localization::GetString("RemoveExportLine"));
        // The button carries the line as exactly this shared_ptr type; the remove handler casts to
        // the same type and would find nothing if another were stored.
        remove->DataContext = line;
        remove->Click += [this](Ui::Element& sender) { OnRemoveExportLineButtonClick(sender); };
    }
}

void ExportImagePage::UpdateRow(const ExportLineItem& line)
{
    // A line reports changes before it is in the list, as when NewLine sets its first size. It is
    // not found then, and the rows are left alone; the second test covers rows that have not
    // caught up with lines_.
    auto it = std::find(lines_.begin(), lines_.end(), &line);
    size_t index = static_cast<size_t>(it - lines_.begin());
    if (it == lines_.end() || index >= list_->Children().size())
        return;
    const auto& cells = list_->Children()[index]->Children();
    static_cast<Ui::NumberBox&>(*cells[0]).SetValue(line.Size());
    static_cast<Ui::TextBlock&>(*cells[1]).SetText(line.CompactedFilePath());
}

std::shared_ptr<ExportLineItem> ExportImagePage::NewLine(uint32_t size)
{
    auto line = std::make_shared<ExportLineItem>(this);
    // The handler is stored in the line, so it captures a raw pointer; a shared one would keep the
    // line alive for good.
    ExportLineItem* raw = line.get();
    line->PropertyChanged().Add([this, raw](Ostrel::Peekora::Core::INotifyPropertyChanged*, const std::string& name) {
        if (name == "Size" || name == "CompactedFilePath")
            UpdateRow(*raw);
    });
    line->SetSize(size);
    return line;
}

bool ExportImagePage::Overwrite() const
{
    // Read from the settings and not from the switch, with true as the default, so an export
    // follows the stored value.
    return services_.Settings->Properties().GetPropertyValue<bool>("Overwrite", true);
}

bool ExportImagePage::PreserveTransparency() const
{
    return services_.Settings->Properties().GetPropertyValue<bool>("PreserveTransparency", true);
}

void ExportImagePage::SetErrorText(const std::string& text)
{
    // An unchanged text raises no notifications. Otherwise the message, its area and the export
    // button change together, and the button can be pressed only while there is no error.
    if (text == errorText_)
        return;
    errorText_ = text;
    Changed("ErrorText");
    Changed("HasError");
    error_->SetText(errorText_);
    errorArea_->SetIsVisible(HasError());
    export_->SetIsEnabled(!HasError());
}

bool ExportImagePage::HasError() const
{
    return !IsBlank(errorText_);
}

std::string ExportImagePage::Title() const
{
    const auto& parsingName = appState_.DocumentParsingName();
    // Without a document, or with a blank name, the plain caption is used. Otherwise
    // "D:\Pics\a.jp2" is shortened to "a.jp2" and put into the caption for PDF or images.
    if (!parsingName || IsBlank(*parsingName))
        return Localization::GetString("Export");
    std::string name(FileNameOf(*parsingName));
    return Localization::GetString(pdf_ ? "ExportAsPdf" : "ExportAsImages", name);
}

const ImageFormat* ExportImagePage::PdfFormat() const
{
    // The pointer leads into services_ and is null when no PDF format was supplied; CurrentFormat
    // passes that null on, and Validate turns it into an error.
    return services_.PdfFormat ? &*services_.PdfFormat : nullptr;
}

void ExportImagePage::OnNavigatedTo(const std::any& parameter)
{
    // Only a parameter that holds a bool equal to true selects PDF. An empty parameter, or another
    // type such as an int of 1, selects images.
    const bool* flag = std::any_cast<bool>(&parameter);
    pdf_ = flag && *flag;
    formatRow_->SetIsVisible(!pdf_);
    UpdateTransparencyAvailability();
    // Before the first load the form is still empty and OnLoaded will do this refresh. Later the
    // mode may change between visits, which affects title, format and paths.
    if (loadedOnce_)
        RefreshDocument();
}

void ExportImagePage::OnLoaded()
{
    if (!appStateToken_)
        appStateToken_ = appState_.PropertyChanged().Add(
            [this](Ostrel::Peekora::Core::INotifyPropertyChanged*, const std::string& name) { OnAppStateChanged(name); });
    // The settings are read into the form once; loading the page again keeps what the form holds
    // and only refreshes what depends on the document.
    if (!loadedOnce_) {
        loadedOnce_ = true;
        LoadForm();
    }
    UpdateTransparencyAvailability();
    RefreshDocument();
}

void ExportImagePage::LoadForm()
{
    auto& settings = services_.Settings->Properties();
    const std::string wanted = settings.GetNullifiedValue("ImageFormat").value_or("PNG");
    const auto& formats = services_.ImageFormats;
    auto it = std::find_if(formats.begin(), formats.end(),
                           [&](const ImageFormat& format) { return format.DisplayName() == wanted; });
    // No formats gives -1, and a stored name that matches none falls back to the first. With
    // formats A and B, a stored "B" gives 1 and an unknown name 0.
    format_->SetSelectedIndex(formats.empty() ? -1 : it == formats.end() ? 0 : static_cast<int>(it - formats.begin()));

    std::optional<std::string> folder = settings.GetNullifiedValue("OutputFolder");
    if (!folder) {
        // Joined as the Windows path it is, whatever the build.
        std::string pictures = services_.PicturesFolder ? services_.PicturesFolder() : std::string();
        // The separator is added only where it is missing, so "D:\Pics" and "D:\Pics\" lead to the
        // same folder. With no pictures folder the localized name stands alone.
        if (!pictures.empty() && pictures.back() != '\\' && pictures.back() != '/')
            pictures += '\\';
        folder = pictures + Localization::GetString("ImagesFolder");
    }
    folder_->SetText(*folder);
    pattern_->SetText(settings.GetNullifiedValue("OutputFileNamePattern").value_or(DefaultPattern));

    // Showing the stored values writes nothing back.
    filling_ = true;
    transparency_->SetIsOn(PreserveTransparency());
    overwrite_->SetIsOn(Overwrite());
    // Each step still renews lines_ and the rows, but validation and storing are skipped while
    // filling_ is set. The refresh at the end of OnLoaded validates the finished form.
    while (!ExportLineCollection.empty())
        ExportLineCollection.RemoveAt(ExportLineCollection.size() - 1);
    for (uint32_t size : ExportJobs::ParseSizes(settings.GetNullifiedValue("OutputSizes")))
        ExportLineCollection.push_back({NewLine(size)});
    filling_ = false;
}

void ExportImagePage::OnUnloaded()
{
    // Resetting the token lets the next OnLoaded subscribe again. A running export is not stopped:
    // its result still arrives if the page is alive.
    if (appStateToken_)
        appState_.PropertyChanged().Remove(*appStateToken_);
    appStateToken_.reset();
}

void ExportImagePage::OnAppStateChanged(const std::string& propertyName)
{
    if (propertyName == "DocumentParsingName")
        RefreshDocument();
}

void ExportImagePage::RefreshDocument()
{
    Changed("Title");
    header_->SetTitle(Title());
    noDocument_->SetIsVisible(!appState_.IsDocumentLoaded());
    document_->SetIsVisible(appState_.IsDocumentLoaded());
    Validate();
    UpdateExportLines();
    UpdateSampleName();
}

const ImageFormat* ExportImagePage::CurrentFormat() const
{
    // In PDF mode the format box is hidden and its selection does not count. Callers must expect
    // null, which here means that nothing valid is selected.
    if (pdf_)
        return PdfFormat();
    int index = format_->SelectedIndex();
    if (index < 0 || static_cast<size_t>(index) >= services_.ImageFormats.size())
        return nullptr;
    return &services_.ImageFormats[static_cast<size_t>(index)];
}

void ExportImagePage::Validate()
{
    // Starting from no error, the first rule that fails gives the message: lines, folder, pattern,
    // then format. The pattern's rule is told whether several lines share it.
    SetErrorText({});
    if (lines_.empty())
        SetErrorText(Localization::GetString("ErrorExportLines"));
    else if (!ExportLineItem::IsValidDirectoryName(folder_->Text()))
        SetErrorText(Localization::GetString("ErrorOutputFolder"));
    else if (!ExportLineItem::Validator::IsValidFormat(pattern_->Text(), lines_.size() > 1))
        SetErrorText(Localization::GetString("ErrorFileNamePattern"));
    else if (!CurrentFormat())
        SetErrorText(Localization::GetString("ErrorImageFormat"));
}

void ExportImagePage::UpdateTransparencyAvailability()
{
    // Only the switch is disabled; the stored choice is kept for a format that supports
    // transparency. ExportAsync combines the two again, so a disabled switch that is on has no
    // effect.
    const ImageFormat* format = CurrentFormat();
    transparency_->SetIsEnabled(format && format->SupportsTransparency());
}

void ExportImagePage::UpdateExportLines()
{
    // Called when folder, pattern, format, document, width or the set of lines changes, since a
    // shown path depends on them.
    for (ExportLineItem* line : lines_)
        line->Refresh();
}

void ExportImagePage::UpdateSampleName()
{
    // A pattern that fails validation empties the sample instead of leaving a name that no longer
    // applies.
    std::string pattern = Text::Trim(pattern_->Text());
    if (!ExportLineItem::Validator::IsValidFormat(pattern, lines_.size() > 1)) {
        sample_->SetText({});
        return;
    }
    if (!DocumentName())
        return;
    // The pattern's placeholders are filled from a temporary line of size 256, so a sample can be
    // shown even when the list has no such size.
    ExportLineItem line(this);
    // The sample line is no line of the list: setting its size stores nothing.
    bool filling = filling_;
    filling_ = true;
    line.SetSize(256);
    // The former value is put back rather than false, so a caller that is itself filling the form
    // stays in that state.
    filling_ = filling;
    FormatProvider culture = FormatProvider::Current();
    std::string name = StringFormatter::FormatWith(std::optional<std::string_view>(pattern), &line, &culture).value_or("");
    if (const ImageFormat* format = CurrentFormat())
        name += format->Extension();
    sample_->SetText(Localization::GetString("SampleFormat", 256, name));
}

void ExportImagePage::Save()
{
    // Callers set the property first, so readers such as Overwrite() see the new value at once;
    // only the writing of the settings is given a delay.
    services_.Settings->Serialize(false, SaveDelayMilliseconds);
}

void ExportImagePage::SerializeExportLines()
{
    if (filling_)
        return;
    // Lines of 256 and 512 are stored as "256,512". An empty list stores no value rather than an
    // empty text.
    std::optional<std::string> sizes;
    for (ExportLineItem* line : lines_)
        sizes = (sizes ? *sizes + "," : std::string()) + std::to_string(line->Size());
    services_.Settings->Properties().SetPropertyValue(sizes, "OutputSizes");
    Save();
}

void ExportImagePage::OnFolderPathChanged()
{
    // The text is stored before it is validated, so an entry that is refused or half typed is kept
    // too and comes back with its error.
    services_.Settings->Properties().SetPropertyValue(Stored(folder_->Text()), "OutputFolder");
    Save();
    Validate();
    UpdateExportLines();
}

void ExportImagePage::OnFileNamePatternChanged()
{
    // As with the folder, a pattern that fails validation is stored too. The sample is renewed
    // besides the paths, as both are built from the pattern.
    services_.Settings->Properties().SetPropertyValue(Stored(pattern_->Text()), "OutputFileNamePattern");
    Save();
    Validate();
    UpdateSampleName();
    UpdateExportLines();
}

void ExportImagePage::OnImageFormatSelectionChanged()
{
    Validate();
    UpdateSampleName();
    UpdateExportLines();
    int index = format_->SelectedIndex();
    // The name is stored and not the index, so a change in the order of formats does not change
    // the choice; LoadForm looks for the same name. An empty selection leaves the stored format as
    // it is.
    if (index >= 0 && static_cast<size_t>(index) < services_.ImageFormats.size()) {
        services_.Settings->Properties().SetPropertyValue(
            services_.ImageFormats[static_cast<size_t>(index)].DisplayName(), "ImageFormat");
        Save();
    }
    UpdateTransparencyAvailability();
}

void ExportImagePage::OnOverwriteToggled()
{
    StoreSwitch(*overwrite_, "Overwrite");
}

void ExportImagePage::OnPreserveTransparencyToggled()
{
    StoreSwitch(*transparency_, "PreserveTransparency");
}

// The setting and the bound property share the name.
void ExportImagePage::StoreSwitch(const Ui::ToggleSwitch& toggle, const char* name)
{
    if (filling_)
        return;
    // The value is stored before the change is announced, so a listener that reads the property of
    // that name gets the new state.
    services_.Settings->Properties().SetPropertyValue(toggle.IsOn(), name);
    Save();
    Changed(name);
}

void ExportImagePage::OnExportLinesCollectionChanged()
{
    // LoadForm fills the list line by line; storing at each step would overwrite the saved sizes
    // with a partial list.
    if (filling_)
        return;
    Validate();
    UpdateExportLines();
    UpdateSampleName();
    SerializeExportLines();
}

void ExportImagePage::OnAddExportLineButtonClick()
{
    auto has = [this](uint32_t size) {
        return std::any_of(lines_.begin(), lines_.end(), [size](ExportLineItem* line) { return line->Size() == size; });
    };
    // The first default size that is not in the list is added. Only when all of them are present
    // does the next branch double the largest, for example 4096 after 2048 if the limit allows it.
    auto missing = std::find_if(std::begin(DefaultSizes), std::end(DefaultSizes),
                                [&](uint32_t size) { return !has(size); });
    if (missing != std::end(DefaultSizes)) {
        ExportLineCollection.push_back({NewLine(*missing)});
    } else {
        uint32_t largest = 0;
        for (ExportLineItem* line : lines_)
            largest = std::max(largest, line->Size());
        // The product is formed in 64 bits because it could wrap in 32: twice 3000000000 would
        // come out as 1705032704 and might pass the test. Only after the test is the 32-bit
        // product taken.
        if (uint64_t{2} * largest > MaxExportSize) {
            toasts_->ShowWarningAsync(Localization::GetString("MaxSizeReached"), "Warning", WarningMilliseconds);
            return;
        }
        ExportLineCollection.push_back({NewLine(2 * largest)});
    }
    // The new line is added at the end, and sorting then brings it to its place.
    Ostrel::Peekora::Core::Utilities::CollectionExtensions::Sort(&ExportLineCollection, false);
}

void ExportImagePage::OnRemoveExportLineButtonClick(Ui::Element& sender)
{
    // The pointer form of any_cast gives null for a foreign type instead of throwing, so a sender
    // without a line is ignored.
    const auto* line = dynamic_cast<Ui::Button*>(&sender)
                           ? std::any_cast<std::shared_ptr<ExportLineItem>>(&sender.DataContext)
                           : nullptr;
    if (!line || !*line)
        return;
    // The index is looked up at the click, because the number in a row's name says nothing about a
    // line after the list has changed.
    auto it = std::find(lines_.begin(), lines_.end(), line->get());
    if (it == lines_.end())
        return;
    // Removal rebuilds the rows and thereby drops the button that was clicked. line points into
    // that button's DataContext, so neither it nor sender may be used from here on.
    ExportLineCollection.RemoveAt(static_cast<size_t>(it - lines_.begin()));
    Ostrel::Peekora::Core::Utilities::CollectionExtensions::Sort(&ExportLineCollection, false);
}

void ExportImagePage::OnClearExportLinesButtonClick()
{
    // Each removal raises a change of its own. After the last one the form shows the error for
    // missing lines and no sizes are stored.
    while (!ExportLineCollection.empty())
        ExportLineCollection.RemoveAt(ExportLineCollection.size() - 1);
}

void ExportImagePage::OnBrowseFolderButtonClick()
{
    try {
        if (!services_.PickFolder)
            return;
        std::string initial = folder_->Text();
        // The picker starts at the typed folder if that exists, otherwise at the pictures folder,
        // or with an empty path if there is none.
        if (IsBlank(initial) || !IOUtilities::PathIsDirectory(PathFromUtf8(Text::Trim(initial))))
            initial = services_.PicturesFolder ? services_.PicturesFolder() : std::string();
        // No choice leaves the box unchanged. A chosen folder is only put into the box; storing
        // and validating belong to its TextChanged handler.
        if (auto chosen = services_.PickFolder(services_.Owner, initial))
            folder_->SetText(*chosen);
    } catch (const std::exception& e) {
        TraceError("Cannot pick a folder: " + Ostrel::Diagnostics::ExceptionText(e), "OnBrowseFolderButtonClick");
        ShowWarning(e.what());
    }
}

void ExportImagePage::OnOpenFolderButtonClick()
{
    const std::string folder = Text::Trim(folder_->Text());
    // A valid name is not enough here: the folder must exist, and it is not created for the sake
    // of opening it.
    if (folder.empty() || !IOUtilities::PathIsDirectory(PathFromUtf8(folder))) {
        ShowWarning(Localization::GetString("FolderNotExists"));
        return;
    }
    try {
        if (services_.OpenFolder)
            services_.OpenFolder(folder);
    } catch (const std::exception& e) {
        TraceError("Cannot open " + folder + ": " + Ostrel::Diagnostics::ExceptionText(e), "OnOpenFolderButtonClick");
        ShowWarning(e.what());
    }
}

void ExportImagePage::OnOpenJp2FileClick()
{
    try {
        if (services_.OpenJp2File)
            services_.OpenJp2File();
    } catch (const std::exception& e) {
        TraceError("Cannot open a file: " + Ostrel::Diagnostics::ExceptionText(e), "OnOpenJp2FileClick");
        ShowWarning(e.what());
    }
}

// A failure outside the jobs' own reporting is logged and shown; it does not end the app.
void ExportImagePage::ReportFailure(std::exception_ptr failure)
{
    // Rethrowing is the way to reach the message; an exception not derived from std::exception
    // keeps this text. The pointer must not be null, which both callers in OnExport ensure.
    std::string detail = "unknown failure";
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        detail = e.what();
    } catch (...) {
    }
    TraceError("Export failed: " + detail, "OnExport");
    ShowWarning(Localization::GetString("ExportFailed", appState_.DocumentParsingName().value_or(std::string()), detail));
}

void ExportImagePage::OnExport()
{
    std::shared_ptr<ExportTask> task;
    try {
        // Failures before the work starts are thrown from here; later ones are kept in the task
        // and reported below.
        task = ExportAsync();
    } catch (...) {
        ReportFailure(std::current_exception());
        return;
    }
    std::weak_ptr<Ui::Element> weak = weak_from_this();
    // The handler is stored in the task's own event, so a strong reference to the task would be a
    // cycle. The page is held weakly so that a pending export does not keep it alive.
    std::weak_ptr<ExportTask> weakTask = task;
    auto report = [weak, weakTask] {
        auto self = weak.lock();
        auto done = weakTask.lock();
        if (self && done && done->Failure())
            static_cast<ExportImagePage&>(*self).ReportFailure(done->Failure());
    };
    // A task that is already complete has raised its event and would not call a new handler, so it
    // is reported directly. Other tasks complete through the dispatcher, thus not between this
    // test and the subscription.
    if (task->IsCompleted())
        report();
    else
        task->Completed += report;
}

std::shared_ptr<ExportTask> ExportImagePage::ExportAsync()
{
    auto task = std::make_shared<ExportTask>();
    Validate();
    const ImageFormat* format = CurrentFormat();
    const auto& document = appState_.DocumentParsingName();
    // A form that is not ready, or an export already running, gives a task completed without
    // failure, so nothing is reported as failed. This test is also what keeps two exports from
    // running at once.
    if (HasError() || exporting_ || !format || !document || document->empty() || !services_.RunExport) {
        task->Complete();
        return task;
    }
    // The worker gets values copied from the form and settings; edits made during the export do
    // not reach it, and it need not touch a control.
    ExportRequest request;
    request.DocumentPath = *document;
    request.Overwrite = Overwrite();
    request.KeepTransparency = PreserveTransparency() && format->SupportsTransparency();
    // The user's name is left out: an exported file carries no personal data unasked.
    const std::string creator = Localization::GetString("AppDisplayName");
    request.Pdf.Title = DocumentName();
    request.Pdf.Creator = creator;
    request.Pdf.Producer = creator + " V" + ExportTokenFacts::Current().Version;
    for (ExportLineItem* line : lines_) {
        // One line with size 0, a size above the limit or no path is left out and the others are
        // still exported. If none remains, the task completes at once.
        if (line->Size() == 0 || line->Size() > MaxExportSize)
            continue;
        std::string path = line->FilePath();
        if (!path.empty())
            request.Jobs.push_back({line->Size(), std::move(path)});
    }
    if (request.Jobs.empty()) {
        task->Complete();
        return task;
    }

    exporting_ = true;
    std::weak_ptr<Ui::Element> weak = weak_from_this();
    // The ring appears only if the export outlasts the delay, so a short one does not make it
    // flash. exporting_ is tested again because the callback may come after the work has ended.
    busyTimer_ = services_.Dispatcher->RunAfter(BusyDelayMilliseconds, [weak] {
        if (auto self = weak.lock()) {
            auto& page = static_cast<ExportImagePage&>(*self);
            if (page.exporting_) {
                page.busy_->SetIsVisible(true);
                page.busy_->SetIsActive(true);
            }
        }
    });
    std::weak_ptr<Ui::Dispatcher> dispatcher = services_.Dispatcher;
    // The export function is copied into the job, which therefore does not need the page. The
    // captured task stays alive until the result is delivered.
    services_.Pool->Run([weak, dispatcher, task, run = services_.RunExport, request = std::move(request)] {
        std::optional<ExportOutcome> outcome;
        std::exception_ptr failure;
        try {
            outcome = run(request);
        } catch (...) {
            // The exception is carried to the UI side instead of leaving the pool's thread.
            failure = std::current_exception();
        }
        // With the dispatcher gone there is no thread to report on, and the task is left
        // uncompleted.
        auto ui = dispatcher.lock();
        if (!ui)
            return;
        ui->TryEnqueue([weak, task, outcome = std::move(outcome), failure] {
            // If the page is gone its toasts are skipped, but whoever waits for the task still
            // gets the end and any failure.
            if (auto self = weak.lock())
                static_cast<ExportImagePage&>(*self).FinishExport(task, outcome, failure);
            else
                task->Complete(failure);
        });
    });
    return task;
}

void ExportImagePage::FinishExport(const std::shared_ptr<ExportTask>& task, const std::optional<ExportOutcome>& outcome,
                                   std::exception_ptr failure)
{
    if (busyTimer_)
        busyTimer_->Stop();
    busy_->SetIsActive(false);
    busy_->SetIsVisible(false);
    if (!failure && outcome) {
        // A failure while showing the outcome becomes the task's failure, so it takes the same way
        // to the user as one from the worker and the lines below still run.
        try {
            ReportOutcome(*outcome);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Cleared before the task completes, so a handler of that event can start the next export
    // without being turned away.
    exporting_ = false;
    task->Complete(failure);
}

void ExportImagePage::ReportOutcome(const ExportOutcome& outcome)
{
    // Each problem gets its own warning, and files that succeeded are counted in one message
    // afterwards; a partly successful export shows both.
    for (const ExportProblem& problem : outcome.Problems) {
        std::string message;
        switch (problem.Kind) {
        case ExportProblemKind::AlreadyExists:
            message = Localization::GetString("FileAlreadyExists", problem.Path);
            break;
        case ExportProblemKind::DirectoryFailed:
            message = Localization::GetString("FolderCannotBeCreated");
            break;
        default:
            message = Localization::GetString("ExportFailed", problem.Path, problem.Detail.value_or(std::string()));
            break;
        }
        ShowWarning(message);
    }
    if (outcome.Exported > 0)
        toasts_->ShowInfoAsync(Localization::GetString("ExportSucceeded", outcome.Exported), "Information",
                               InformationMilliseconds);
}

void ExportImagePage::ShowWarning(const std::string& message)
{
    toasts_->ShowWarningAsync(message, "Warning", WarningMilliseconds);
}

uint32_t ExportImagePage::ToSize(double value) noexcept
{
    if (!(value > 0)) // negative and NaN
        return 0;
    // Converting a double beyond the range of uint32_t is undefined, so 4294967296 and above,
    // infinity included, is caught first. Below that the fraction is cut off: 256.9 becomes 256.
    if (value >= 4294967296.0)
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

std::optional<std::string> ExportImagePage::FolderText() const
{
    // An empty box gives an empty text, not a missing value; nothing is trimmed or tested here.
    return folder_->Text();
}

std::optional<std::string> ExportImagePage::PatternText() const
{
    return pattern_->Text();
}

std::optional<std::pair<std::string, std::string>> ExportImagePage::CurrentFormatNames() const
{
    // In PDF mode these are the names of the PDF format, whatever the hidden box has selected.
    const ImageFormat* format = CurrentFormat();
    if (!format)
        return std::nullopt;
    return std::pair<std::string, std::string>(format->DisplayName(), format->Extension());
}

double ExportImagePage::ActualWidth() const
{
    return Bounds().Width;
}

std::optional<std::string> ExportImagePage::DocumentParsingName() const
{
    return appState_.DocumentParsingName();
}

std::optional<std::string> ExportImagePage::DocumentName() const
{
    const auto& parsingName = appState_.DocumentParsingName();
    if (!parsingName)
        return std::nullopt;
    std::string_view file = FileNameOf(*parsingName);
    // Only the last extension is removed: "D:\a\scan.v2.jp2" gives "scan.v2". A name without a
    // dot, or with its only dot in front such as ".scan", is kept whole, so the result does not
    // become empty through the cut.
    size_t dot = file.rfind('.');
    return std::string(dot == std::string_view::npos || dot == 0 ? file : file.substr(0, dot));
}

} // namespace Quarnel
