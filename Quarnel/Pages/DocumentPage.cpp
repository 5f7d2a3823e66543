/*
 * Links the document page to AppState: the user's choices are written to the state, and its change
 * notifications refresh the title, zoom list, fit buttons and metadata rows. OnLoaded subscribes
 * and brings the page up to date; OnUnloaded, which the destructor runs too, unsubscribes.
 * Metadata is read on the work pool and comes back through the dispatcher, where a liveness token
 * and a generation number decide whether it still applies.
 */
#include "Quarnel/Pages/DocumentPage.h"

#include <cmath>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/IOUtilities.h"
#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.Core/Utilities/CollectionExtensions.h"
#include "Quarnel/Pages/AppState.h"

namespace Quarnel {
namespace {
using Ostrel::Peekora::Core::Localization;
namespace Collections = Ostrel::Peekora::Core::Utilities::CollectionExtensions;

// In rising order, which UpdateZoomList relies on to find where another zoom belongs.
constexpr double ZoomPresets[] = {0.1, 0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 4, 8, 16, 24, 32, 64};

std::optional<ZoomItem> FirstNear(const Ostrel::Peekora::Core::Utilities::ObservableList<ZoomItem>& zooms, double z)
{
    for (const auto& item : zooms)
        if (std::abs(item.Scale() - z) < ZoomItem::Tolerance)
            return item;
    return std::nullopt;
}
} // namespace

DocumentPage::DocumentPage(AppState& appState, std::shared_ptr<Ostrel::Peekora::WinUI::Ui::Dispatcher> dispatcher,
                           std::shared_ptr<IWorkPool> pool, Hooks hooks)
    : appState_(appState), dispatcher_(std::move(dispatcher)), pool_(std::move(pool)), hooks_(std::move(hooks)),
      alive_(std::make_shared<bool>(true))
{
    for (double scale : ZoomPresets)
        Zooms.push_back(ZoomItem(scale));
    SelectedZoom = FirstNear(Zooms, 1);
    Title = Localization::GetString("Jp2Image");
}

DocumentPage::~DocumentPage()
{
    OnUnloaded();
}

std::string DocumentPage::ParsingName() const
{
    return appState_.DocumentParsingName().value_or(std::string());
}

void DocumentPage::OnLoaded()
{
    // The token test keeps a repeated load from subscribing twice. The handler captures this, so
    // it must be removed before the page goes away.
    if (!token_)
        token_ = appState_.PropertyChanged().Add(
            [this](Ostrel::Peekora::Core::INotifyPropertyChanged*, const std::string& name) { OnAppStateChanged(name); });
    // Changes made while the page was not subscribed went unseen, so the current zoom is fetched
    // as if it had just changed.
    OnAppStateChanged("DocumentZoom");
    SyncFitButtons();
    LoadMetadata();
}

void DocumentPage::OnUnloaded()
{
    if (token_) {
        appState_.PropertyChanged().Remove(*token_);
        token_.reset();
    }
}

void DocumentPage::OnSizeChanged()
{
    Title = GetDocumentTitle();
}

std::string DocumentPage::GetDocumentTitle() const
{
    const auto& name = appState_.DocumentParsingName();
    if (!name)
        return Localization::GetString("Jp2Image");
    double width = hooks_.ActualWidth ? hooks_.ActualWidth() : 0;
    // Allows one character per 16 units of width: 800 gives 50. The cap keeps the conversion to
    // int in range, and an unknown, infinite or NaN width gives 0.
    int limit = width > 0 && std::isfinite(width) ? static_cast<int>(std::min(std::floor(width * 0.0625), 32767.0)) : 0;
    // The compaction refuses a limit below 1 (a page not laid out yet): the path stands whole.
    if (limit < 1)
        return *name;
    return Ostrel::Peekora::Core::IOUtilities::PathCompact(std::filesystem::u8path(*name), limit).value_or(*name);
}

void DocumentPage::OnOpenJp2FileClick()
{
    if (hooks_.HasMainWindow && hooks_.HasMainWindow() && hooks_.OpenFile)
        hooks_.OpenFile();
    Title = GetDocumentTitle();
}

void DocumentPage::OnCloseClick()
{
    if (hooks_.HasMainWindow && hooks_.HasMainWindow())
        appState_.SetDocumentParsingName(std::nullopt);
    Title = Localization::GetString("Jp2Image");
}

void DocumentPage::OnCopyFullPathClick()
{
    const auto& name = appState_.DocumentParsingName();
    if (!name || name->empty())
        return;
    if (hooks_.CopyText)
        hooks_.CopyText(*name);
    if (hooks_.ShowInfo)
        hooks_.ShowInfo(Localization::GetString("CopiedToClipboard"));
}

// Makes sure the current zoom can be selected and removes choices above the maximum. It edits a
// copy and applies the result to the bound list at the end.
void DocumentPage::UpdateZoomList()
{
    double z = appState_.DocumentZoom();
    std::vector<ZoomItem> kept = Zooms.Items();
    for (size_t i = 0; i < kept.size(); ++i) {
        if (std::abs(z - kept[i].Scale()) < ZoomItem::Tolerance)
            break;
        // The new zoom goes before the first larger one, so 3 lands between 2 and 4.
        if (kept[i].Scale() > z) {
            kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(i), ZoomItem(z));
            break;
        }
    }
    double m = appState_.DocumentMaxZoom();
    // Negated so that a NaN scale is removed too; a plain "greater than" would keep it.
    std::erase_if(kept, [m](const ZoomItem& item) { return !(item.Scale() <= m); });
    Collections::UpdateWith(&Zooms, &kept);
    Collections::Sort(&Zooms, false);
}

