/*
 * Builds the app's window and its element tree, then keeps the app state, the page frame and the
 * picture viewer in step while it runs. To open a file, its path is checked, stored in the app
 * state and handed to the viewer by the state's change event. Pane choices go through the pane
 * controller to the frame, whose navigated event comes back here to update the selection, the
 * viewer's visibility and the title band. The viewer can be missing when its creation failed, so
 * code that uses it checks for null first. Event handlers run inside a guard that logs exceptions
 * and shows them as toasts.
 */
#include "Quarnel/MainWindow.h"

#include <windows.h>

#include <shobjidl.h>
#include <wrl/client.h>

#include <algorithm>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/History.h"
#include "Ostrel.Peekora.Core/HistoryEntry.h"
#include "Ostrel.Peekora.Core/IOUtilities.h"
#include "Ostrel.Peekora.Core/JsonBasedSettings.h"
#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.Core/PreviewRefreshSignal.h"
#include "Ostrel.Peekora.WinUI/Controls/Toast.h"
#include "Ostrel.Peekora.WinUI/Pages/RecentFilesPage.h"
#include "Ostrel.Peekora.WinUI/Ui/Application.h"
#include "Ostrel.Peekora.WinUI/Ui/Dialogs.h"
#include "Ostrel.Peekora.WinUI/Ui/ImageHost.h"
#include "Ostrel.Peekora.WinUI/Ui/Navigation.h"
#include "Ostrel.Peekora.WinUI/Ui/ShellServices.h"
#include "Ostrel.Peekora.WinUI/Ui/Window.h"
#include "Ostrel.Peekora.WinUI/Utilities/ThemeExtensions.h"
#include "Ostrel.Peekora.WinUI/Utilities/WindowUtilities.h"
#include "Quarnel/Controls/D2DViewerDrawing.h"
#include "Quarnel/Controls/Jp2Image.h"
#include "Quarnel/Controls/Jp2RegionDecoder.h"
#include "Quarnel/Controls/WindowImageHost.h"
#include "Quarnel/Pages/AppState.h"
#include "Quarnel/Pages/DocumentPageView.h"
#include "Quarnel/Pages/ExportImagePage.h"
#include "Quarnel/Pages/HomePage.h"
#include "Quarnel/Pages/ProductSettings.h"
#include "Quarnel/Pages/SettingsPage.h"
#include "Quarnel/Pages/WindowRules.h"
#include "Quarnel/Utilities/BatchRunner.h"
#include "Quarnel/Utilities/BatchWait.h"
#include "Tarvo.Shell/Settings.h"
#include "Tarvo/Jp2ImageDecoder.h"

namespace Quarnel {

namespace Ui = Ostrel::Peekora::WinUI::Ui;
using Microsoft::WRL::ComPtr;
using Ostrel::Diagnostics::ExceptionText;
using Ostrel::Peekora::Core::Diagnostics;
using Ostrel::Peekora::Core::Localization;

namespace {

constexpr char SourceFile[] = "MainWindow";
// Identifies this dialog to Windows, which remembers its last folder and size under this id, apart
// from the process's other file dialogs.
constexpr GUID OpenDialogClient = {0x699e7c44, 0x1fb4, 0x46d4, {0x8e, 0x6f, 0x31, 0x19, 0x16, 0x66, 0x91, 0x3c}};
// The last flag also lets the user choose shell items that are not plain files. AskForFile
// therefore reads a parsing name, and OpenJp2File still checks that the result exists on disk.
constexpr FILEOPENDIALOGOPTIONS OpenDialogOptions = FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST | FOS_ALLNONSTORAGEITEMS;

// Goes through a filesystem path only to turn UTF-8 into UTF-16; the dialog's filter labels, which
// are not paths, are converted this way too.
std::wstring Wide(const std::string& text)
{
    return Ostrel::Peekora::Core::PathFromUtf8(text).wstring();
}

// The title band on top, the navigation view below it, the viewer over the frame's area and the
// toasts, which take no room of their own, over everything.
class MainLayout : public Ui::Element {
  public:
    static constexpr double BandHeight = 36;

