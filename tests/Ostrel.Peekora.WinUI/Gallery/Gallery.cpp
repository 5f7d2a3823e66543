/*
 * Builds the gallery's navigation view and the pages behind it. Build registers a factory for each
 * page and opens the controls page at once; the others are made when their item is invoked.
 * Handlers on the controls and cards pages record what happened in the shared State, which the
 * tests read. The export page instead ties its views together through an ExportHost that reads the
 * output panel.
 */
#include "Gallery/Gallery.h"

#include "Ostrel.Diagnostics.WinUI/DiagnosticsCard.h"
#include "Ostrel.Peekora.WinUI/AppLanguage.h"
#include "Ostrel.Peekora.WinUI/Controls/LanguageCard.h"
#include "Ostrel.Peekora.WinUI/Controls/ExportLinesView.h"
#include "Ostrel.Peekora.WinUI/Controls/FrameSelectionBox.h"
#include "Ostrel.Peekora.WinUI/Controls/OutputPanel.h"
#include "Ostrel.Peekora.WinUI/Controls/PageHeader.h"
#include "Ostrel.Peekora.WinUI/Controls/PrintPreviewPanel.h"
#include "Ostrel.Peekora.WinUI/Controls/ProgressPanel.h"
#include "Ostrel.Peekora.WinUI/Controls/Toast.h"
#include "Ostrel.Peekora.WinUI/SharedResources.h"
#include "Ostrel.Peekora.WinUI/Ui/Application.h"
#include "Ostrel.Peekora.WinUI/Ui/ImageHost.h"

