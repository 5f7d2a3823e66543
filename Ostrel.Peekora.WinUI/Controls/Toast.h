#pragma once
// In-app toasts: a card per outcome, stacked at the bottom-right of the host's window.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Ostrel.Peekora.WinUI/Ui/Controls.h"
#include "Ostrel.Peekora.WinUI/Ui/Dispatcher.h"
#include "Ostrel.Peekora.WinUI/Ui/Storyboard.h"
#include "Ostrel.Threading/Cancellation.h"

namespace Ostrel::Peekora::WinUI::Controls {

enum class ToastSeverity : int32_t { Information = 0, Success = 1, Warning = 2, Error = 3 };

struct Rgb {
    uint8_t R, G, B;
    bool operator==(const Rgb&) const = default;
};

struct ToastLook {
    std::string Glyph;
    Rgb Background;
    Rgb Border;
};

// The look of a severity; values without one look like Information.
ToastLook LookOf(ToastSeverity severity);

class Toast : public Ui::Element {
  public:
    static constexpr double Width = 360;
    static constexpr double Height = 76;

    Toast();
    void ApplySeverity(ToastSeverity severity);
    ToastSeverity Severity() const noexcept { return severity_; }
    const ToastLook& Look() const noexcept { return look_; }
    Ui::TextBlock& Glyph() const noexcept { return *glyph_; }
    Ui::TextBlock& Title() const noexcept { return *title_; }
    Ui::TextBlock& Message() const noexcept { return *message_; }
    Ui::Button& CloseButton() const noexcept { return *close_; }

    double Opacity() const noexcept { return opacity_; }
    void SetOpacity(double opacity);
    double TranslateY() const noexcept { return translateY_; }
    void SetTranslateY(double y);

    Ui::Event<Toast&> CloseRequested;
    Ui::Size Measure(double availableWidth) override;

  protected:
    void ArrangeChildren() override;

  private:
    ToastSeverity severity_ = ToastSeverity::Information;
    ToastLook look_;
    double opacity_ = 1;
    double translateY_ = 0;
    std::shared_ptr<Ui::TextBlock> glyph_, title_, message_;
    std::shared_ptr<Ui::Button> close_;
};

// The completion of a shown toast.
class ToastTask {
  public:
    bool IsCompleted() const noexcept { return completed_; }
    std::exception_ptr Failure() const noexcept { return failure_; }
    Ui::Event<> Completed;
    void Complete(std::exception_ptr failure = nullptr)
    {
        if (completed_)
            return;
        completed_ = true;
        failure_ = failure;
        Completed.Raise();
    }

  private:
    bool completed_ = false;
    std::exception_ptr failure_;
};

class ToastHost;

// Toasts over one host: at most five, newest at the bottom, with entrance and exit animations.
class ToastPopupService : public std::enable_shared_from_this<ToastPopupService> {
  public:
    static constexpr size_t MaxVisibleToasts = 5;
    static constexpr double Margin = 24;
    static constexpr double Gap = 12;
    static constexpr uint64_t EntranceMilliseconds = 180;
    static constexpr uint64_t ExitMilliseconds = 140;

    struct Popup {
        std::shared_ptr<Toast> Child;
        double HorizontalOffset = 0;
        double VerticalOffset = 0;
        bool IsOpen = false;
    };
    struct ActiveToast {
        std::shared_ptr<Popup> PopupPart;
        std::shared_ptr<Toast> Control;
        std::shared_ptr<Ostrel::Threading::CancellationSource> Cancellation;
        bool operator==(const ActiveToast&) const = default;
    };

    static std::shared_ptr<ToastPopupService> Create(ToastHost& host, std::shared_ptr<Ui::Dispatcher> dispatcher);

    std::shared_ptr<ToastTask> ShowAsync(const std::string& title, const std::string& message, ToastSeverity severity,
                                         uint64_t durationMilliseconds);
    std::shared_ptr<ToastTask> HideAsync(const ActiveToast& active);
    const std::vector<ActiveToast>& ActiveToasts() const noexcept { return active_; }
    ToastHost& Host() const noexcept { return host_; }

  private:
    ToastPopupService(ToastHost& host, std::shared_ptr<Ui::Dispatcher> dispatcher);
    void Subscribe();
    void OnHostUnloaded();
    void OnCloseRequested(Toast& sender);
    void EnforceMaxVisibleToasts();
    void UpdatePopupPositions();
    std::shared_ptr<Ui::Storyboard> AnimateIn(Toast& toast, std::function<void()> then);
    std::shared_ptr<Ui::Storyboard> AnimateOut(Toast& toast, std::function<void()> then);
    std::shared_ptr<Ui::Storyboard> RunStoryboard(const std::function<void(Ui::Storyboard&)>& build, std::function<void()> then);
    void Release(const ActiveToast& active);
    bool Contains(const ActiveToast& active) const;

    // What a shown toast has in flight; released when it leaves the list.
    struct ToastState {
        Ui::EventToken Close = 0;
        Ui::EventToken Loaded = 0;
        std::shared_ptr<Ui::Storyboard> Entrance;
        std::shared_ptr<Ui::DispatcherTimer> Wait;
        std::shared_ptr<ToastTask> Task;
    };
    ToastState* StateOf(const Toast* toast);
    ToastHost& host_;
    std::shared_ptr<Ui::Dispatcher> dispatcher_;
    std::vector<ActiveToast> active_;
    std::vector<std::pair<const Toast*, ToastState>> states_;
    Ui::EventToken sizeToken_ = 0;
    Ui::EventToken unloadedToken_ = 0;
    std::vector<std::shared_ptr<Ui::Storyboard>> running_; // kept alive until they complete
};

// Where a page's toasts appear: an overlay over the page's window.
class ToastHost : public Ui::Element {
  public:
    explicit ToastHost(std::string name = "ToastHost", std::shared_ptr<Ui::Dispatcher> dispatcher = nullptr);
    ToastPopupService& Service();
    std::shared_ptr<ToastTask> ShowInfoAsync(const std::string& message, const std::string& titleKey, uint64_t durationMilliseconds);
    std::shared_ptr<ToastTask> ShowWarningAsync(const std::string& message, const std::string& titleKey,
                                                uint64_t durationMilliseconds);
    // The host takes no room in its panel; its toasts lie over the whole window.
    Ui::Size Measure(double availableWidth) override;
    // The window's size as the toasts' layout sees it.
    Ui::Size RootSize();

    // Shown toasts, as the overlay draws them.
    void OpenPopup(const std::shared_ptr<ToastPopupService::Popup>& popup);
    void ClosePopup(const std::shared_ptr<ToastPopupService::Popup>& popup);
    const std::vector<std::shared_ptr<ToastPopupService::Popup>>& OpenPopups() const noexcept { return popups_; }
    // Places each open toast at its popup's offsets (window coordinates).
    void PlacePopups();

  protected:
    void ArrangeChildren() override;

  private:
    std::shared_ptr<Ui::Dispatcher> dispatcher_;
    std::shared_ptr<ToastPopupService> service_;
    std::vector<std::shared_ptr<ToastPopupService::Popup>> popups_;
    Ui::Size lastRootSize_;
};

} // namespace Ostrel::Peekora::WinUI::Controls
