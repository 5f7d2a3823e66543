/*
 * Shows toasts over a host's window and takes each one through entrance, wait and exit. ToastHost
 * creates its ToastPopupService on first use; ShowAsync records the toast in active_ (stacking
 * order) and states_ (what it has in flight), opens its popup, then chains entrance animation,
 * wait timer and HideAsync. A close click, the limit on visible toasts or the host's unloading can
 * cut that chain short, and Release is the common point that stops what is pending and settles the
 * caller's ToastTask. Callbacks hold the service weakly and look the toast up again, because
 * either may be gone when they run.
 */
#include "Ostrel.Peekora.WinUI/Controls/Toast.h"

#include <algorithm>
#include <stdexcept>

#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.WinUI/Ui/Storyboard.h"

namespace Ostrel::Peekora::WinUI::Controls {

using Ostrel::Peekora::Core::Localization;
using Ui::Dispatcher;

// Each entry gives the glyph, then the background, then the border. Information has no case of its
// own and comes from the default.
ToastLook LookOf(ToastSeverity severity)
{
    switch (severity) {
    case ToastSeverity::Success: return {"\xE2\x9C\x94", {223, 246, 221}, {80, 180, 85}};
    case ToastSeverity::Warning: return {"\xE2\x9A\xA0", {255, 244, 206}, {255, 185, 0}};
    case ToastSeverity::Error: return {"\xE2\x9C\x96", {253, 231, 233}, {196, 43, 28}};
    default: return {"\xE2\x84\xB9", {232, 242, 252}, {0, 120, 212}};
    }
}

// look_ is initialised before the body runs because the glyph's text is taken from it.
Toast::Toast() : Element(Ui::ElementKind::Toast, "Toast"), look_(LookOf(ToastSeverity::Information))
{
    glyph_ = AddNew<Ui::TextBlock>("ToastGlyph", look_.Glyph);
    title_ = AddNew<Ui::TextBlock>("ToastTitle");
    message_ = AddNew<Ui::TextBlock>("ToastMessage");
    close_ = AddNew<Ui::Button>("ToastClose", "\xE2\x9C\x95");
    // The button only raises the request; the toast stays until the service hears it and hides it.
    close_->Click += [this](Ui::Element&) { CloseRequested.Raise(*this); };
}

// The look and glyph are updated before the notification, so a listener already reads the new
// ones.
void Toast::ApplySeverity(ToastSeverity severity)
{
    severity_ = severity;
    look_ = LookOf(severity);
    glyph_->SetText(look_.Glyph);
    Changed("Severity");
}

void Toast::SetOpacity(double opacity)
{
    if (opacity_ == opacity)
        return;
    opacity_ = opacity;
    Changed("Opacity");
}

// Moves the arranged bounds by the change alone, so an animation step needs no new layout pass.
// With the top at 716 and the offset going from 16 to 10, delta is -6 and the top becomes 710.
void Toast::SetTranslateY(double y)
{
    if (translateY_ == y)
        return;
    const Ui::Rect b = Bounds();
    const double delta = y - translateY_;
    translateY_ = y;
    Arrange({b.X, b.Y + delta, b.Width, b.Height});
    Changed("TranslateY");
}

Ui::Size Toast::Measure(double availableWidth)
{
    return {std::min(Width, std::max(0.0, availableWidth)), Height};
}

// The text loses 88 of the width: 44 on the left for the glyph and 44 on the right for the close
// button. At 360 wide it spans 44 to 316 and the button starts at 320; the clamp keeps narrow
// toasts from getting negative widths.
void Toast::ArrangeChildren()
{
    const Ui::Rect& b = Bounds();
    glyph_->Arrange({b.X + 12, b.Y + 12, 24, 24});
    title_->Arrange({b.X + 44, b.Y + 10, std::max(0.0, b.Width - 88), 20});
    message_->Arrange({b.X + 44, b.Y + 32, std::max(0.0, b.Width - 88), 36});
    close_->Arrange({b.X + b.Width - 40, b.Y + 8, 32, 32});
}

ToastPopupService::ToastPopupService(ToastHost& host, std::shared_ptr<Dispatcher> dispatcher)
    : host_(host), dispatcher_(std::move(dispatcher))
{
}

std::shared_ptr<ToastPopupService> ToastPopupService::Create(ToastHost& host, std::shared_ptr<Dispatcher> dispatcher)
{
    // Subscribing is a separate step because weak_from_this yields nothing until a shared_ptr owns
    // the object, so the constructor could not do it.
    std::shared_ptr<ToastPopupService> service(new ToastPopupService(host, std::move(dispatcher)));
    service->Subscribe();
    return service;
}

void ToastPopupService::Subscribe()
{
    std::weak_ptr<ToastPopupService> weak = weak_from_this();
    sizeToken_ = host_.SizeChanged += [weak](Ui::Size) {
        if (auto self = weak.lock())
            self->UpdatePopupPositions();
    };
    unloadedToken_ = host_.Unloaded += [weak] {
        if (auto self = weak.lock())
            self->OnHostUnloaded();
    };
}

bool ToastPopupService::Contains(const ActiveToast& active) const
{
    return std::find(active_.begin(), active_.end(), active) != active_.end();
}

// An unloaded host is reported through the task's Failure, not thrown. Otherwise the task
// completes once the toast has faded out after its wait, or at once when the toast is released
// earlier.
std::shared_ptr<ToastTask> ToastPopupService::ShowAsync(const std::string& title, const std::string& message,
                                                        ToastSeverity severity, uint64_t durationMilliseconds)
{
    auto task = std::make_shared<ToastTask>();
    if (!host_.IsLoaded()) {
        task->Complete(std::make_exception_ptr(std::logic_error("The host element must be loaded before showing a toast.")));
        return task;
    }
    auto toast = std::make_shared<Toast>();
    toast->ApplySeverity(ToastSeverity::Information);
    toast->Title().SetText(title);
    toast->Message().SetText(message);
    toast->ApplySeverity(severity);

    auto popup = std::make_shared<Popup>();
    popup->Child = toast;
    ActiveToast active{popup, toast, std::make_shared<Ostrel::Threading::CancellationSource>()};
    std::weak_ptr<ToastPopupService> weak = weak_from_this();
    ToastState state;
    state.Task = task;
    state.Close = toast->CloseRequested += [weak](Toast& sender) {
        if (auto self = weak.lock())
            self->OnCloseRequested(sender);
    };
    state.Loaded = toast->Loaded += [weak] {
        if (auto self = weak.lock())
            self->UpdatePopupPositions();
    };
    // Both lists are filled before the popup opens, so a Loaded event raised while opening already
    // finds the toast when positions are computed.
    states_.emplace_back(toast.get(), state);
    active_.push_back(active);

    host_.OpenPopup(popup);
    EnforceMaxVisibleToasts();
    UpdatePopupPositions();
    // Evicting an older toast completes its task, and handlers of that completion may remove this
    // toast too; then there is nothing left to animate.
    if (!Contains(active))
        return task;

    auto entrance = AnimateIn(*toast, [weak, active, durationMilliseconds] {
        auto self = weak.lock();
        ToastState* state = self ? self->StateOf(active.Control.get()) : nullptr;
        // A toast released during its entrance has no state any more, so no wait timer is started
        // for it.
        if (!state || active.Cancellation->IsCancellationRequested())
            return;
        state->Entrance.reset();
        state->Wait = self->dispatcher_->CreateTimer(durationMilliseconds, false, [weak, active] {
            auto self = weak.lock();
            ToastState* state = self ? self->StateOf(active.Control.get()) : nullptr;
            if (!state)
                return;
            // The task is taken out first because HideAsync releases the state that holds it. The
            // caller's task then completes with the hide, after the exit animation.
            auto task = state->Task;
            auto hidden = self->HideAsync(active);
            hidden->Completed += [task] { task->Complete(); };
        });
        state->Wait->Start();
    });
    // The state is looked up afresh, since the toast may have been released meanwhile and entries
    // of states_ move when the vector changes.
    if (ToastState* current = StateOf(toast.get()))
        current->Entrance = entrance;
    return task;
}

// The pointer points into a vector, so it holds only until states_ next grows or shrinks. Null
// means the toast was released or never shown.
ToastPopupService::ToastState* ToastPopupService::StateOf(const Toast* toast)
{
    for (auto& [control, state] : states_)
        if (control == toast)
            return &state;
    return nullptr;
}

// Ends everything a toast has in flight but leaves it in active_, so the caller must still close
// the popup and erase it. A second call for the same toast finds no state and only cancels again.
void ToastPopupService::Release(const ActiveToast& active)
{
    active.Cancellation->Cancel();
    for (auto it = states_.begin(); it != states_.end(); ++it)
        if (it->first == active.Control.get()) {
            // The state is moved out and erased before the task completes, so handlers of the
            // completion cannot reach it again. Whether the wait ended must be read before the
            // timer is stopped below, because a stopped timer would look like one that ran out.
            ToastState state = std::move(it->second);
            states_.erase(it);
            active.Control->CloseRequested.Remove(state.Close);
            active.Control->Loaded.Remove(state.Loaded);
            // The wait already ended: the hide it started completes the show. Otherwise the
            // show ends here, without a hide of its own.
            const bool waitEnded = state.Wait && !state.Wait->IsRunning();
            if (state.Entrance) {
                state.Entrance->Stop();
                std::erase(running_, state.Entrance);
            }
            if (state.Wait)
                state.Wait->Stop();
            if (state.Task && !waitEnded)
                state.Task->Complete();
            break;
        }
}

// New toasts are appended, so the front is the oldest. A sixth toast removes the first at once,
// without an exit animation.
void ToastPopupService::EnforceMaxVisibleToasts()
{
    while (active_.size() > MaxVisibleToasts) {
        ActiveToast oldest = active_.front();
        Release(oldest);
        host_.ClosePopup(oldest.PopupPart);
        oldest.PopupPart->Child = nullptr;
        active_.erase(active_.begin());
    }
}

// Walks from newest to oldest, stacking upwards. In a 1000 by 800 window the newest sits at 616,
// 700 (1000-360-24 and 800-76-24); bottom then grows from 24 to 112, so the next one sits at 612.
// Offsets stop at 0 when the window is too small.
void ToastPopupService::UpdatePopupPositions()
{
    if (!host_.IsLoaded())
        return;
    double bottom = Margin;
    const Ui::Size root = host_.RootSize();
    for (auto it = active_.rbegin(); it != active_.rend(); ++it) {
        const Ui::Size size = it->Control->Measure(root.Width);
        it->PopupPart->HorizontalOffset = std::max(0.0, root.Width - size.Width - Margin);
        it->PopupPart->VerticalOffset = std::max(0.0, root.Height - size.Height - bottom);
        bottom += size.Height + Gap;
    }
    host_.PlacePopups();
}

// A toast no longer listed gives a task that is already complete. Otherwise the toast keeps its
// place in active_ while it fades, and the others close the gap only afterwards.
std::shared_ptr<ToastTask> ToastPopupService::HideAsync(const ActiveToast& active)
{
    auto task = std::make_shared<ToastTask>();
    if (!Contains(active)) {
        task->Complete();
        return task;
    }
    Release(active);
    std::weak_ptr<ToastPopupService> weak = weak_from_this();
    AnimateOut(*active.Control, [weak, active, task] {
        if (auto self = weak.lock()) {
            // The popup is closed while Child is still set, because ClosePopup uses it to take the
            // toast out of the host's elements.
            self->host_.ClosePopup(active.PopupPart);
            active.PopupPart->Child = nullptr;
            std::erase(self->active_, active);
            self->UpdatePopupPositions();
        }
        task->Complete();
    });
    return task;
}

void ToastPopupService::OnCloseRequested(Toast& sender)
{
    for (const auto& active : active_)
        if (active.Control.get() == &sender) {
            // Passes a copy, because releasing the toast can run completion handlers that change
            // active_ and leave the loop's reference dangling. The loop is left right after for
            // the same reason.
            HideAsync(ActiveToast(active));
            return;
        }
}

void ToastPopupService::OnHostUnloaded()
{
    host_.SizeChanged.Remove(sizeToken_);
    host_.Unloaded.Remove(unloadedToken_);
    // Iterates over a copy since Release completes tasks whose handlers may alter active_. No exit
    // animation runs here.
    const auto copy = active_;
    for (const auto& active : copy) {
        Release(active);
        host_.ClosePopup(active.PopupPart);
        active.PopupPart->Child = nullptr;
    }
    active_.clear();
}

// running_ owns the storyboard until it completes, while its own handler refers to it weakly so
// that it does not keep itself alive. The token is shared because its value is known only after
// the handler was added. then runs even if the service is gone, so a hide task still completes.
std::shared_ptr<Ui::Storyboard> ToastPopupService::RunStoryboard(const std::function<void(Ui::Storyboard&)>& build,
                                                                  std::function<void()> then)
{
    auto storyboard = std::make_shared<Ui::Storyboard>(dispatcher_);
    build(*storyboard);
    running_.push_back(storyboard);
    std::weak_ptr<ToastPopupService> weakSelf = weak_from_this();
    std::weak_ptr<Ui::Storyboard> weak = storyboard;
    auto token = std::make_shared<Ui::EventToken>();
    *token = storyboard->Completed += [weakSelf, weak, token, then = std::move(then)] {
        auto self = weakSelf.lock();
        if (auto board = weak.lock(); board && self) {
            board->Completed.Remove(*token);
            std::erase(self->running_, board);
        }
        then();
    };
    storyboard->Begin();
    return storyboard;
}

// The start values are set at once, so the toast is not drawn opaque at its final place before the
// first step.
std::shared_ptr<Ui::Storyboard> ToastPopupService::AnimateIn(Toast& toast, std::function<void()> then)
{
    toast.SetOpacity(0);
    toast.SetTranslateY(16);
    return RunStoryboard([&toast](Ui::Storyboard& s) {
        s.Add(0, 1, EntranceMilliseconds, [&toast](double v) { toast.SetOpacity(v); });
        s.Add(16, 0, EntranceMilliseconds, [&toast](double v) { toast.SetTranslateY(v); });
    }, std::move(then));
}

// Starts from the current values, so a toast closed in mid-entrance, say at opacity 0.4 and offset
// 9, fades from there without a jump.
std::shared_ptr<Ui::Storyboard> ToastPopupService::AnimateOut(Toast& toast, std::function<void()> then)
{
    const double opacity = toast.Opacity();
    const double y = toast.TranslateY();
    return RunStoryboard([&toast, opacity, y](Ui::Storyboard& s) {
        s.Add(opacity, 0, ExitMilliseconds, [&toast](double v) { toast.SetOpacity(v); });
        s.Add(y, 10, ExitMilliseconds, [&toast](double v) { toast.SetTranslateY(v); });
    }, std::move(then));
}

ToastHost::ToastHost(std::string name, std::shared_ptr<Dispatcher> dispatcher)
    : Element(Ui::ElementKind::ToastHost, std::move(name)), dispatcher_(std::move(dispatcher))
{
}

// Without a dispatcher of its own, the host takes that of the thread making the first call.
ToastPopupService& ToastHost::Service()
{
    if (!service_)
        service_ = ToastPopupService::Create(*this, dispatcher_ ? dispatcher_ : Dispatcher::ForCurrentThread());
    return *service_;
}

std::shared_ptr<ToastTask> ToastHost::ShowInfoAsync(const std::string& message, const std::string& titleKey,
                                                    uint64_t durationMilliseconds)
{
    return Service().ShowAsync(Localization::GetString(titleKey), message, ToastSeverity::Information, durationMilliseconds);
}

std::shared_ptr<ToastTask> ToastHost::ShowWarningAsync(const std::string& message, const std::string& titleKey,
                                                       uint64_t durationMilliseconds)
{
    return Service().ShowAsync(Localization::GetString(titleKey), message, ToastSeverity::Warning, durationMilliseconds);
}

Ui::Size ToastHost::Measure(double)
{
    return {0, 0};
}

Ui::Size ToastHost::RootSize()
{
    return Root().ActualSize();
}

// The popup is listed before its toast joins the host, so a layout caused by Add can already place
// it.
void ToastHost::OpenPopup(const std::shared_ptr<ToastPopupService::Popup>& popup)
{
    popup->IsOpen = true;
    popups_.push_back(popup);
    Add(popup->Child);
}

void ToastHost::ClosePopup(const std::shared_ptr<ToastPopupService::Popup>& popup)
{
    popup->IsOpen = false;
    std::erase(popups_, popup);
    if (popup->Child)
        Remove(popup->Child.get());
}

// Adds the animation offset to the popup's, so a layout pass in mid-animation agrees with
// SetTranslateY: offset 700 with 8 still to go gives a top of 708 in a window at 0.
void ToastHost::PlacePopups()
{
    const Ui::Rect& root = Root().Bounds();
    for (const auto& popup : popups_)
        if (popup->Child) {
            const Ui::Size size = popup->Child->Measure(root.Width);
            popup->Child->Arrange({root.X + popup->HorizontalOffset,
                                   root.Y + popup->VerticalOffset + popup->Child->TranslateY(), size.Width, size.Height});
        }
}

void ToastHost::ArrangeChildren()
{
    // The host is an overlay over the whole window: it changes size with the window.
    const Ui::Size root = RootSize();
    // The new size is stored before the event, so a nested layout pass does not raise it again.
    if (root != lastRootSize_) {
        lastRootSize_ = root;
        SizeChanged.Raise(root);
    }
    PlacePopups();
}

} // namespace Ostrel::Peekora::WinUI::Controls