namespace Gallery {

using namespace Ostrel::Peekora::WinUI;
using namespace Ostrel::Peekora::WinUI::Ui;

namespace {
// Keeps the installed flag in memory and calls back before the method returns, so a caller must be
// ready for its callback to run inside its own call.
class FakeInstaller : public Controls::IShellInstaller {
  public:
    bool installed = false;
    bool IsInstalled() override { return installed; }
    bool IsUpdateAvailable() override { return false; }
    void InstallAsync(const std::optional<std::string>&, std::function<void(bool)> then) override
    {
        installed = true;
        then(true);
    }
    void UninstallAsync(std::function<void(bool)> then) override
    {
        installed = false;
        then(true);
    }
};

// Each handler holds its own share of the state, so the counters stay valid for as long as a
// control can raise an event.
std::shared_ptr<Page> ControlsPage(const std::shared_ptr<State>& state)
{
    auto page = std::make_shared<Page>("ControlsPage");
    auto header = page->AddNew<Controls::PageHeader>("ControlsHeader");
    header->SetTitle(std::string("Controls"));
    auto column = page->AddNew<Panel>("ControlsColumn", Orientation::Vertical, 6);
    auto row = column->AddNew<Panel>("ButtonsRow", Orientation::Horizontal, 8);
    row->AddNew<Button>("GalleryButton", "Button")->Click += [state](Element&) { ++state->Clicks; };
    row->AddNew<ToggleButton>("GalleryToggleButton", "Toggle")->Toggled += [state](Element&) { ++state->Toggles; };
    row->AddNew<HyperlinkButton>("GalleryHyperlink", "Hyperlink", "https://example.invalid/");
    // Throws on purpose, to show that a failing handler reaches the catch-all and the message loop
    // goes on.
    row->AddNew<Button>("GalleryFailingButton", "Fail")->Click += [](Element&) {
        throw std::runtime_error("The gallery's failing button failed.");
    };
    // Shares the Toggles counter with the toggle button above, so a test cannot tell the two apart
    // by the count.
    auto toggle = column->AddNew<ToggleSwitch>("GalleryToggleSwitch", "Switch");
    toggle->Toggled += [state](Element&) { ++state->Toggles; };
    auto text = column->AddNew<TextBox>("GalleryTextBox", "text");
    text->TextChanged += [state](Element&) { ++state->TextChanges; };
    column->AddNew<TextBlock>("GalleryTextBlock", "Read-only text");
    auto combo = column->AddNew<ComboBox>("GalleryComboBox");
    combo->SetItems({{"One", "1"}, {"Two", "2"}, {"Three", "3"}});
    combo->SelectionChanged += [state](Element&) { ++state->Selections; };
    auto editable = column->AddNew<ComboBox>("GalleryEditableComboBox", true);
    editable->SetItems({{"Alpha", "a"}, {"Beta", "b"}});
    auto number = column->AddNew<NumberBox>("GalleryNumberBox", 5, 0, 10);
    number->ValueChanged += [state](Element&) { ++state->NumberChanges; };
    column->AddNew<ProgressRing>("GalleryProgressRing")->SetIsActive(true);
    auto bar = column->AddNew<ProgressBar>("GalleryProgressBar");
    bar->SetValue(40);
    column->AddNew<ScrollBar>("GalleryScrollBar");
    auto expander = column->AddNew<Expander>("GalleryExpander", "Expander");
    expander->AddNew<TextBlock>("GalleryExpanderText", "Inside the expander");
    auto list = column->AddNew<RowList>("GalleryRowList");
    // Too low for the twelve rows below, so the last ones start out hidden and have to be scrolled
    // to.
    list->SetViewportHeight(120);
    for (int i = 0; i < 12; ++i)
        list->AddNew<Button>("GalleryRow" + std::to_string(i), "Row " + std::to_string(i));
    auto toasts = page->AddNew<Controls::ToastHost>("GalleryToastHost");
    // A plain pointer without ownership: the page owns the toast host, and the Unloaded handler
    // below clears the pointer.
    state->Toasts = toasts.get();
    // A failure that reached the catch-all is told by a toast, as in the app.
    Application::SetFailureNotice([state](const std::string& message) {
        if (state->Toasts)
            state->Toasts->ShowWarningAsync(message, "Warning", 4000);
    });
    // The failure notice stays installed after the page has gone. With the pointer cleared it
    // drops the message instead of using a dead toast host.
    page->Unloaded += [state] { state->Toasts = nullptr; };
    return page;
}

// Serves both the "cards" and the "settings" tags. The settings hooks are process-wide and are set
// before the cards are added, so a card that reads them while being built already gets this
// state's values.
std::shared_ptr<Page> CardsPage(const std::shared_ptr<State>& state)
{
    auto page = std::make_shared<Page>("CardsPage");
    auto column = page->AddNew<ScrollViewer>("CardsColumn");
    // No override is stored as an empty string, and a missing or empty entry reads back as no
    // value, so clearing the override survives the round trip.
    AppLanguage::SetOverrideGetter([state]() -> std::optional<std::string> {
        auto it = state->Settings.find("LanguageOverride");
        return it == state->Settings.end() || it->second.empty() ? std::nullopt : std::optional<std::string>(it->second);
    });
    AppLanguage::SetOverrideSetter([state](const std::optional<std::string>& v) { state->Settings["LanguageOverride"] = v.value_or(""); });
    // The lookup adds an empty entry on the first read, which compares unequal to "True" and so
    // means not hidden.
    Controls::SisterProductsPanel::SetIsHiddenGetter([state] { return state->Settings["HideSisterProducts"] == "True"; });
    Controls::SisterProductsPanel::SetIsHiddenSetter([state](bool v) { state->Settings["HideSisterProducts"] = v ? "True" : "False"; });
    column->AddNew<Controls::LanguageCard>();
    auto reset = column->AddNew<Controls::ResetSettingsCard>();
    // Confirming a reset is counted; the stored settings stay as they were.
    reset->ResetConfirmed += [state](Controls::ResetSettingsCard&) { ++state->Resets; };
    // A new installer for each page built, so its installed flag starts at false again after
    // navigating back.
    column->AddNew<Controls::ShellIntegrationCard>(std::make_shared<FakeInstaller>());
    column->AddNew<Controls::SisterProductsCard>();
    column->AddNew<Ostrel::Diagnostics::WinUI::DiagnosticsCard>();
    column->AddNew<Controls::SharedCard>();
    return page;
}
// The export views over a host that takes its folder and template from the output panel.
class ExportHost : public Pages::IExportLineHost {
  public:
    std::vector<std::shared_ptr<Pages::ExportLineItem>>& Lines() override { return lines; }
    std::optional<std::string> DocumentPath() const override { return std::string("C:\\pictures\\harbour.jp2"); }
    // Once the panel is gone the answer is an empty string, not a missing value.
    std::optional<std::string> OutputFolder() const override { return output ? output->Folder() : std::string(); }
    std::optional<std::string> FileNameTemplate() const override
    {
        return output ? output->FileNameTemplate() : std::string();
    }
    std::optional<std::string> FormatName() const override { return std::string("PNG"); }
    std::optional<std::string> FormatExtension() const override { return std::string(".png"); }
    bool KeepsTransparency() const override { return true; }
    const Ostrel::Peekora::Core::Utilities::ImageProperties* Properties() const override { return nullptr; }
    std::optional<std::string> GetToken(std::string_view) const override { return std::nullopt; }
    std::optional<std::string> IndexText() const override { return std::nullopt; }
    uint32_t MaximumSize() const override { return 8192; }
    double PathWidth() const override { return 400; }
    // Folder and template belong to the panel, so the lines cannot notice a change there by
    // themselves and are refreshed from here.
    void OnLinesChanged() override
    {
        for (const auto& line : lines)
            line->Refresh();
    }
    std::vector<std::shared_ptr<Pages::ExportLineItem>> lines;
    // Not owned. ExportPage sets it and clears it when the page unloads.
    Controls::OutputPanel* output = nullptr;
};

// Two pages with a frame each.
class GalleryDocument : public Printing::BasePrintDocument {
  public:
    int GetPageCount(const Printing::PrintPageLayout&) override { return 2; }
    std::shared_ptr<Printing::PageBitmap> RenderPage(int page, const Printing::PrintPageLayout& layout, float scale) override
    {
        auto bitmap = std::make_shared<Printing::PageBitmap>();
        std::tie(bitmap->Width, bitmap->Height) = Printing::PagePixelSize(layout, scale);
        // Four bytes for a pixel, all 255, give opaque white. Widening to size_t first keeps the
        // product from overflowing 32 bits on large pages.
        bitmap->Pixels.assign(size_t{bitmap->Width} * bitmap->Height * 4, 255);
        // The unprintable left edge in pixels, used on all four sides.
        const uint32_t margin = static_cast<uint32_t>(layout.ImageableX * scale);
        // The bounds add the margin rather than subtract it from the unsigned size, which would
        // wrap if the margin were the larger. With a width of 100 and a margin of 10, x runs from
        // 10 to 89, and 89 + 10 + 1 = 100 marks the right side of the frame. The fourth byte is
        // left at 255, and the frame is black on page 0 and grey on page 1.
        for (uint32_t y = margin; y + margin < bitmap->Height; ++y)
            for (uint32_t x = margin; x + margin < bitmap->Width; ++x)
                if (y == margin || x == margin || y + margin + 1 == bitmap->Height || x + margin + 1 == bitmap->Width)
                    for (int c = 0; c < 3; ++c)
                        bitmap->Pixels[(size_t{y} * bitmap->Width + x) * 4 + c] = page == 0 ? 0 : 128;
        return bitmap;
    }
};

std::shared_ptr<Page> ExportPage()
{
    auto page = std::make_shared<Page>("ExportPage");
    auto column = page->AddNew<ScrollViewer>("ExportColumn");
    // The lines view gets a plain pointer to this host. What keeps it alive are the copies held by
    // the Changed and Unloaded handlers below.
    auto host = std::make_shared<ExportHost>();
    auto output = column->AddNew<Controls::OutputPanel>();
    host->output = output.get();
    auto lines = column->AddNew<Controls::ExportLinesView>();
    lines->SetHost(host.get());
    // Typing a folder or template in the panel thus updates the paths shown in the lines view.
    output->Changed += [host](Controls::OutputPanel&) { host->OnLinesChanged(); };
    auto frames = column->AddNew<Controls::FrameSelectionBox>();
    frames->SetEmptySummary("All frames");
    // 250 frames at 25 a second last 10 seconds, which is the length the summary shows.
    frames->SetFrameCount(250);
    frames->SetFrameRate(25.0);
    auto progress = column->AddNew<Controls::ProgressPanel>();
    progress->Start(std::make_shared<Ostrel::Threading::CancellationSource>());
    auto preview = column->AddNew<Controls::PrintPreviewPanel>();
    preview->SetFixedHeight(420);
    preview->SetLayout(Printing::PrintPageLayout::ForCurrentRegion());
    preview->CreateDocument = [] { return std::make_shared<GalleryDocument>(); };
    // The host can outlive the panel, so its pointer to it is cut here.
    page->Unloaded += [host] { host->output = nullptr; };
    return page;
}

std::shared_ptr<Page> ImagePage()
{
    auto page = std::make_shared<Page>("ImagePage");
    page->AddNew<TextBlock>("ImageCaption", "Image host");
    auto host = page->AddNew<ImageHost>("GalleryImageHost");
    host->SetFixedHeight(300);
    return page;
}
} // namespace

// The shared resources and the language list are set up first, since the pages are built from here
// on.
std::shared_ptr<NavigationView> Build(const std::shared_ptr<State>& state)
{
    SharedResources::Install();
    AppLanguage::SetLanguages({"en-US", "de", "fr", "es", "it", "nl", "pt-BR", "ja", "zh-Hans"});
    auto view = std::make_shared<NavigationView>("GalleryNavigation");
    view->AddItem("controls", "Controls");
    view->AddItem("cards", "Cards");
    view->AddItem("image", "Image");
    view->AddItem("export", "Export");
    view->SetSettingsItem("Settings");
    // The frame belongs to the view, and so does the handler that captures it by reference below,
    // so the reference needs no further care as long as the handler stays there.
    Frame& frame = view->ContentFrame();
    frame.RegisterPage("controls", [state] { return ControlsPage(state); }, true);
    frame.RegisterPage("cards", [state] { return CardsPage(state); });
    frame.RegisterPage("image", [] { return ImagePage(); });
    frame.RegisterPage("export", [] { return ExportPage(); });
    frame.RegisterPage("settings", [state] { return CardsPage(state); });
    view->ItemInvoked += [&frame](const std::string& tag) { frame.Navigate(tag); };
    // Builds the controls page right away. The toast pointer in the state is therefore set when
    // Build returns, and callers rely on that.
    frame.Navigate("controls");
    view->SetSelectedTag("controls");
    return view;
}

} // namespace Gallery
