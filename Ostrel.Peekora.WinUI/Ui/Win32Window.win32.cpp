#include "Ostrel.Peekora.WinUI/Ui/Win32Window.h"

namespace Ostrel::Peekora::WinUI::Ui {

bool IsDialogMessageForTopLevel(MSG& msg)
{
    if (msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST || !msg.hwnd)
        return false;
    HWND root = GetAncestor(msg.hwnd, GA_ROOT);
    if (!root || msg.message != WM_KEYDOWN)
        return false;
    // Escape cancels, as in dialogs; the window tells its listeners.
    if (msg.wParam == VK_ESCAPE) {
        SendMessageW(root, WM_COMMAND, IDCANCEL, 0);
        return true;
    }
    // Tab moves the focus; everything else reaches the controls unchanged.
    if (msg.wParam != VK_TAB)
        return false;
    return IsDialogMessageW(root, &msg) != FALSE;
}

} // namespace Ostrel::Peekora::WinUI::Ui
