#pragma once
// The export page behind the "export" and "exportpdf" panes: format, folder, file-name pattern,
// switches and sizes read from the settings once and written back on every change; the export
// runs on the pool with a busy indicator after 400 ms and reports through in-app toasts. One
// cached instance serves both panes; the navigation parameter picks PDF or image mode.
#include <any>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Ostrel.Peekora.Core/ImageFormat.h"
#include "Ostrel.Peekora.Core/NotifyPropertyChanged.h"
#include "Ostrel.Peekora.Core/Utilities/ObservableList.h"
#include "Ostrel.Peekora.WinUI/Controls/PageHeader.h"
#include "Ostrel.Peekora.WinUI/Controls/Toast.h"
#include "Ostrel.Peekora.WinUI/Ui/Dispatcher.h"
#include "Ostrel.Peekora.WinUI/Ui/Navigation.h"
#include "Quarnel/Controls/ViewerServices.h"
#include "Quarnel/Pages/AppSettings.h"
#include "Quarnel/Pages/ExportJobs.h"
#include "Quarnel/Pages/ExportLineItem.h"

namespace Quarnel {

class AppState;

// The completion of one ExportAsync; the batch export command waits for it.
class ExportTask {
  public:
    bool IsCompleted() const noexcept { return completed_; }
    std::exception_ptr Failure() const noexcept { return failure_; }
    Ostrel::Peekora::WinUI::Ui::Event<> Completed;
    void Complete(std::exception_ptr failure = nullptr);

  private:
    bool completed_ = false;
    std::exception_ptr failure_;
};

// What the page needs of the app and the system; the main window fills it.
struct ExportPageServices {
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::Dispatcher> Dispatcher;
    std::shared_ptr<IWorkPool> Pool;
    std::shared_ptr<IAppSettings> Settings;
    // The encoders' formats without PDF, and the PDF format (none when the system has none).
    std::vector<Ostrel::Peekora::Core::ImageFormat> ImageFormats;
    std::optional<Ostrel::Peekora::Core::ImageFormat> PdfFormat;
    // Pool thread; plain values only.
    std::function<ExportOutcome(const ExportRequest&)> RunExport;
    // The main window's open-file command, staying on this pane.
    std::function<void()> OpenJp2File;
    uintptr_t Owner = 0; // the main window's HWND, owner of the folder dialog
    std::function<std::string()> PicturesFolder;
    // The chosen folder's file-system path; none when cancelled.
    std::function<std::optional<std::string>(uintptr_t owner, const std::string& initialFolder)> PickFolder;
    std::function<void(const std::string& folder)> OpenFolder;
};

// The system's formats, PDF format, export worker, Pictures folder and shell commands (Windows).
ExportPageServices SystemExportServices();

class ExportImagePage : public Ostrel::Peekora::WinUI::Ui::Page, public IExportLineOwner {
  public:
    static constexpr auto& DefaultSizes = ExportJobs::DefaultSizes;
    static constexpr uint64_t BusyDelayMilliseconds = 400;
    static constexpr int SaveDelayMilliseconds = 300;
    static constexpr uint64_t WarningMilliseconds = 4000;
    static constexpr uint64_t InformationMilliseconds = 3000;
    static constexpr const char* DefaultPattern = "{name}_{size}";
    static constexpr const char* BrowseClientGuid = "c261f741-7212-4c9c-aa20-ef57a1da2265";

    // A list entry ordered by its line's size, so that the collection sorts by size.
    struct LineEntry {
        std::shared_ptr<ExportLineItem> Line;
        bool operator<(const LineEntry& other) const { return Line->CompareTo(other.Line.get()) < 0; }
        bool operator==(const LineEntry& other) const { return Line == other.Line; }
    };

    ExportImagePage(AppState& appState, ExportPageServices services);
    ~ExportImagePage() override;

    // Bound state.
    AppState& GetAppState() const noexcept { return appState_; }
    bool Overwrite() const;
    bool PreserveTransparency() const;
    // The lines as the list shows them; change them through this collection.
    Ostrel::Peekora::Core::Utilities::ObservableList<LineEntry> ExportLineCollection;
    const std::vector<Ostrel::Peekora::Core::ImageFormat>& ImageFormats() const noexcept
    {
        return services_.ImageFormats;
    }
    const std::string& ErrorText() const noexcept { return errorText_; }
    void SetErrorText(const std::string& text);
    bool HasError() const;
    std::string Title() const;
    const Ostrel::Peekora::Core::ImageFormat* PdfFormat() const;
    bool IsPdfMode() const noexcept { return pdf_; }
    bool IsExporting() const noexcept { return exporting_; }