    MainLayout() : Element(Ui::ElementKind::Panel, "RootGrid") {}
    // These four pointers do not own their elements. ArrangeChildren uses them unchecked, so
    // BuildContent must fill them in before the tree is given to the window and laid out.
    Ui::Element* Band = nullptr;
    Ui::NavigationView* Nav = nullptr;
    Ui::Element* Image = nullptr;
    Ui::Element* Toasts = nullptr;

  protected:
    void ArrangeChildren() override
    {
        const Ui::Rect& b = Bounds();
        Band->Arrange({b.X, b.Y, b.Width, BandHeight});
        // The clamp keeps the height from going negative: 600 leaves 564 for the navigation view,
        // while 20 gives 0 instead of -16.
        Nav->Arrange({b.X, b.Y + BandHeight, b.Width, std::max(0.0, b.Height - BandHeight)});
        // The picture's child window ignores the element's visibility: off the images pane it
        // takes no room.
        auto* document = dynamic_cast<DocumentPageView*>(Nav->ContentFrame().CurrentPage());
        Image->Arrange(document ? document->ViewerBounds() : Ui::Rect{b.X, b.Y, 0, 0});
        Toasts->Arrange({b.X, b.Y + b.Height, b.Width, 0});
    }
};

} // namespace

// The order of the steps matters: the window must exist before the dialogs get their owner, and
// BuildContent must create the navigation view before RegisterPages can reach its frame. The
// window's event handlers are attached after the first layout and placement, which is why the pane
// length is also set directly here.
MainWindow::MainWindow(const StartArguments& start) : clock_(Ui::IUiClock::System())
{
    Ui::WindowOptions options;
    options.Title = AppState::Current().Title();
    options.Width = WindowRules::DefaultWidth;
    options.Height = WindowRules::DefaultHeight;
    options.MinWidth = PaneNavigator::MinWidth;
    options.MinHeight = PaneNavigator::MinHeight;
    // Shown by the first activation that is not headless.
    options.Visible = false;
    options.IconResource = 32512;
    window_ = std::make_unique<Ui::Window>(options);
    // The pages' confirmations and the system-information dialog open over this window.
    auto dialogs = std::make_shared<Ui::Win32DialogService>();
    dialogs->SetDefaultOwner(window_.get());
    Ui::Dialogs::SetService(dialogs);
    BuildContent();
    RegisterPages();
    window_->SetContent(root_);
    window_->UpdateLayout();
    SetOpenPaneLength();
    SetInitialPosition(start);
    CreateViewer();
    window_->Closing += [this](bool&) { OnClosing(); };
    window_->Closed += [this] { OnClosed(); };
    window_->FilesDropped += [this](const std::vector<std::string>& files) { OnDrop(files); };
    window_->SizeChanged += [this](Ui::Size) {
        Guard("OnChanged", [this] {
            SetOpenPaneLength();
            window_->SetMinSize(PaneNavigator::MinWidth, PaneNavigator::MinHeight);
        });
    };
    window_->DpiChanged += [this](uint32_t) { Guard("OnChanged", [this] { SetOpenPaneLength(); }); };
    // The handler captures this window, so the token is kept for the destructor to remove it;
    // otherwise a later state change would call into a destroyed object.
    stateToken_ = AppState::Current().PropertyChanged().Add(
        [this](Ostrel::Peekora::Core::INotifyPropertyChanged*, const std::string& name) { OnAppStateChanged(name); });
    Ostrel::Peekora::WinUI::Utilities::ThemeExtensions::ApplyTheme(window_.get());
    UpdateTitleBar();
}

MainWindow::~MainWindow()
{
    // An open dialog goes before the window that owns it.
    Ui::Dialogs::SetService(nullptr);
    // State changes are cut off first, then the host drops its pointer to the viewer, and only
    // then is the viewer destroyed. In another order either one could still reach a dead viewer.
    if (stateToken_)
        AppState::Current().PropertyChanged().Remove(*stateToken_);
    if (host_)
        host_->Attach(nullptr);
    image_.reset();
}

// The pane table's pages, one registration each.
void MainWindow::RegisterPages()
{
    // The factories and hooks below capture this window, so the pages they make must not call
    // their hooks after it is gone.
    Ui::Frame& frame = RootFrame();
    frame.RegisterPage(std::string(PageKinds::Home), [this] {
        return std::make_shared<HomePage>(
            HomePage::Hooks{[this] { OpenJp2File(std::nullopt, true); }, [this] { SelectSettings(); }});
    });
    frame.RegisterPage(
        std::string(PageKinds::Document),
        [this] {
            DocumentPage::Hooks hooks;
            hooks.HasMainWindow = [] { return true; };
            hooks.OpenFile = [this] { OpenJp2File(std::nullopt, true); };
            hooks.CopyText = [](const std::string& text) { Ui::ShellServices::SetClipboardText(text); };
            hooks.ShowInfo = [this](const std::string& message) {
                toasts_->ShowInfoAsync(message, "Information", 3000);
            };
            return std::make_shared<DocumentPageView>(AppState::Current(), Ui::Application::UiDispatcher(),
                                                      IWorkPool::Shared(), std::move(hooks));
        },
        true);
    // One cached page serves "export" and "exportpdf"; the parameter picks the mode.
    frame.RegisterPage(
        std::string(PageKinds::Export),
        [this] {
            ExportPageServices services = SystemExportServices();
            services.Dispatcher = Ui::Application::UiDispatcher();
            services.Pool = IWorkPool::Shared();
            services.Settings = std::make_shared<ProductSettings>();
            services.Owner = window_->Handle();
            // Passing false keeps the user on the export page after choosing a file; the home and
            // document pages pass true and move to the images pane.
            services.OpenJp2File = [this] { OpenJp2File(std::nullopt, false); };
            return std::make_shared<ExportImagePage>(AppState::Current(), std::move(services));
        },
        true);
    frame.RegisterPage(std::string(PageKinds::Recent),
                       [] { return std::make_shared<Ostrel::Peekora::WinUI::Pages::RecentFilesPage>(); });
    frame.RegisterPage(std::string(PageKinds::Settings), [this] {
        return std::make_shared<SettingsPage>(SettingsPage::DefaultServices(
            Ui::Application::UiDispatcher(), window_->Handle(), [this] { return window_.get(); }));
    });
}

// Creates the elements and wires their events, but navigates nowhere: the first page is chosen in
// Activate, once a start file has had its chance to open.
void MainWindow::BuildContent()
{
    auto root = std::make_shared<MainLayout>();
    auto band = root->AddNew<Ui::Panel>("TitleBar", Ui::Orientation::Horizontal, 8);
    back_ = band->AddNew<Ui::Button>("BackButton", Localization::GetString("Back"));
    back_->Click += [this](Ui::Element&) { Guard("OnTitleBarBackRequested", [this] { OnTitleBarBackRequested(); }); };
    toggle_ = band->AddNew<Ui::Button>("PaneToggleButton", Localization::GetString("TogglePane"));
    toggle_->Click +=
        [this](Ui::Element&) { Guard("OnTitleBarPaneToggleRequested", [this] { OnTitleBarPaneToggleRequested(); }); };
    title_ = band->AddNew<Ui::TextBlock>("AppTitle");
    nav_ = root->AddNew<Ui::NavigationView>("NavigationView");
    // Created right after the navigation view it refers to and before the handlers below, which
    // use it without a null check.
    panes_ = std::make_unique<PaneController>(*nav_);
    // The tags must match PaneNavigator's route table exactly, including case. An item whose tag
    // has no route would be shown but lead to no page.
    nav_->AddItem("home", Localization::GetString("NavHome"));
    nav_->AddItem("images", Localization::GetString("NavImages"));
    nav_->AddItem("export", Localization::GetString("NavExport"));
    nav_->AddItem("exportpdf", Localization::GetString("NavExportPdf"));
    nav_->AddItem("recent", Localization::GetString("NavRecent"));
    nav_->SetSettingsItem(Localization::GetString("NavSettings"));
    nav_->ItemInvoked += [this](const std::string& tag) {
        Guard("OnPaneSelectionChanged", [this, tag] { panes_->OnPaneSelectionChanged(tag); });
    };
    RootFrame().Navigated += [this](const std::string&) { Guard("OnFrameNavigated", [this] { OnFrameNavigated(); }); };
    imageHost_ = root->AddNew<Ui::ImageHost>("ImageHost");
    // Stays hidden until OnFrameNavigated finds the document page in the frame.
    imageHost_->SetIsVisible(false);
    toasts_ = root->AddNew<Ostrel::Peekora::WinUI::Controls::ToastHost>("ToastHost", Ui::Application::UiDispatcher());
    root->Band = band.get();
    root->Nav = nav_.get();
    root->Image = imageHost_.get();
    root->Toasts = toasts_.get();
    root_ = root;
}

Ui::Frame& MainWindow::RootFrame() const
{
    return nav_->ContentFrame();
}

// Without a graphics device the app still opens, exports and dumps "no image".
void MainWindow::CreateViewer()
{
    // A standard exception in any step drops both the viewer and its host, so the two are either
    // both set or both null afterwards.
    try {
        host_ = std::make_shared<WindowImageHost>(*window_, imageHost_);
        image_ = std::make_unique<Jp2Image>(ViewerServices{Ui::Application::UiDispatcher(), IWorkPool::Shared(),
                                                           std::make_shared<Jp2DecoderFactory>(),
                                                           std::make_shared<D2DPictureFactory>()},
                                            host_, AppState::Current());
        // The viewer shares ownership of the host, while the host gets a plain pointer back. That
        // pointer has to be cleared with Attach(nullptr) before the viewer is destroyed.
        host_->Attach(image_.get());
        image_->OnLoaded();
        // Passes the host's current size by hand, so the viewer has a starting size without
        // waiting for a size change.
        image_->OnImageSizeChanged(host_->ActualWidth(), host_->ActualHeight());
    } catch (const std::exception& e) {
        Diagnostics::TraceError("Cannot create the viewer: " + ExceptionText(e), "CreateViewer", SourceFile);
        image_.reset();
        host_.reset();
    }
}

template <class Body> void MainWindow::Guard(const char* member, Body&& body)
{
    // The body runs before Guard returns, so callers may capture their parameters by reference.
    // The member name is used only in the log.
    try {
        body();
    } catch (...) {
        const std::string text = ExceptionText(std::current_exception());
        Diagnostics::TraceError(std::string(member) + " failed: " + text, member, SourceFile);
        // A toast that fails is dropped: the error is already in the log, and a second exception
        // must not escape from the handler.
        try {
            ShowWarning(text);
        } catch (...) {
        }
    }
}

void MainWindow::ShowWarning(const std::string& message)
{
    if (toasts_)
        toasts_->ShowWarningAsync(message, "Warning", 4000);
}

void MainWindow::ShowNotice(const std::string& title, const std::string& message)
{
    if (toasts_)
        toasts_->Service().ShowAsync(title, message, Ostrel::Peekora::WinUI::Controls::ToastSeverity::Error, 10000);
}

// The saved placement unless "drp" or Shift+Control; else centred on the monitor under the pointer.
void MainWindow::SetInitialPosition(const StartArguments& start)
{
    HWND hwnd = reinterpret_cast<HWND>(window_->Handle());
    // GetAsyncKeyState sets the top bit of its signed 16-bit result while a key is down, so a
    // negative value means pressed.
    bool skip = start.ResetPlacement || ((GetAsyncKeyState(VK_SHIFT) < 0) && (GetAsyncKeyState(VK_CONTROL) < 0));
    // The saved placement is not touched when skip is set. When Restore returns false, the code
    // goes on to centre the window.
    if (!skip && Tarvo::Shell::Settings::Current().MainPosition().Restore(hwnd)) {
        // Restoring a maximized placement shows the window; a headless start keeps it hidden.
        if (start.Headless)
            ShowWindow(hwnd, SW_HIDE);
        return;
    }
    POINT cursor{};
    GetCursorPos(&cursor);
    MONITORINFO info{};
    // GetMonitorInfoW fails unless the caller fills in the structure's size first.
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &info))
        return;
    // The work area leaves out the taskbar, so centring in it rather than in the whole monitor
    // keeps the window clear of the bar.
    ScreenRect r =
        WindowRules::CenterInWorkArea({info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom});
    // The API takes a width and height, not edges: left 100 and right 1300 give 1200. No show flag
    // is passed, so a hidden window stays hidden.
    SetWindowPos(hwnd, nullptr, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::SetOpenPaneLength()
{
    // The lower limit of 1 prevents a division by zero below. At 144 DPI the pane's 300 physical
    // pixels become 300 * 96 / 144 = 200 DIPs.
    const uint32_t dpi = std::max<uint32_t>(window_->Dpi(), 1);
    // The layer lays out in DIPs; the pane is dpi*200/96 physical pixels.
    nav_->SetOpenPaneLength(PaneNavigator::OpenPaneLength(dpi) * 96.0 / dpi);
}

void MainWindow::OnRootGridLoaded()
{
    window_->SetMinSize(PaneNavigator::MinWidth, PaneNavigator::MinHeight);
    // Tests the state rather than the start arguments, so a start whose file could not be opened
    // also lands on home when no document is set.
    if (!AppState::Current().DocumentParsingName())
        SelectPane("home");
}

void MainWindow::Activate(const StartArguments& start)
{
    HWND hwnd = reinterpret_cast<HWND>(window_->Handle());
    if (!start.Headless) {
        // A restored maximized placement has already made the window visible. SW_SHOW keeps it
        // maximized, while SW_SHOWNORMAL would bring it back to normal size.
        ShowWindow(hwnd, IsWindowVisible(hwnd) ? SW_SHOW : SW_SHOWNORMAL);
        window_->UpdateLayout();
    }
    SetForegroundWindow(hwnd);
    BringWindowToTop(hwnd);
    if (start.File)
        OpenJp2File(*start.File, true);
    // The content counts as loaded once the first activation has opened its file: a start with a
    // file lands on the images pane, one without on home.
    if (!loaded_) {
        loaded_ = true;
        Guard("OnRootGridLoaded", [this] { OnRootGridLoaded(); });
    }
    // The script starts last, so it finds the start file opened and the first pane selected.
    if (start.Batch)
        Guard("Activate", [this, &start] { BatchRunner::RunAsync(this, *start.Batch); });
}

void MainWindow::SelectPane(const std::string& pane)
{
    panes_->SelectPane(pane);
}

void MainWindow::SelectSettings()
{
    panes_->SelectSettings();
}

const std::string& MainWindow::SelectedPane() const
{
    // This is a reference into the navigation view's state; copy it if the value must survive a
    // later selection.
    return panes_->SelectedTag();
}

void MainWindow::OnFrameNavigated()
{
    // Syncs the selected item with the page now shown, which may have been reached by the back
    // button rather than by a pane.
    panes_->OnFrameNavigated();
    imageHost_->SetIsVisible(RootFrame().CurrentKind() == PageKinds::Document);
    // Visibility alone is not enough: MainLayout sizes the picture's area from the current page,
    // so it has to run again after each page change.
    root_->InvalidateLayout();
    UpdateTitleBar();
}

void MainWindow::OnTitleBarBackRequested()
{
    if (RootFrame().CanGoBack())
        RootFrame().GoBack();
}

void MainWindow::OnTitleBarPaneToggleRequested()
{
    nav_->SetIsPaneOpen(!nav_->IsPaneOpen());
}

void MainWindow::UpdateTitleBar()
{
    const std::string title = AppState::Current().Title();
    title_->SetText(title);
    window_->SetTitle(title);
    // Depends on the frame's history, so this method must also run after navigations, not just
    // when the title changes.
    back_->SetIsVisible(RootFrame().CanGoBack());
}

void MainWindow::OnAppStateChanged(const std::string& name)
{
    Guard("OnAppStateChanged", [this, &name] {
        // This is the link between opening a file and showing it: OpenJp2File only sets the state,
        // and the new source reaches the viewer here.
        if (name == "DocumentParsingName" && image_)
            image_->SetSource(AppState::Current().DocumentParsingName());
        if (name == "Title" || name.empty())
            UpdateTitleBar();
    });
}

void MainWindow::OpenJp2File(const std::optional<std::string>& path, bool select)
{
    Guard("OpenJp2File", [this, &path, select] {
        std::optional<std::string> chosen = path;
        // A missing path and one of nothing but spaces both bring up the dialog. Cancelling it
        // ends the call with no message and no change.
        if (!chosen || Ostrel::Diagnostics::Text::Trim(*chosen).empty())
            chosen = AskForFile();
        if (!chosen)
            return;
        // A file that cannot be read is reported and leaves the open document as it was.
        try {
            auto file = Ostrel::Peekora::Core::PathFromUtf8(*chosen);
            if (!std::filesystem::exists(file))
                throw std::runtime_error("The file " + *chosen + " was not found.");
            // A trial open: the decoder is closed at once, and its only use is to throw for an
            // unreadable file before the state changes.
            Tarvo::Jp2ImageDecoder::Open(file)->Dispose();
        } catch (const std::exception& e) {
            Diagnostics::TraceError("Cannot open " + *chosen + ": " + ExceptionText(e), "OpenJp2File", SourceFile);
            ShowWarning(std::string("Cannot open ") + *chosen + ": " + e.what());
            return;
        }
        // Runs only after the trial open succeeded, so a failed file neither replaces the document
        // nor enters the history. The pane is selected last, when the new document is already set.
        AppState::Current().SetDocumentParsingName(*chosen);
        Ostrel::Peekora::Core::History::Current()->AddEntry(Ostrel::Peekora::Core::HistoryEntry(*chosen));
        if (select)
            SelectPane("images");
    });
}

std::optional<std::string> MainWindow::AskForFile()
{
    ComPtr<IFileOpenDialog> dialog;
    // Needs COM initialized on the calling thread. A failure here looks the same to the caller as
    // a cancelled dialog.
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog))))
        return std::nullopt;
    dialog->SetClientGuid(OpenDialogClient);
    dialog->SetOptions(OpenDialogOptions);
    dialog->SetDefaultExtension(L"jp2");
    const std::string pattern(ProgramRules::DialogPattern);
    // The filter structures hold bare pointers into these strings, so each string needs a named
    // variable that lives until SetFileTypes has returned.
    const std::wstring jp2Name = Wide(Localization::GetString("Jp2Files") + " (" + pattern + ")");
    const std::wstring jp2Pattern = Wide(pattern);
    const std::wstring allName = Wide(Localization::GetString("AllFiles") + " (*.*)");
    const COMDLG_FILTERSPEC types[] = {{jp2Name.c_str(), jp2Pattern.c_str()}, {allName.c_str(), L"*.*"}};
    dialog->SetFileTypes(2, types);
    // Show reports a cancel as a failure code, so this line covers both cancelling and real
    // errors.
    if (FAILED(dialog->Show(reinterpret_cast<HWND>(window_->Handle()))))
        return std::nullopt;
    ComPtr<IShellItem> item;
    if (FAILED(dialog->GetResult(&item)) || !item)
        return std::nullopt;
    PWSTR name = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_DESKTOPABSOLUTEPARSING, &name)) || !name)
        return std::nullopt;
    std::string chosen = Ostrel::Peekora::Core::PathToUtf8(std::filesystem::path(name));
    // The shell allocated the name and the caller must free it, which is done once the text has
    // been copied into a string.
    CoTaskMemFree(name);
    return chosen.empty() ? std::nullopt : std::optional(chosen);
}

