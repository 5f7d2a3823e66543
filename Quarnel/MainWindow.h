#pragma once
// Windows only (the declarations are portable). The app's one window: a title band with the back
// and pane buttons, the navigation view with five panes and the settings entry, the frame with
// their pages, the viewer laid over the images pane, and the in-app toasts. It applies the
// activations the app receives, opens files from the dialog, drops and other pages, and stores
// its placement and the settings when it closes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Ostrel.Peekora.Core/NotifyPropertyChanged.h"
#include "Ostrel.Peekora.WinUI/Ui/UiClock.h"
#include "Ostrel.Peekora.WinUI/Utilities/BatchScript.h"
#include "Quarnel/MainWindowRules.h"
#include "Quarnel/ProgramRules.h"

namespace Ostrel::Peekora::WinUI::Ui {
class Window;
class Frame;
class NavigationView;
class ImageHost;
class Button;
class TextBlock;
} // namespace Ostrel::Peekora::WinUI::Ui
namespace Ostrel::Peekora::WinUI::Controls {
class ToastHost;
}

namespace Quarnel {

class AppState;
class Jp2Image;
class WindowImageHost;

class MainWindow : public Ostrel::Peekora::WinUI::Utilities::IBatchWindow {
  public:
    // Hidden until the first activation that is not headless; the start's "drp" switch skips the
    // saved placement.
    explicit MainWindow(const StartArguments& start);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    Ostrel::Peekora::WinUI::Ui::Window& Window() const noexcept { return *window_; }
    Ostrel::Peekora::WinUI::Ui::Frame& RootFrame() const;
    Ostrel::Peekora::WinUI::Ui::NavigationView& Navigation() const noexcept { return *nav_; }

    void Activate(const StartArguments& start);
    // One of the five pane tags, ignoring case; other texts change nothing.
    void SelectPane(const std::string& pane);
    // The settings entry (the home page's shell-integration link).
    void SelectSettings();
    const std::string& SelectedPane() const;
    // A blank path asks for one first; select shows the images pane.
    void OpenJp2File(const std::optional<std::string>& path, bool select);
    void ShowWarning(const std::string& message);
    // A notice of the app itself (the crash report's), shown until the user closes it or later.
    void ShowNotice(const std::string& title, const std::string& message);

    // The viewer while the images pane shows it; null otherwise.
    Jp2Image* ShownImage() const;
    // Lets the viewer's open and render work finish (a headless script has no user to wait for it).
    void Settle();
    // The clock of Settle and Delay (tests).
    void SetClock(std::shared_ptr<Ostrel::Peekora::WinUI::Ui::IUiClock> clock) { clock_ = std::move(clock); }

    // IBatchWindow
    Ostrel::Peekora::WinUI::Ui::Element* Content() override;
    std::vector<Ostrel::Peekora::WinUI::Ui::Element*> OpenPopups() override;
    void MoveAndResize(int x, int y, int width, int height) override;
    void Capture(const std::filesystem::path& file) override;
    void Close() override;
    void Delay(int milliseconds) override;

  private:
    void RegisterPages();
    void BuildContent();
    void CreateViewer();
    void SetInitialPosition(const StartArguments& start);
    void SetOpenPaneLength();
    void OnFrameNavigated();
    void OnRootGridLoaded();
    void OnTitleBarBackRequested();
    void OnTitleBarPaneToggleRequested();
    void OnDrop(const std::vector<std::string>& files);
    void OnClosing();
    void OnClosed();
    void OnAppStateChanged(const std::string& name);
    void UpdateTitleBar();
    std::optional<std::string> AskForFile();
    // Runs a handler's body; a failure is logged and told by a toast instead of ending the app.
    template <class Body> void Guard(const char* member, Body&& body);
    void Pump(uint64_t milliseconds, const std::function<bool()>& done);

    std::unique_ptr<Ostrel::Peekora::WinUI::Ui::Window> window_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::Element> root_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::NavigationView> nav_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::Button> back_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::Button> toggle_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::TextBlock> title_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::ImageHost> imageHost_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Controls::ToastHost> toasts_;
    std::shared_ptr<WindowImageHost> host_;
    std::unique_ptr<Jp2Image> image_;
    std::unique_ptr<PaneController> panes_;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::IUiClock> clock_;
    std::optional<Ostrel::Peekora::Core::PropertyChangedEvent::Token> stateToken_;
    bool loaded_ = false;
};

} // namespace Quarnel