    void OnNavigatedTo(const std::any& parameter) override;
    void OnLoaded();
    void OnUnloaded();
    void OnAppStateChanged(const std::string& propertyName);
    const Ostrel::Peekora::Core::ImageFormat* CurrentFormat() const;
    void Validate();
    void RefreshDocument();
    void UpdateTransparencyAvailability();
    void UpdateExportLines();
    void UpdateSampleName();
    void SerializeExportLines() override;

    void OnFolderPathChanged();
    void OnFileNamePatternChanged();
    void OnImageFormatSelectionChanged();
    void OnOverwriteToggled();
    void OnPreserveTransparencyToggled();
    void OnExportLinesCollectionChanged();
    void OnAddExportLineButtonClick();
    void OnRemoveExportLineButtonClick(Ostrel::Peekora::WinUI::Ui::Element& sender);
    void OnClearExportLinesButtonClick();
    void OnBrowseFolderButtonClick();
    void OnOpenFolderButtonClick();
    void OnOpenJp2FileClick();
    void OnExport();

    // Validates, collects the jobs on this thread and runs them on the pool. Completes at once
    // when there is nothing to do or an export is already running.
    std::shared_ptr<ExportTask> ExportAsync();
    void ReportOutcome(const ExportOutcome& outcome);

    // The number box's value as a size: fractions dropped, negative and NaN 0, 2^32 and above
    // 4294967295.
    static uint32_t ToSize(double value) noexcept;

    // IExportLineOwner: what the lines read of the form.
    std::optional<std::string> FolderText() const override;
    std::optional<std::string> PatternText() const override;
    const std::vector<ExportLineItem*>& ExportLines() const override { return lines_; }
    std::optional<std::pair<std::string, std::string>> CurrentFormatNames() const override;
    double ActualWidth() const override;
    std::optional<std::string> DocumentParsingName() const override;

    // Named controls.
    Ostrel::Peekora::WinUI::Ui::TextBox& FolderBox() const noexcept { return *folder_; }
    Ostrel::Peekora::WinUI::Ui::TextBox& PatternBox() const noexcept { return *pattern_; }
    Ostrel::Peekora::WinUI::Ui::TextBlock& SampleText() const noexcept { return *sample_; }
    Ostrel::Peekora::WinUI::Ui::ComboBox& FormatBox() const noexcept { return *format_; }
    Ostrel::Peekora::WinUI::Ui::Panel& FormatRow() const noexcept { return *formatRow_; }
    Ostrel::Peekora::WinUI::Ui::ToggleSwitch& TransparencySwitch() const noexcept { return *transparency_; }
    Ostrel::Peekora::WinUI::Ui::ToggleSwitch& OverwriteSwitch() const noexcept { return *overwrite_; }
    Ostrel::Peekora::WinUI::Ui::RowList& LinesList() const noexcept { return *list_; }
    Ostrel::Peekora::WinUI::Ui::ProgressRing& BusyIndicator() const noexcept { return *busy_; }
    Ostrel::Peekora::WinUI::Ui::Panel& ErrorArea() const noexcept { return *errorArea_; }
    Ostrel::Peekora::WinUI::Ui::Button& ExportButton() const noexcept { return *export_; }
    Ostrel::Peekora::WinUI::Controls::ToastHost& Toasts() const noexcept { return *toasts_; }
    Ostrel::Peekora::WinUI::Controls::PageHeader& Header() const noexcept { return *header_; }

  private:
    void Build();
    void RebuildRows();
    void UpdateRow(const ExportLineItem& line);
    void LoadForm();
    void Save();
    void StoreSwitch(const Ostrel::Peekora::WinUI::Ui::ToggleSwitch& toggle, const char* name);
    void ShowWarning(const std::string& message);
    void ReportFailure(std::exception_ptr failure);
    void FinishExport(const std::shared_ptr<ExportTask>& task, const std::optional<ExportOutcome>& outcome,
                      std::exception_ptr failure);
    std::shared_ptr<ExportLineItem> NewLine(uint32_t size);
    std::optional<std::string> DocumentName() const;

    AppState& appState_;
    ExportPageServices services_;
    std::vector<ExportLineItem*> lines_; // the collection's lines, in its order
    std::string errorText_;
    bool pdf_ = false;
    bool loadedOnce_ = false;
    bool filling_ = false;
    bool exporting_ = false;
    std::optional<Ostrel::Peekora::Core::PropertyChangedEvent::Token> appStateToken_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::DispatcherTimer> busyTimer_;

    std::shared_ptr<Ostrel::Peekora::WinUI::Controls::PageHeader> header_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::Panel> noDocument_, document_, formatRow_, errorArea_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::ComboBox> format_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::TextBox> folder_, pattern_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::TextBlock> sample_, error_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::ToggleSwitch> transparency_, overwrite_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::RowList> list_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::ProgressRing> busy_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::Button> export_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Controls::ToastHost> toasts_;
};

} // namespace Quarnel