// Only the first JPEG 2000 file of a drop opens.
void MainWindow::OnDrop(const std::vector<std::string>& files)
{
    Guard("OnDrop", [this, &files] {
        // A drop without a suitable file is ignored silently.
        if (auto file = ProgramRules::PickDroppedFile(files))
            OpenJp2File(*file, true);
    });
}

// The close is never cancelled.
void MainWindow::OnClosing()
{
    try {
        auto& settings = Tarvo::Shell::Settings::Current();
        using Position = Tarvo::Shell::Settings::WindowPosition;
        // Has to happen while closing, when the window handle still exists and its placement can
        // be read.
        auto position = Position::Get(reinterpret_cast<HWND>(window_->Handle()));
        std::optional<Position> saved = settings.MainPosition();
        // The next line dereferences the position, so ShouldStorePosition must return false when
        // there is none.
        if (WindowRules::ShouldStorePosition(position, saved))
            settings.SetMainPosition(*position);
        settings.Serialize(false, 0);
        // Timed writes (the history's among them) and the shell's refresh pulse after a save would
        // be lost when the process ends first.
        Ostrel::Peekora::Core::JsonBasedSettingsBase::FlushAll();
        Ostrel::Peekora::Core::PreviewRefreshSignal::FlushSignalAfterSave();
    } catch (const std::exception& e) {
        Diagnostics::TraceError("Cannot write the settings: " + ExceptionText(e), "OnClosing", SourceFile);
    }
}

