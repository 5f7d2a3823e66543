#include "Ostrel.Peekora.WinUI/Ui/Win32Window.h"

namespace Ostrel::Peekora::WinUI::Ui {

bool IsDialogMessageForTopLevel(MSG& msg)
{
    if (msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST || !msg.hwnd)
        return false;
    HWND root = GetAncestor(msg.hwnd, GA_ROOT);
    // Only keys that move the focus; everything else reaches the controls unchanged.
    if (!root || msg.message != WM_KEYDOWN || msg.wParam != VK_TAB)
        return false;
    return IsDialogMessageW(root, &msg) != FALSE;
}

} // namespace Ostrel::Peekora::WinUI::Ui