void DocumentPage::SelectCurrentZoom()
{
    SelectedZoom = FirstNear(Zooms, appState_.DocumentZoom());
}

void DocumentPage::OnZoomChanged(const ZoomValue& selected)
{
    // Rebuilding the list can move the selection, and that must not be taken for a user's choice.
    if (suppress_)
        return;
    double scale = 0;
    if (!ZoomItem::TryParse(selected, scale))
        return;
    // Choosing the zoom already shown changes nothing, so an active fit stays on.
    if (std::abs(scale - appState_.DocumentZoom()) < ZoomItem::Tolerance)
        return;
    // A zoom picked by hand ends the current fit. The stored preference is untouched, so the next
    // document opens with it again.
    if (appState_.DocumentScaleBy() != ScaleBy::None)
        appState_.SetDocumentScaleBy(ScaleBy::None);
    appState_.SetDocumentZoom(scale);
    UpdateZoomList();
    SelectCurrentZoom();
}

void DocumentPage::OnFitModeClick(FitToggle sender, bool nowChecked)
{
    ScaleBy mode = ScaleBy::None;
    if (nowChecked)
        mode = sender == FitToggle::LongestSide ? ScaleBy::LongestSide
               : sender == FitToggle::Width     ? ScaleBy::Width
                                                : ScaleBy::Height;
    // A click sets both the preference for later documents and the fit of this one; unchecking
    // sets both to None.
    appState_.SetPreferredFitMode(mode);
    appState_.SetDocumentScaleBy(mode);
    // Called directly because an unchanged fit raises no notification, and the buttons must still
    // match the state.
    SyncFitButtons();
}

void DocumentPage::SyncFitButtons()
{
    // SmallestSide has no button here, so it leaves all three unchecked, as None does.
    ScaleBy s = appState_.DocumentScaleBy();
    FitLongestSideChecked = s == ScaleBy::LongestSide;
    FitWidthChecked = s == ScaleBy::Width;
    FitHeightChecked = s == ScaleBy::Height;
}

void DocumentPage::OnAppStateChanged(const std::string& name)
{
    try {
        if (name == "DocumentParsingName") {
            Title = GetDocumentTitle();
            LoadMetadata();
        } else if (name == "DocumentScaleBy") {
            SyncFitButtons();
        } else if (name == "DocumentZoom") {
            suppress_ = true;
            try {
                UpdateZoomList();
                SelectCurrentZoom();
            } catch (...) {
                // Cleared on failure as well; a flag left set would make OnZoomChanged ignore all
                // later choices.
                suppress_ = false;
                throw;
            }
            suppress_ = false;
        }
    } catch (const std::exception& e) {
        // Failures are traced here so that they do not reach the code that set the property.
        Ostrel::Peekora::Core::Diagnostics::TraceError(
            "Cannot follow the app state: " + Ostrel::Diagnostics::ExceptionText(e), "OnAppStateChanged",
            "DocumentPage");
    }
}

void DocumentPage::LoadMetadata()
{
    while (!MetadataItems.empty())
        MetadataItems.RemoveAt(MetadataItems.size() - 1);
    MetadataButtonEnabled = false;
    // Bumped before the check: closing the document must outdate a read still running.
    int32_t g = ++metadataGeneration_;
    auto path = appState_.DocumentParsingName();
    if (!path || path->empty())
        return;
    std::weak_ptr<bool> alive = alive_;
    auto dispatcher = dispatcher_;
    std::string source = *path;
    // The worker uses only copied values, since the page may be destroyed while the read runs.
    pool_->Run([this, alive, dispatcher, source, g] {
        auto result = std::make_shared<MetadataReadResult>(ReadMetadataResult(source));
        dispatcher->TryEnqueue([this, alive, source, g, result] {
            // The token is tested first because the generation is a field of a page that may be
            // gone. If a second document opens during the first read, the counter has moved from 1
            // to 2 and the result carrying 1 is dropped.
            if (alive.expired() || g != metadataGeneration_)
                return;
            for (auto& row : ArrangeRows(*result, source))
                MetadataItems.push_back(std::move(row));
            MetadataButtonEnabled = !MetadataItems.empty();
        });
    });
}

} // namespace Quarnel