void MainWindow::OnClosed()
{
    try {
        if (image_)
            image_->OnUnloaded();
        if (host_)
            host_->Attach(nullptr);
    } catch (const std::exception& e) {
        Diagnostics::TraceError("Cannot unload the viewer: " + ExceptionText(e), "OnClosed", SourceFile);
    }
    // Placed after the try block so that a standard exception from unloading the viewer does not
    // keep the app from quitting.
    Ui::Application::Quit(0);
}

Jp2Image* MainWindow::ShownImage() const
{
    // On the images pane this is still null when the viewer could not be created.
    return RootFrame().CurrentKind() == PageKinds::Document ? image_.get() : nullptr;
}

void MainWindow::Pump(uint64_t milliseconds, const std::function<bool()>& done)
{
    // Messages are handled during the wait, so handlers of this window can run inside Settle and
    // Delay. Callers must not assume that state stays unchanged across these calls.
    PumpUntil(*clock_, milliseconds, done, [] {
        // Waits on no handles, just for new messages, and for at most 10 ms, so the condition and
        // the clock are checked again even when nothing arrives.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG msg;
        // Empties the whole queue, because the wait above wakes only for new messages, not for
        // ones it has already reported.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    });
}

void MainWindow::Settle()
{
    if (!image_)
        return;
    // Idle flags alone are not enough: a source just set may have no work running yet. With a
    // source, the wait also needs a decoder or an error, so a file that fails to open ends it too.
    Pump(SettleMilliseconds, [this] {
        return !image_->RenderPending() && !image_->RenderDeferred() && !image_->RunningView() && !image_->BusyOverlay().Visible &&
               (!image_->Source() || image_->HasDecoder() || image_->LastError());
    });
}

Ui::Element* MainWindow::Content()
{
    return window_->Content();
}

std::vector<Ui::Element*> MainWindow::OpenPopups()
{
    return window_->OpenPopups();
}

void MainWindow::MoveAndResize(int x, int y, int width, int height)
{
    // Width and height are those of the outer window including its frame, not of the content.
    SetWindowPos(reinterpret_cast<HWND>(window_->Handle()), nullptr, x, y, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::Capture(const std::filesystem::path& file)
{
    // Finishes pending rendering and layout first, so the capture does not show a half-loaded
    // picture.
    Settle();
    window_->UpdateLayout();
    Ostrel::Peekora::WinUI::Utilities::WindowUtilities::Capture(window_->Handle(), file, false);
}

void MainWindow::Close()
{
    window_->Close();
}

void MainWindow::Delay(int milliseconds)
{
    // The condition stays false, so the full time passes. Negative values are raised to 0 first,
    // since -1 cast to unsigned would become an enormous wait.
    Pump(static_cast<uint64_t>(std::max(0, milliseconds)), [] { return false; });
}

} // namespace Quarnel
