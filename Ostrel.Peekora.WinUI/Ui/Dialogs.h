#pragma once
// Modal dialogs. The answer comes to a continuation (no awaiting): None 0 for the close button or
// Escape, Primary 1, Secondary 2. The window layer installs the Win32 service; tests and the
// batch mode install their own.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Ostrel::Peekora::WinUI::Ui {

class Element;

enum class DialogResult { None = 0, Primary = 1, Secondary = 2 };
enum class DialogButton { None, Primary, Secondary, Close };

struct DialogRequest {
    std::string Title;
    std::string Content;
    std::string PrimaryButton;   // empty: no such button
    std::string SecondaryButton; // empty: no such button
    std::string CloseButton;     // empty: no such button
    DialogButton DefaultButton = DialogButton::None;
    bool ReadOnlyText = false;   // the content as a read-only multi-line text (copyable)
};

class IDialogService {
  public:
    virtual ~IDialogService() = default;
    // Shows the dialog over the owner's window; then(result) runs on the UI thread afterwards.
    virtual void Show(Element* owner, const DialogRequest& request, std::function<void(DialogResult)> then) = 0;
    virtual bool IsOpen() const = 0;
};

class Dialogs {
  public:
    static void SetService(std::shared_ptr<IDialogService> service);
    static std::shared_ptr<IDialogService> Service();
    // A second dialog while one is open throws (as WinUI does); without a service the answer is None.
    static void Show(Element* owner, const DialogRequest& request, std::function<void(DialogResult)> then);
};

} // namespace Ostrel::Peekora::WinUI::Ui
