#pragma once
// The document page's logic: zoom box, fit toggles, title, document commands and the metadata
// panel's rows. The window that shows it binds to these members; UI thread only, except the
// metadata reads, which run on the pool.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Ostrel.Peekora.Core/NotifyPropertyChanged.h"
#include "Ostrel.Peekora.Core/Utilities/ObservableList.h"
#include "Quarnel/Controls/ViewerServices.h"
#include "Quarnel/Pages/ZoomItem.h"
#include "Quarnel/Utilities/IccProfileReader.h"
#include "Tarvo/Jp2Metadata.h"

namespace Quarnel {

class AppState;

struct DocumentMetadataItem {
    std::string Label;
    std::string Value;
    bool IsHeader = false;

    bool HeaderVisible() const noexcept { return IsHeader; }
    bool RowVisible() const noexcept { return !IsHeader; }
    bool operator==(const DocumentMetadataItem&) const = default;
};

class DocumentPage {
  public:
    enum class MetaSection : int32_t { File = 0, Image = 1, Color = 2, Metadata = 3, Status = 4 };
    enum class FitToggle { LongestSide, Width, Height };
    using Row = std::pair<MetaSection, DocumentMetadataItem>;

    struct MetadataReadResult {
        std::optional<Tarvo::Jp2Metadata> Meta;
        std::optional<std::string> Error;
        int64_t FileSize = -1;
        // The embedded profile read on the worker: its bytes are as untrusted as the file.
        std::optional<IccProfileInfo> Icc;
        std::optional<std::string> IccError;
    };

    // What the page needs of the window around it.
    struct Hooks {
        std::function<bool()> HasMainWindow;
        std::function<void()> OpenFile;                     // asks for a file and opens it
        std::function<void(const std::string&)> CopyText;   // to the clipboard
        std::function<void(const std::string&)> ShowInfo;   // an information toast
        std::function<double()> ActualWidth;                // DIPs
    };

    DocumentPage(AppState& appState, std::shared_ptr<Ostrel::Peekora::WinUI::Ui::Dispatcher> dispatcher,
                 std::shared_ptr<IWorkPool> pool, Hooks hooks);
    ~DocumentPage();

    // Bound members.
    Ostrel::Peekora::Core::Utilities::ObservableList<DocumentMetadataItem> MetadataItems;
    Ostrel::Peekora::Core::Utilities::ObservableList<ZoomItem> Zooms;
    std::optional<ZoomItem> SelectedZoom;
    std::string Title;
    bool FitLongestSideChecked = false;
    bool FitWidthChecked = false;
    bool FitHeightChecked = false;
    bool MetadataButtonEnabled = false;
    std::string ParsingName() const;

    void OnLoaded();
    void OnUnloaded();
    void OnSizeChanged();
    std::string GetDocumentTitle() const;
    void OnOpenJp2FileClick();
    void OnCloseClick();
    void OnCopyFullPathClick();
    void UpdateZoomList();
    // The zoom box's selection changed to this value.
    void OnZoomChanged(const ZoomValue& selected);
    // A fit toggle was clicked; nowChecked is its state after the click.
    void OnFitModeClick(FitToggle sender, bool nowChecked);
    void SyncFitButtons();
    void OnAppStateChanged(const std::string& propertyName);

    // Metadata panel.
    void LoadMetadata();
    static MetadataReadResult ReadMetadataResult(const std::string& path);
    static Tarvo::Jp2Metadata ReadMetadata(const std::string& path);
    static std::optional<std::string> DecodeProbeError(const std::string& path);
    static std::string StrictOpenError(const std::string& path);
    static std::vector<Row> BuildMetadataItems(const std::string& path, const Tarvo::Jp2Metadata& meta,
                                               int64_t fileSize, const std::optional<IccProfileInfo>& icc);
    static std::vector<Row> BuildErrorItems(const std::string& path, const std::optional<std::string>& error,
                                            int64_t fileSize);
    static std::vector<DocumentMetadataItem> BuildIccProfileItems(size_t byteCount,
                                                                  const std::optional<IccProfileInfo>& icc);
    // The rows of a read in panel order: sections in order, each with its header, rows sorted
    // stably by label ignoring case.
    static std::vector<DocumentMetadataItem> ArrangeRows(const MetadataReadResult& result, const std::string& path);
    static std::string SectionName(MetaSection section);
    static std::optional<std::string> FormatBitDepth(const Tarvo::Jp2Metadata& meta);
    static std::optional<std::string> FormatColorSpace(int32_t code);
    static std::string IccClassName(const std::optional<std::string>& signature);
    static std::string IccIntentName(uint32_t intent);
    // The message of a failure; its HRESULT as "0x%08X" when the message is blank.
    static std::string FailureMessage(const std::exception& failure);

  private:
    void SelectCurrentZoom();

    AppState& appState_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::Dispatcher> dispatcher_;
    std::shared_ptr<IWorkPool> pool_;
    Hooks hooks_;
    std::shared_ptr<bool> alive_;
    std::optional<Ostrel::Peekora::Core::PropertyChangedEvent::Token> token_;
    bool suppress_ = false;
    int32_t metadataGeneration_ = 0;
};

} // namespace Quarnel
