/*
 * Shows an element tree in a Win32 top-level window and builds modal dialogs on the same window
 * type. When an element attaches, the kinds that need a native control get a child window and have
 * their state copied into it; containers are drawn in the parent's paint pass. Property changes
 * then flow from element to control, while notifications from the controls flow back into the
 * element's setters or Invoke, and updating_ marks the first direction so that it does not echo
 * into the second. A control finds its element through the pointer in its GWLP_USERDATA slot,
 * which detaching clears before the control is destroyed. Layout works in DIPs and becomes pixels
 * at placing and painting; requests are merged into one pass per dispatcher turn when the thread
 * has a dispatcher.
 */
#include "Ostrel.Peekora.WinUI/Ui/Window.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>

#include "Ostrel.Peekora.Core/Utilities/WindowPosition.h"
#include "Ostrel.Peekora.WinUI/Controls/Toast.h"
#include "Ostrel.Peekora.WinUI/Ui/Application.h"
#include "Ostrel.Peekora.WinUI/Ui/Controls.h"
#include "Ostrel.Peekora.WinUI/Ui/ImageHostView.h"
#include "Ostrel.Peekora.WinUI/Ui/Navigation.h"
#include "Ostrel.Peekora.WinUI/Ui/Win32Window.h"

namespace Ostrel::Peekora::WinUI::Ui {

namespace {
// Starting at 1000 keeps child ids clear of the dialog ids such as IDOK and IDCANCEL, so the
// IDCANCEL test in OnCommand cannot match one of our controls.
constexpr UINT_PTR FirstControlId = 1000;
// Maps a content root to the window showing it, for Win32DialogService::WindowOf. SetContent and
// the destructor erase the entry before the root is detached, so a lookup does not find a window
// that has gone. The map has no lock, so windows must be made, changed and destroyed on one
// thread.
std::map<const Element*, Window*>& Roots()
{
    static std::map<const Element*, Window*> roots;
    return roots;
}

// COLORREF keeps red in the low byte and has no alpha: R 255, G 128, B 0 becomes 0x000080FF.
COLORREF Ref(Color c)
{
    return RGB(c.R, c.G, c.B);
}

// Linear mix per channel: t = 0 gives a, t = 1 gives b. From 243 to 27 at t = 0.5 it is 243 + (27
// - 243) * 0.5 = 135; the bytes are promoted to int, so the negative difference is fine. t must
// stay within 0 and 1, or the result may not fit a byte; the toast clamps its opacity first.
Color Blend(Color a, Color b, double t)
{
    auto mix = [t](uint8_t x, uint8_t y) { return static_cast<uint8_t>(std::lround(x + (y - x) * t)); };
    return {mix(a.R, b.R), mix(a.G, b.G), mix(a.B, b.B), 255};
}

// DPI of a window, or of the screen when hwnd is null, which the constructor uses before its
// window exists. A zero from one source leads to the next, and 96 is the last resort, so callers
// can divide by the result.
UINT DpiOf(HWND hwnd)
{
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // Looked up at run time because older Windows lacks GetDpiForWindow, and a direct import would
    // keep the program from starting there. The static does the lookup once.
    static const auto get = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    const UINT dpi = get && hwnd ? get(hwnd) : 0;
    if (dpi)
        return dpi;
    HDC dc = GetDC(nullptr);
    const UINT fallback = static_cast<UINT>(GetDeviceCaps(dc, LOGPIXELSX));
    ReleaseDC(nullptr, dc);
    return fallback ? fallback : 96;
}

// The kinds that get a native child window. The list must match the cases in Impl::Create: a kind
// named here but not there would put a null handle into handles_.
bool IsRealized(ElementKind kind)
{
    switch (kind) {
    case ElementKind::TextBlock:
    case ElementKind::Button:
    case ElementKind::HyperlinkButton:
    case ElementKind::NavigationItem:
    case ElementKind::ToggleButton:
    case ElementKind::ToggleSwitch:
    case ElementKind::TextBox:
    case ElementKind::ComboBox:
    case ElementKind::NumberBox:
    case ElementKind::ProgressRing:
    case ElementKind::ProgressBar:
    case ElementKind::ScrollBar:
    case ElementKind::Toast:
        return true;
    default:
        return false;
    }
}

// Inside a toast everything is painted by the toast's own window.
bool InsideToast(const Element& element)
{
    // The walk starts at the parent, so a toast itself answers false and still gets its own
    // window; its parts answer true and get none.
    for (const Element* e = element.Parent(); e; e = e->Parent())
        if (e->Kind() == ElementKind::Toast)
            return true;
    return false;
}

// Reads back the pointer stored by Impl::Create, for controls and for the up-down beside a number
// box. Null for a null handle, for a control still being created and for one already detached. Do
// not call it with a top-level window, whose slot holds a Window pointer instead.
Element* ElementOf(HWND child)
{
    return child ? reinterpret_cast<Element*>(GetWindowLongPtrW(child, GWLP_USERDATA)) : nullptr;
}

std::wstring TextOf(HWND hwnd)
{
    // The extra character is room for the terminator, which GetWindowTextW writes but does not
    // count: for "42" the buffer has 3 characters and the resize below cuts it back to 2.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

// A scrolling ancestor's viewport, or none.
std::optional<Rect> ClipOf(const Element& element)
{
    // The first scrolling ancestor on the way up is kept, so the innermost viewport decides and
    // outer ones do not narrow it.
    std::optional<Rect> clip;
    for (const Element* e = element.Parent(); e; e = e->Parent())
        if (e->Kind() == ElementKind::RowList || e->Kind() == ElementKind::ScrollViewer)
            if (!clip)
                clip = e->Bounds();
    return clip;
}

// Declared here because Impl::Create registers it as the toast's window procedure, ahead of its
// body.
LRESULT CALLBACK ToastProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
} // namespace

// Holds the Win32-typed half of Window as static functions, so that the header needs no Windows
// types. It has no state of its own: each function takes the Window or finds it through the
// handle, and friendship gives access to the private fields.
struct Window::Impl {
    // The constructor passes its Window as the creation parameter. WM_NCCREATE delivers it, and
    // from then on the slot and hwnd_ are set, even before CreateWindowExW returns. Messages that
    // come earlier, such as the first WM_GETMINMAXINFO, find a null slot and get the default
    // treatment.
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        Window* self = nullptr;
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            self = static_cast<Window*>(create->lpCreateParams);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
            self->hwnd_ = reinterpret_cast<uintptr_t>(hwnd);
        } else {
            self = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        }
        if (!self)
            return DefWindowProcW(hwnd, message, wParam, lParam);
        LRESULT result = 0;
        bool handled = false;
        try {
            handled = Handle(*self, hwnd, message, wParam, lParam, result);
        } catch (...) {
            // An exception must not travel through the system's frames that called this procedure.
            // After a throw handled is still false, so the message goes on to DefWindowProcW.
            Application::ReportUnhandled(std::current_exception());
        }
        return handled ? result : DefWindowProcW(hwnd, message, wParam, lParam);
    }

    static double Scale(const Window& w) { return w.dpi_ / 96.0; }
    // Rounds to the nearest pixel instead of cutting off: 10 DIPs at 120 DPI are 12.5 pixels and
    // become 13.
    static int Px(const Window& w, double dips) { return static_cast<int>(std::lround(dips * Scale(w))); }

    // Rebuilds the system message font for the current dpi_, so dpi_ must be set first. Controls
    // do not own the font they are given; once the old one is deleted, each control in handles_
    // has to be sent the new handle.
    static void MakeFont(Window& w)
    {
        if (w.font_)
            DeleteObject(reinterpret_cast<HFONT>(w.font_));
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof(metrics);
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
        LOGFONTW font = metrics.lfMessageFont;
        // A negative height asks for character height without the internal leading. Ten points are
        // 10 * dpi / 72 pixels: 13 at 96 DPI, 20 at 144 DPI.
        font.lfHeight = -MulDiv(10, static_cast<int>(w.dpi_), 72);
        w.font_ = reinterpret_cast<uintptr_t>(CreateFontIndirectW(&font));
        for (auto& [element, handle] : w.handles_)
            SendMessageW(reinterpret_cast<HWND>(handle), WM_SETFONT, static_cast<WPARAM>(w.font_), TRUE);
    }

    // The brush is kept in a field because WM_CTLCOLORSTATIC and WM_CTLCOLORBTN hand it to the
    // system, which uses it after the handler returns and does not delete it. Set theme_ before
    // calling this.
    static void MakeBrush(Window& w)
    {
        if (w.brush_)
            DeleteObject(reinterpret_cast<HBRUSH>(w.brush_));
        w.brush_ = reinterpret_cast<uintptr_t>(CreateSolidBrush(Ref(PaletteFor(w.theme_).Background)));
    }

    // Makes the native control for one element, hidden and with no size; Place later gives it
    // bounds and shows it. Text goes in at creation, other state through Sync. A number box also
    // gets an up-down window, recorded in spins_. Kinds without a control answer null.
    static HWND Create(Window& w, Element& e)
    {
        HWND parent = reinterpret_cast<HWND>(w.hwnd_);
        HINSTANCE instance = GetModuleHandleW(nullptr);
        const wchar_t* cls = nullptr;
        DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
        DWORD exStyle = 0;
        std::wstring text;
        switch (e.Kind()) {
        case ElementKind::TextBlock: {
            auto& t = static_cast<TextBlock&>(e);
            cls = L"STATIC";
            // SS_NOPREFIX shows an ampersand as it is, instead of underlining the letter after it.
            style |= SS_LEFT | SS_NOPREFIX | (t.IsWrapping() ? 0 : SS_ENDELLIPSIS);
            text = Wide(t.Text());
            break;
        }
        case ElementKind::Button:
        case ElementKind::HyperlinkButton:
        case ElementKind::NavigationItem:
            cls = L"BUTTON";
            style |= BS_PUSHBUTTON | WS_TABSTOP;
            text = Wide(static_cast<Button&>(e).Content());
            break;
        case ElementKind::ToggleButton:
            cls = L"BUTTON";
            // BS_CHECKBOX, not BS_AUTOCHECKBOX: a click sends BN_CLICKED but does not flip the
            // mark. The mark follows the element's state when Sync sends BM_SETCHECK, so the two
            // cannot drift apart.
            style |= BS_CHECKBOX | BS_PUSHLIKE | WS_TABSTOP;
            text = Wide(static_cast<Button&>(e).Content());
            break;
        case ElementKind::ToggleSwitch:
            cls = L"BUTTON";
            style |= BS_CHECKBOX | WS_TABSTOP;
            text = Wide(static_cast<ToggleSwitch&>(e).Header());
            break;
        case ElementKind::TextBox: {
            auto& t = static_cast<TextBox&>(e);
            cls = L"EDIT";
            exStyle = WS_EX_CLIENTEDGE;
            style |= WS_TABSTOP | (t.IsMultiline() ? ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL | ES_WANTRETURN : ES_AUTOHSCROLL) |
                     (t.IsReadOnly() ? ES_READONLY : 0);
            text = Wide(t.Text());
            break;
        }
        case ElementKind::ComboBox:
            cls = L"COMBOBOX";
            style |= WS_TABSTOP | WS_VSCROLL | (static_cast<ComboBox&>(e).IsEditable() ? CBS_DROPDOWN | CBS_AUTOHSCROLL : CBS_DROPDOWNLIST);
            break;
        case ElementKind::NumberBox:
            cls = L"EDIT";
            exStyle = WS_EX_CLIENTEDGE;
            style |= WS_TABSTOP | ES_AUTOHSCROLL;
            text = Wide(*e.ValueText());
            break;
        case ElementKind::ProgressRing:
            cls = PROGRESS_CLASSW;
            style |= PBS_MARQUEE;
            break;
        case ElementKind::ProgressBar:
            cls = PROGRESS_CLASSW;
            break;
        case ElementKind::ScrollBar:
            cls = L"SCROLLBAR";
            style |= static_cast<ScrollBar&>(e).GetOrientation() == Orientation::Vertical ? SBS_VERT : SBS_HORZ;
            break;
        case ElementKind::Toast:
            cls = RegisterWindowClassOnce(L"Ostrel.Ui.Toast", &ToastProcedure);
            break;
        default:
            return nullptr;
        }
        // For a child window the menu parameter carries the control id. The counter is shared by
        // the windows of the process and merely keeps ids distinct; messages are matched to
        // elements by window handle, not by id.
        static UINT_PTR nextId = FirstControlId;
        HWND child = CreateWindowExW(exStyle, cls, text.c_str(), style, 0, 0, 0, 0, parent,
                                     reinterpret_cast<HMENU>(nextId++), instance, nullptr);
        if (!child)
            throw Win32Failure("CreateWindowExW");
        // Set after creation, so notifications sent while CreateWindowExW runs find no element and
        // are ignored.
        SetWindowLongPtrW(child, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&e));
        SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(w.font_), FALSE);
        // Raised above its siblings so that the toast covers the controls it overlaps; those have
        // WS_CLIPSIBLINGS and do not draw over it. Place passes SWP_NOZORDER and so keeps this
        // order.
        if (e.Kind() == ElementKind::Toast)
            SetWindowPos(child, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (e.Kind() == ElementKind::NumberBox) {
            HWND spin = CreateWindowExW(0, UPDOWN_CLASSW, L"", WS_CHILD | UDS_ARROWKEYS, 0, 0, 0, 0, parent,
                                        reinterpret_cast<HMENU>(nextId++), instance, nullptr);
            SetWindowLongPtrW(spin, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&e));
            // An up-down's default range runs from 100 down to 0, which makes the up arrow count
            // downwards. With 0 to 100 the up arrow gives a positive iDelta. The position itself
            // is not used: WM_NOTIFY passes the step to the element and refuses the control's own
            // change.
            SendMessageW(spin, UDM_SETRANGE32, 0, 100);
            w.spins_[&e] = reinterpret_cast<uintptr_t>(spin);
        }
        return child;
    }

    // Copies checks, items, ranges and the enabled state from element to control. updating_ is
    // lowered on the error path too: if it stayed set, OnCommand would ignore the user's input in
    // this window from then on.
    static void Sync(Window& w, Element& e, HWND child)
    {
        w.updating_ = true;
        try {
            switch (e.Kind()) {
            case ElementKind::ToggleButton:
                SendMessageW(child, BM_SETCHECK, static_cast<ToggleButton&>(e).IsChecked() ? BST_CHECKED : BST_UNCHECKED, 0);
                break;
            case ElementKind::ToggleSwitch:
                SendMessageW(child, BM_SETCHECK, static_cast<ToggleSwitch&>(e).IsOn() ? BST_CHECKED : BST_UNCHECKED, 0);
                break;
            case ElementKind::ComboBox: {
                auto& c = static_cast<ComboBox&>(e);
                // The order matters. Clearing the list also drops the selection, so items come
                // before the index; selecting an item overwrites the edit part, so an editable box
                // gets its own text last. An index of -1 clears the selection.
                SendMessageW(child, CB_RESETCONTENT, 0, 0);
                for (const auto& item : c.Items())
                    SendMessageW(child, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item.Text).c_str()));
                SendMessageW(child, CB_SETCURSEL, static_cast<WPARAM>(c.SelectedIndex()), 0);
                if (c.IsEditable())
                    SetWindowTextW(child, Wide(c.Text()).c_str());
                break;
            }
            case ElementKind::ProgressBar: {
                auto& r = static_cast<RangeBase&>(e);
                // The control counts in whole numbers, so the value is spread over 0 to 1000: a
                // value of 2 between 0 and 5 gives 400. An empty or reversed range shows 0 and
                // avoids the division.
                SendMessageW(child, PBM_SETRANGE32, 0, 1000);
                const double span = r.Maximum() - r.Minimum();
                SendMessageW(child, PBM_SETPOS, static_cast<WPARAM>(span > 0 ? (r.Value() - r.Minimum()) * 1000 / span : 0), 0);
                break;
            }
            case ElementKind::ScrollBar: {
                auto& r = static_cast<RangeBase&>(e);
                const double span = r.Maximum() - r.Minimum();
                SCROLLINFO info{};
                info.cbSize = sizeof(info);
                info.fMask = SIF_RANGE | SIF_POS | SIF_PAGE;
                info.nMin = 0;
                // With a page of 100 the thumb cannot travel the whole 1000, so values map to
                // positions 0 to 900 and the middle value lands on 450. OnScroll turns positions
                // back with the same 900; change these numbers together.
                info.nMax = 1000;
                info.nPage = 100;
                info.nPos = static_cast<int>(span > 0 ? (r.Value() - r.Minimum()) * 900 / span : 0);
                SetScrollInfo(child, SB_CTL, &info, TRUE);
                break;
            }
            case ElementKind::ProgressRing:
                SendMessageW(child, PBM_SETMARQUEE, static_cast<ProgressRing&>(e).IsActive() ? TRUE : FALSE, 30);
                break;
            default:
                break;
            }
            EnableWindow(child, e.IsEffectivelyEnabled());
        } catch (...) {
            w.updating_ = false;
            throw;
        }
        w.updating_ = false;
    }

    // Moves the windows belonging to one element: a registered custom child, its control and the
    // up-down of a number box. Elements drawn by the parent have none and leave early. The bounds
    // are taken as they are, so Arrange has to run before.
    static void Place(Window& w, const Element& e)
    {
        // A child window of our own (the image host) follows its element's bounds; a hidden element
        // gets no room. The window itself is never hidden: under Wine a swap chain presenting into a
        // hidden child window can block the presenting thread for good.
        if (auto c = w.custom_.find(&e); c != w.custom_.end()) {
            const Rect& b = e.Bounds();
            const bool shown = e.IsEffectivelyVisible() && b.Width > 0 && b.Height > 0;
            SetWindowPos(reinterpret_cast<HWND>(c->second), nullptr, Px(w, b.X), Px(w, b.Y), shown ? Px(w, b.Width) : 0,
                         shown ? Px(w, b.Height) : 0, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        auto it = w.handles_.find(&e);
        if (it == w.handles_.end())
            return;
        HWND child = reinterpret_cast<HWND>(it->second);
        const Rect& b = e.Bounds();
        bool visible = e.IsEffectivelyVisible() && b.Width > 0 && b.Height > 0;
        // Controls are children of the top-level window, not of the list, so nothing cuts them at
        // the viewport's edge. One that does not fit whole is hidden, with 0.5 DIP of slack for
        // rounding. In a viewport from 100 to 300, a control at 280 with height 30 ends at 310 and
        // is hidden.
        if (visible)
            if (auto clip = ClipOf(e))
                visible = b.Y >= clip->Y - 0.5 && b.Y + b.Height <= clip->Y + clip->Height + 0.5;
        const int x = Px(w, b.X), y = Px(w, b.Y), width = Px(w, b.Width);
        // A drop-down list needs room below its edit.
        const int height = Px(w, b.Height) + (e.Kind() == ElementKind::ComboBox ? Px(w, 200) : 0);
        auto spin = w.spins_.find(&e);
        // The up-down takes 20 DIPs from the right end of the number box. At 96 DPI a box 120 wide
        // gets an edit of 100 and the arrows beside it; std::max keeps the edit from a negative
        // width when the box is narrower than that.
        const int spinWidth = spin != w.spins_.end() ? Px(w, 20) : 0;
        SetWindowPos(child, nullptr, x, y, std::max(0, width - spinWidth), height,
                     SWP_NOZORDER | SWP_NOACTIVATE | (visible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
        if (spin != w.spins_.end())
            SetWindowPos(reinterpret_cast<HWND>(spin->second), nullptr, x + width - spinWidth, y, spinWidth, Px(w, b.Height),
                         SWP_NOZORDER | SWP_NOACTIVATE | (visible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
        if (e.Kind() == ElementKind::Toast)
            InvalidateRect(child, nullptr, TRUE);
    }

    // Repaints the whole client area as well, since cards and expanders are drawn there and have
    // no window that moves with them.
    static void PlaceSubtree(Window& w, Element& root)
    {
        ForEachElement(root, [&](Element& e) { Place(w, e); });
        InvalidateRect(reinterpret_cast<HWND>(w.hwnd_), nullptr, TRUE);
    }

    static void OnCommand(Window& w, WPARAM wParam, LPARAM lParam)
    {
        HWND child = reinterpret_cast<HWND>(lParam);
        const UINT code = HIWORD(wParam);
        // IDCANCEL without a control handle is how the dialog manager reports the Escape key.
        if (!child && LOWORD(wParam) == IDCANCEL) {
            w.EscapePressed.Raise();
            return;
        }
        Element* e = ElementOf(child);
        // Setting text or a selection from code can send the same notifications as the user.
        // Dropping them while updating_ is set keeps a value from being written back to the
        // element it came from.
        if (!e || w.updating_)
            return;
        switch (e->Kind()) {
        case ElementKind::Button:
        case ElementKind::HyperlinkButton:
        case ElementKind::NavigationItem:
        case ElementKind::ToggleButton:
        case ElementKind::ToggleSwitch:
            if (code == BN_CLICKED)
                e->Invoke();
            break;
        case ElementKind::TextBox:
            if (code == EN_CHANGE)
                static_cast<TextBox*>(e)->SetText(Utf8(TextOf(child)));
            break;
        case ElementKind::NumberBox:
            // A number is handed over when the edit loses the focus, not on each key, so
            // half-typed input is not judged. If the element refuses the text, Refresh puts its
            // current value back into the edit.
            if (code == EN_KILLFOCUS && !e->SetValueText(Utf8(TextOf(child))))
                Refresh(w, *e, child);
            break;
        case ElementKind::ComboBox:
            if (code == CBN_SELCHANGE)
                static_cast<ComboBox*>(e)->SetSelectedIndex(static_cast<int>(SendMessageW(child, CB_GETCURSEL, 0, 0)));
            else if (code == CBN_EDITCHANGE)
                static_cast<ComboBox*>(e)->SetText(Utf8(TextOf(child)));
            break;
        default:
            break;
        }
    }

    static void Refresh(Window& w, Element& e, HWND child)
    {
        w.updating_ = true;
        if (auto value = e.ValueText())
            SetWindowTextW(child, Wide(*value).c_str());
        w.updating_ = false;
    }

    // Turns a scroll request into a new element value. Windows does not move the thumb of a scroll
    // bar control by itself; it moves when the element reports the change and Sync runs.
    static void OnScroll(Window& w, HWND bar, WPARAM wParam)
    {
        Element* e = ElementOf(bar);
        if (!e || e->Kind() != ElementKind::ScrollBar)
            return;
        auto& range = static_cast<RangeBase&>(*e);
        SCROLLINFO info{};
        info.cbSize = sizeof(info);
        info.fMask = SIF_ALL;
        GetScrollInfo(bar, SB_CTL, &info);
        int pos = info.nPos;
        switch (LOWORD(wParam)) {
        // The left and right codes have the same values as the up and down ones, so these cases
        // serve both orientations. A page step of 100 equals nPage in Sync.
        case SB_LINELEFT: pos -= 10; break;
        case SB_LINERIGHT: pos += 10; break;
        case SB_PAGELEFT: pos -= 100; break;
        case SB_PAGERIGHT: pos += 100; break;
        case SB_THUMBTRACK:
        // nTrackPos holds the full 32-bit position during a drag, while the message parameter
        // carries just 16 bits.
        case SB_THUMBPOSITION: pos = info.nTrackPos; break;
        default: return;
        }
        pos = std::clamp(pos, 0, 900);
        (void)w;
        // The inverse of the mapping in Sync: position 450 in a range of 0 to 50 gives 25.
        range.SetValue(range.Minimum() + (range.Maximum() - range.Minimum()) * pos / 900.0);
    }

    // Painted containers: cards, expander headers, the navigation pane.
    static void Paint(Window& w, HDC dc)
    {
        const Palette& palette = PaletteFor(w.theme_);
        RECT client;
        GetClientRect(reinterpret_cast<HWND>(w.hwnd_), &client);
        // The background is filled here because WM_ERASEBKGND draws nothing; doing it in the same
        // pass as the cards reduces flicker.
        HBRUSH background = CreateSolidBrush(Ref(palette.Background));
        FillRect(dc, &client, background);
        DeleteObject(background);
        if (!w.content_)
            return;
        HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(w.font_));
        SetBkMode(dc, TRANSPARENT);
        HBRUSH card = CreateSolidBrush(Ref(palette.CardBackground));
        HPEN border = CreatePen(PS_SOLID, 1, Ref(palette.CardBorder));
        ForEachElement(*w.content_, [&](Element& e) {
            if (!e.IsEffectivelyVisible() || e.Bounds().Width <= 0 || InsideToast(e))
                return;
            // The counterpart of the clip test in Place: a card or header that sticks out of its
            // viewport is left out whole, not drawn in part.
            if (auto clip = ClipOf(e); clip && (e.Bounds().Y < clip->Y || e.Bounds().Y + e.Bounds().Height > clip->Y + clip->Height))
                return;
            const Rect& b = e.Bounds();
            RECT r{Px(w, b.X), Px(w, b.Y), Px(w, b.X + b.Width), Px(w, b.Y + b.Height)};
            if (e.Kind() == ElementKind::SettingsCard || e.Kind() == ElementKind::Expander) {
                HGDIOBJ oldBrush = SelectObject(dc, card);
                HGDIOBJ oldPen = SelectObject(dc, border);
                RoundRect(dc, r.left, r.top, r.right, r.bottom, Px(w, 8), Px(w, 8));
                // The old pen and brush go back in before the next element, because GDI cannot
                // properly delete an object that is still selected, and card and border are
                // deleted after the loop.
                SelectObject(dc, oldPen);
                SelectObject(dc, oldBrush);
                SetTextColor(dc, Ref(palette.Foreground));
                if (e.Kind() == ElementKind::SettingsCard) {
                    auto& c = static_cast<SettingsCard&>(e);
                    // The header takes the strip from 12 to 34 DIPs below the top, and the
                    // description runs from there to 8 DIPs above the bottom. Both stay within the
                    // left TextColumnShare of the card's width, clear of the rest.
                    RECT header{r.left + Px(w, 16), r.top + Px(w, 12), r.left + Px(w, b.Width * SettingsCard::TextColumnShare), r.top + Px(w, 34)};
                    DrawTextW(dc, Wide(c.Header()).c_str(), -1, &header, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
                    SetTextColor(dc, Ref(palette.SubtleForeground));
                    RECT description{header.left, header.bottom, header.right, r.bottom - Px(w, 8)};
                    DrawTextW(dc, Wide(c.Description()).c_str(), -1, &description, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
                } else {
                    auto& x = static_cast<Expander&>(e);
                    RECT header{r.left + Px(w, 16), r.top, r.right - Px(w, 16), r.top + Px(w, Expander::HeaderHeight)};
                    const std::wstring text = std::wstring(x.IsExpanded() ? L"\u25BE  " : L"\u25B8  ") + Wide(x.Header());
                    DrawTextW(dc, text.c_str(), -1, &header, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
                }
            } else if (e.Kind() == ElementKind::ImageHost) {
                // Drawn by its own child window.
            }
        });
        DeleteObject(card);
        DeleteObject(border);
        SelectObject(dc, oldFont);
    }

    // Finds the painted element under a client point; native controls receive their own clicks and
    // do not come through here. Pixels become DIPs first, so 300 at 144 DPI is 200. An expander
    // answers for its header strip alone, a card for its whole area if clicks are enabled. The
    // last match in tree order wins.
    static Element* HitPainted(Window& w, POINT pt)
    {
        Element* hit = nullptr;
        if (!w.content_)
            return nullptr;
        const double x = pt.x / Scale(w), y = pt.y / Scale(w);
        ForEachElement(*w.content_, [&](Element& e) {
            if (!e.IsEffectivelyVisible())
                return;
            const Rect& b = e.Bounds();
            if (e.Kind() == ElementKind::Expander && Rect{b.X, b.Y, b.Width, Expander::HeaderHeight}.Contains(x, y))
                hit = &e;
            if (e.Kind() == ElementKind::SettingsCard && static_cast<SettingsCard&>(e).IsClickEnabled() && b.Contains(x, y))
                hit = &e;
        });
        return hit;
    }

    static ScrollViewer* ScrollerAt(Window& w, POINT pt)
    {
        ScrollViewer* hit = nullptr;
        if (!w.content_)
            return nullptr;
        const double x = pt.x / Scale(w), y = pt.y / Scale(w);
        ForEachElement(*w.content_, [&](Element& e) {
            const Rect& b = e.Bounds();
            // A RowList is cast to ScrollViewer as well, so it must remain derived from it.
            if ((e.Kind() == ElementKind::RowList || e.Kind() == ElementKind::ScrollViewer) && e.IsEffectivelyVisible() &&
                b.Contains(x, y))
                hit = static_cast<ScrollViewer*>(&e);
        });
        return hit;
    }

    // Answers true when the message is dealt with, and result, 0 unless set here, is returned to
    // the system. False passes the message on to DefWindowProcW.
    static bool Handle(Window& w, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
    {
        switch (message) {
        case WM_COMMAND:
            OnCommand(w, wParam, lParam);
            return true;
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (header->code == UDN_DELTAPOS) {
                if (Element* e = ElementOf(header->hwndFrom); e && e->Kind() == ElementKind::NumberBox) {
                    static_cast<NumberBox*>(e)->Step(reinterpret_cast<NMUPDOWN*>(lParam)->iDelta);
                    result = 1; // the number box keeps its own value
                    return true;
                }
            }
            return false;
        }
        case WM_HSCROLL:
        case WM_VSCROLL:
            OnScroll(w, reinterpret_cast<HWND>(lParam), wParam);
            return true;
        case WM_MOUSEWHEEL: {
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // Wheel messages carry screen coordinates, unlike mouse button messages, while
            // ScrollerAt expects client ones.
            ScreenToClient(hwnd, &pt);
            if (ScrollViewer* scroller = ScrollerAt(w, pt)) {
                // One notch is 120 units and scrolls 48 DIPs; a fine wheel sending 60 scrolls 24.
                // Turning the wheel away from the user is positive and must lower the offset,
                // hence the minus.
                scroller->SetVerticalOffset(scroller->VerticalOffset() - GET_WHEEL_DELTA_WPARAM(wParam) / 120.0 * 48);
                return true;
            }
            return false;
        }
        case WM_LBUTTONDOWN: {
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (Element* e = HitPainted(w, pt))
                e->Invoke();
            return true;
        }
        case WM_DROPFILES: {
            HDROP drop = reinterpret_cast<HDROP>(wParam);
            std::vector<std::string> files;
            const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
            for (UINT i = 0; i < count; ++i) {
                // With a null buffer the call answers the length without the terminator, so one
                // character is added for it, and the resize takes it off again.
                std::wstring name(static_cast<size_t>(DragQueryFileW(drop, i, nullptr, 0)) + 1, L'\0');
                name.resize(DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size())));
                files.push_back(Utf8(name));
            }
            // Released before the event is raised, so a handler that throws cannot leak the drop
            // data.
            DragFinish(drop);
            w.FilesDropped.Raise(files);
            return true;
        }
        case WM_SIZE:
            // Done at once, not queued, so that SizeChanged handlers find the elements already
            // arranged for the new size.
            w.UpdateLayout();
            w.SizeChanged.Raise(w.ClientSizeDips());
            return true;
        case WM_DPICHANGED: {
            // dpi_ and the font must be updated first: SetWindowPos below can send WM_SIZE
            // straight away, and that layout already converts with the new scale. The UpdateLayout
            // at the end covers a suggested size equal to the current one, which sends no WM_SIZE.
            w.dpi_ = HIWORD(wParam);
            MakeFont(w);
            const RECT* suggested = reinterpret_cast<RECT*>(lParam);
            SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            w.DpiChanged.Raise(w.dpi_);
            w.UpdateLayout();
            return true;
        }
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            // The system's own minimum stays as the lower limit. This size includes the frame,
            // unlike WindowOptions' Width and Height, which describe the client area.
            info->ptMinTrackSize.x = std::max<LONG>(info->ptMinTrackSize.x, Px(w, w.minWidth_));
            info->ptMinTrackSize.y = std::max<LONG>(info->ptMinTrackSize.y, Px(w, w.minHeight_));
            return true;
        }
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN: {
            const Palette& palette = PaletteFor(w.theme_);
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, Ref(palette.Foreground));
            SetBkColor(dc, Ref(palette.Background));
            result = static_cast<LRESULT>(w.brush_);
            return true;
        }
        case WM_ERASEBKGND:
            result = 1;
            return true;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            Paint(w, dc);
            EndPaint(hwnd, &ps);
            return true;
        }
        case WM_PRINTCLIENT:
            // The caller supplies the device context, as for a capture, so BeginPaint and EndPaint
            // have no place here.
            Paint(w, reinterpret_cast<HDC>(wParam));
            return true;
        case WM_CLOSE: {
            bool cancel = false;
            w.Closing.Raise(cancel);
            if (!cancel)
                DestroyWindow(hwnd);
            return true;
        }
        case WM_DESTROY:
            // Raised while hwnd_ still names the window, so handlers can use the handle. Returning
            // false lets the default processing follow.
            w.Closed.Raise();
            return false;
        case WM_NCDESTROY:
            // The last message a window gets. Clearing the slot sends stray messages to the
            // default procedure, and a zero hwnd_ tells Close, UpdateLayout and the destructor
            // that there is nothing left to act on.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            w.hwnd_ = 0;
            return false;
        default:
            return false;
        }
    }

};

namespace {
// Draws a toast and all its parts in one window, and finds clicks on its close button by position.
// Until Impl::Create has stored the element, and again once OnDetached has cleared it, the cast
// gives null and messages take the default path.
LRESULT CALLBACK ToastProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        auto* toast = dynamic_cast<Controls::Toast*>(ElementOf(hwnd));
        if (!toast)
            return DefWindowProcW(hwnd, message, wParam, lParam);
        switch (message) {
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
        case WM_PRINTCLIENT: {
            PAINTSTRUCT ps{};
            HDC dc = message == WM_PAINT ? BeginPaint(hwnd, &ps) : reinterpret_cast<HDC>(wParam);
            RECT r;
            GetClientRect(hwnd, &r);
            HWND parent = GetParent(hwnd);
            // The parent is a top-level window, so its slot holds a Window and not an Element. It
            // is null once the parent has handled WM_NCDESTROY; the light palette is used then.
            Window* owner = reinterpret_cast<Window*>(GetWindowLongPtrW(parent, GWLP_USERDATA));
            const Palette& palette = PaletteFor(owner ? owner->Theme() : ElementTheme::Light);
            const auto& look = toast->Look();
            // Opacity is shown by blending the card into the window background.
            const double alpha = std::clamp(toast->Opacity(), 0.0, 1.0);
            const Color fill = Blend(palette.Background, {look.Background.R, look.Background.G, look.Background.B}, alpha);
            const Color edge = Blend(palette.Background, {look.Border.R, look.Border.G, look.Border.B}, alpha);
            const Color ink = Blend(palette.Background, {27, 27, 27}, alpha);
            HBRUSH brush = CreateSolidBrush(Ref(fill));
            HPEN pen = CreatePen(PS_SOLID, 2, Ref(edge));
            HGDIOBJ oldBrush = SelectObject(dc, brush);
            HGDIOBJ oldPen = SelectObject(dc, pen);
            // The pen is 2 pixels wide and centred on the outline, so the shape is drawn 1 pixel
            // inside the client area to keep the edge from being cut.
            RoundRect(dc, r.left + 1, r.top + 1, r.right - 1, r.bottom - 1, 12, 12);
            SelectObject(dc, oldPen);
            SelectObject(dc, oldBrush);
            DeleteObject(pen);
            DeleteObject(brush);
            HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
            HGDIOBJ oldFont = SelectObject(dc, font);
            SetBkMode(dc, TRANSPARENT);
            // Pixels per DIP, taken from the window's real width: 540 pixels for 360 DIPs give
            // 1.5. The lower limit of 1.0 avoids a division by zero before the first layout.
            // Bounds count from the top-level window, so local subtracts the toast's origin before
            // scaling.
            const double scale = (r.right - r.left) / std::max(1.0, toast->Bounds().Width);
            auto local = [&](const Element& e) {
                const Rect& b = e.Bounds();
                const Rect& t = toast->Bounds();
                return RECT{static_cast<LONG>((b.X - t.X) * scale), static_cast<LONG>((b.Y - t.Y) * scale),
                            static_cast<LONG>((b.X - t.X + b.Width) * scale), static_cast<LONG>((b.Y - t.Y + b.Height) * scale)};
            };
            SetTextColor(dc, Ref(edge));
            RECT glyph = local(toast->Glyph());
            DrawTextW(dc, Wide(toast->Glyph().Text()).c_str(), -1, &glyph, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            SetTextColor(dc, Ref(ink));
            RECT title = local(toast->Title());
            DrawTextW(dc, Wide(toast->Title().Text()).c_str(), -1, &title, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
            RECT text = local(toast->Message());
            DrawTextW(dc, Wide(toast->Message().Text()).c_str(), -1, &text, DT_LEFT | DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX);
            RECT close = local(toast->CloseButton());
            DrawTextW(dc, Wide(toast->CloseButton().Content()).c_str(), -1, &close, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            SelectObject(dc, oldFont);
            if (message == WM_PAINT)
                EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_LBUTTONUP: {
            // Despite its name this is the toast's width in DIPs; divided by the pixel width it
            // turns the click into DIPs. In a toast of 360 DIPs and 540 pixels, pixel 510 is 340
            // DIPs from its left edge. The vertical line divides by the width as well, because
            // both axes share one ratio.
            const double scale = std::max(1.0, toast->Bounds().Width);
            RECT r;
            GetClientRect(hwnd, &r);
            const double x = toast->Bounds().X + GET_X_LPARAM(lParam) * scale / std::max<LONG>(1, r.right);
            const double y = toast->Bounds().Y + GET_Y_LPARAM(lParam) * scale / std::max<LONG>(1, r.right);
            const Rect& c = toast->CloseButton().Bounds();
            if (x >= c.X && x < c.X + c.Width && y >= c.Y && y < c.Y + c.Height)
                toast->CloseButton().Invoke();
            return 0;
        }
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
        }
    } catch (...) {
        Application::ReportUnhandled(std::current_exception());
        return 0;
    }
}
} // namespace

// Builds the window without content; SetContent adds that later. hwnd_ is not assigned here but by
// Impl::Procedure during CreateWindowExW, and dpi_ and the font must exist before the size can be
// worked out and controls made.
Window::Window(const WindowOptions& options)
    : minWidth_(options.MinWidth), minHeight_(options.MinHeight), padding_(options.Padding)
{
    // Registers the progress bar and up-down classes that Impl::Create needs. The static runs this
    // once, for the first window of the process.
    static bool commonControls = [] {
        INITCOMMONCONTROLSEX init{sizeof(init), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_UPDOWN_CLASS | ICC_BAR_CLASSES};
        return InitCommonControlsEx(&init) != FALSE;
    }();
    (void)commonControls;
    theme_ = Utilities::ThemeExtensions::CurrentTheme() == ElementTheme::Dark ? ElementTheme::Dark : ElementTheme::Light;
    const wchar_t* cls = RegisterWindowClassOnce(L"Ostrel.Ui.Window", &Impl::Procedure, nullptr, CS_HREDRAW | CS_VREDRAW);
    dpi_ = DpiOf(nullptr);
    Impl::MakeFont(*this);
    Impl::MakeBrush(*this);
    HWND owner = reinterpret_cast<HWND>(options.Owner);
    const DWORD style = owner ? (WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN) : (WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN);
    // Width and Height mean the client area, so the frame is added around it before the window is
    // created.
    RECT frame{0, 0, Impl::Px(*this, options.Width), Impl::Px(*this, options.Height)};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    HWND hwnd = CreateWindowExW(owner ? WS_EX_DLGMODALFRAME : 0, cls, Wide(options.Title).c_str(), style, CW_USEDEFAULT,
                                CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, owner, nullptr,
                                GetModuleHandleW(nullptr), this);
    if (!hwnd)
        throw Win32Failure("CreateWindowExW");
    // The window may open on a monitor whose DPI differs from the screen value used so far. The
    // font is then made again, before there are controls to use it.
    const UINT actual = DpiOf(hwnd);
    if (actual != dpi_) {
        dpi_ = actual;
        Impl::MakeFont(*this);
    }
    if (options.IconResource) {
        HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(options.IconResource));
        SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
    DragAcceptFiles(hwnd, TRUE);
    if (options.Visible)
        ShowWindow(hwnd, options.Activate ? SW_SHOW : SW_SHOWNOACTIVATE);
}

Window::~Window()
{
    *alive_ = false;
    // Views go first, while the window and the elements they refer to still exist. The content is
    // detached next, with hwnd_ still valid. DestroyWindow then sends WM_DESTROY, so Closed can be
    // raised from within this destructor. Font and brush go last because controls may use them
    // until their windows are gone.
    views_.clear();
    if (content_) {
        Roots().erase(content_.get());
        content_->AttachHost(nullptr);
    }
    if (hwnd_)
        DestroyWindow(reinterpret_cast<HWND>(hwnd_));
    if (font_)
        DeleteObject(reinterpret_cast<HFONT>(font_));
    if (brush_)
        DeleteObject(reinterpret_cast<HBRUSH>(brush_));
}

void Window::SetTitle(const std::string& title)
{
    SetWindowTextW(reinterpret_cast<HWND>(hwnd_), Wide(title).c_str());
}

void Window::SetMinSize(double width, double height)
{
    minWidth_ = width;
    minHeight_ = height;
}

// Detaches the old tree before letting go of it, then registers the new root before attaching, so
// WindowOf already works for code that runs during the attach. A null content leaves the window
// empty.
void Window::SetContent(std::shared_ptr<Element> content)
{
    if (content_) {
        Roots().erase(content_.get());
        content_->AttachHost(nullptr);
    }
    content_ = std::move(content);
    if (content_) {
        Roots()[content_.get()] = this;
        content_->AttachHost(this);
    }
    UpdateLayout();
}

std::vector<Element*> Window::OpenPopups()
{
    std::vector<Element*> roots;
    for (Window* popup : popups_)
        if (popup->content_)
            roots.push_back(popup->content_.get());
    return roots;
}

// The pointer is borrowed: whoever adds a popup must call RemovePopup before destroying it, or
// OpenPopups would read a dead window.
void Window::AddPopup(Window* popup)
{
    popups_.push_back(popup);
}

void Window::RemovePopup(Window* popup)
{
    std::erase(popups_, popup);
}

Size Window::ClientSizeDips() const
{
    RECT client{};
    GetClientRect(reinterpret_cast<HWND>(hwnd_), &client);
    return {client.right / Impl::Scale(*this), client.bottom / Impl::Scale(*this)};
}

// Posted, not sent, so the caller's code finishes first. The message takes the same way as the
// close box, and Closing handlers can still refuse.
void Window::Close()
{
    if (hwnd_)
        PostMessageW(reinterpret_cast<HWND>(hwnd_), WM_CLOSE, 0, 0);
}

void Window::UpdateLayout()
{
    // Cleared before arranging, so that a change made during Arrange can queue another pass.
    layoutQueued_ = false;
    if (!content_ || !hwnd_)
        return;
    const Size size = ClientSizeDips();
    // Padding counts on both sides: a client width of 440 with a padding of 16 leaves 408.
    // std::max keeps a very small window from giving a negative size.
    content_->Arrange({padding_, padding_, std::max(0.0, size.Width - 2 * padding_), std::max(0.0, size.Height - 2 * padding_)});
    Impl::PlaceSubtree(*this, *content_);
}

std::optional<Ostrel::Peekora::Core::Utilities::WindowPosition> Window::Placement() const
{
    return Ostrel::Peekora::Core::Utilities::WindowPosition::Get(reinterpret_cast<HWND>(hwnd_));
}

bool Window::RestorePlacement(const Ostrel::Peekora::Core::Utilities::WindowPosition& position)
{
    return position.Restore(reinterpret_cast<HWND>(hwnd_));
}

uintptr_t Window::HandleOf(const Element& element) const
{
    auto it = handles_.find(&element);
    return it == handles_.end() ? 0 : it->second;
}

// Walks the new subtree and makes what is missing: views for image hosts and controls for realized
// kinds. Elements already known are skipped, so attaching a tree again does not create duplicates.
// Placing is left to the layout requested at the end.
void Window::OnAttached(Element& element)
{
    ForEachElement(element, [this](Element& e) {
        if (e.Kind() == ElementKind::ImageHost && !views_.count(&e)) {
            if (auto host = std::dynamic_pointer_cast<ImageHost>(e.shared_from_this()))
                views_[&e] = std::make_unique<ImageHostView>(*this, host);
            return;
        }
        if (!IsRealized(e.Kind()) || InsideToast(e) || handles_.count(&e))
            return;
        HWND child = Impl::Create(*this, e);
        handles_[&e] = reinterpret_cast<uintptr_t>(child);
        Impl::Sync(*this, e, child);
    });
    OnLayoutInvalidated(element);
}

void Window::OnDetached(Element& element)
{
    ForEachElement(element, [this](Element& e) {
        auto it = handles_.find(&e);
        if (it != handles_.end()) {
            HWND child = reinterpret_cast<HWND>(it->second);
            // Destroying a control can still send notifications to the parent, such as the focus
            // loss of an edit. With the slot cleared, OnCommand finds no element and does not act
            // on one that is leaving.
            SetWindowLongPtrW(child, GWLP_USERDATA, 0);
            DestroyWindow(child);
            handles_.erase(it);
        }
        auto spin = spins_.find(&e);
        if (spin != spins_.end()) {
            DestroyWindow(reinterpret_cast<HWND>(spin->second));
            spins_.erase(spin);
        }
        // Just the record is dropped; this class does not destroy a registered custom child. The
        // element pointer must leave the maps here, since a later element could be given the same
        // address.
        custom_.erase(&e);
        views_.erase(&e);
    });
    if (hwnd_)
        InvalidateRect(reinterpret_cast<HWND>(hwnd_), nullptr, TRUE);
}

// Carries one element change over to the screen, chosen by property name: a move, a repaint of a
// toast, a new placement of a subtree, a repaint of the parent, or new text and state for the
// control.
void Window::OnPropertyChanged(Element& element, std::string_view property)
{
    if (property == "Bounds") {
        Impl::Place(*this, element);
        return;
    }
    // Texts inside a toast are painted by the toast.
    if (InsideToast(element)) {
        for (Element* e = element.Parent(); e; e = e->Parent())
            if (uintptr_t toast = HandleOf(*e))
                InvalidateRect(reinterpret_cast<HWND>(toast), nullptr, TRUE);
        return;
    }
    HWND child = reinterpret_cast<HWND>(HandleOf(element));
    // These change whether descendants are visible or clipped, which Place works out from their
    // ancestors, so the whole subtree is placed again.
    if (property == "IsVisible" || property == "VerticalOffset" || property == "IsExpanded") {
        Impl::PlaceSubtree(*this, element);
        return;
    }
    // An element without a control is drawn by the window itself, so the window is repainted.
    if (!child) {
        if (hwnd_)
            InvalidateRect(reinterpret_cast<HWND>(hwnd_), nullptr, TRUE);
        return;
    }
    updating_ = true;
    if (property == "Text" || property == "Content" || property == "Header" || property == "Value") {
        if (element.Kind() == ElementKind::TextBox || element.Kind() == ElementKind::NumberBox) {
            const std::wstring now = TextOf(child), wanted = Wide(element.ValueText().value_or(""));
            // Writing to an edit moves the caret to the start. When the user types, the text comes
            // back here from SetText already equal to what the edit shows, and leaving it alone
            // keeps the caret in place.
            if (now != wanted)
                SetWindowTextW(child, wanted.c_str());
        } else if (element.Kind() == ElementKind::TextBlock) {
            SetWindowTextW(child, Wide(static_cast<TextBlock&>(element).Text()).c_str());
        } else if (element.Kind() == ElementKind::ToggleSwitch) {
            SetWindowTextW(child, Wide(static_cast<ToggleSwitch&>(element).Header()).c_str());
        } else if (auto* button = dynamic_cast<Button*>(&element)) {
            SetWindowTextW(child, Wide(button->Content()).c_str());
        }
    }
    if (property == "IsReadOnly")
        SendMessageW(child, EM_SETREADONLY, static_cast<TextBox&>(element).IsReadOnly(), 0);
    updating_ = false;
    // A combo box gets its text in Sync. For the other kinds a Text change has been dealt with
    // above.
    if (property != "Text" || element.Kind() == ElementKind::ComboBox)
        Impl::Sync(*this, element, child);
    if (element.Kind() == ElementKind::Toast)
        InvalidateRect(child, nullptr, TRUE);
}

// Merges requests: the first one queues a layout and later ones return until it has run. A thread
// without a dispatcher has no later turn, so there the layout runs at once.
void Window::OnLayoutInvalidated(Element&)
{
    if (layoutQueued_)
        return;
    auto ui = Dispatcher::ForCurrentThread();
    if (!ui) {
        UpdateLayout();
        return;
    }
    layoutQueued_ = true;
    // The queued call holds a bare this and may run after the window is gone. alive_ is set false
    // in the destructor and freed with the window, so the call tests it before touching a member.
    std::weak_ptr<bool> alive = alive_;
    // If the queue refuses the call, the flag must be lowered again, or later requests would wait
    // for a layout that does not come.
    if (!ui->TryEnqueue([this, alive] {
            if (auto a = alive.lock(); a && *a)
                UpdateLayout();
        }))
        layoutQueued_ = false;
}

void Window::SetRequestedTheme(ElementTheme theme)
{
    theme_ = theme == ElementTheme::Dark ? ElementTheme::Dark : ElementTheme::Light;
    Impl::MakeBrush(*this);
    // Child windows are included, so that the controls ask for their colours and the new brush
    // again.
    if (hwnd_)
        RedrawWindow(reinterpret_cast<HWND>(hwnd_), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void Window::SetCaptionColors(Color, Color, Color)
{
    // Plain Win32 captions keep the system's button colours.
}

ImageHostView* Window::ViewOf(const Element& imageHost) const
{
    auto it = views_.find(&imageHost);
    return it == views_.end() ? nullptr : it->second.get();
}

// Records one native window for an element, replacing an earlier one, and places it straight away
// through the Bounds path. The handle has to stay valid until the element is detached.
void Window::RegisterCustomChild(Element& element, uintptr_t childHandle)
{
    custom_[&element] = childHandle;
    OnPropertyChanged(element, "Bounds");
}

// Null for a null element and for one whose root is not the content of a window; Show then uses
// the default owner.
Window* Win32DialogService::WindowOf(Element* element)
{
    if (!element)
        return nullptr;
    auto it = Roots().find(&element->Root());
    return it == Roots().end() ? nullptr : it->second;
}

// Returns as soon as the dialog is on screen. The answer arrives through then, later, in a
// dispatcher turn if there is one. The dialog is built hidden, filled, centred over its disabled
// owner and shown last.
void Win32DialogService::Show(Element* owner, const DialogRequest& request, std::function<void(DialogResult)> then)
{
    Window* ownerWindow = WindowOf(owner);
    if (!ownerWindow)
        ownerWindow = defaultOwner_;
    WindowOptions options;
    options.Title = request.Title;
    // For read-only text, the padding of 16 leaves 448 of the 480 DIPs in height. The text box
    // takes 380, which leaves 68 for the gap and the buttons.
    options.Width = request.ReadOnlyText ? 640 : 440;
    options.Height = request.ReadOnlyText ? 480 : 200;
    options.Owner = ownerWindow ? ownerWindow->Handle() : 0;
    options.Visible = false;
    options.Padding = 16;
    open_ = std::make_unique<Window>(options);
    Window* dialog = open_.get();

    auto content = std::make_shared<Panel>("DialogRoot", Orientation::Vertical, 12);
    if (request.ReadOnlyText) {
        auto text = content->AddNew<TextBox>("DialogText", request.Content);
        text->SetIsMultiline(true);
        text->SetIsReadOnly(true);
        text->SetFixedHeight(380);
    } else {
        content->AddNew<TextBlock>("DialogContent", request.Content)->SetIsWrapping(true);
    }
    auto buttons = content->AddNew<Panel>("DialogButtons", Orientation::Horizontal, 8);
    // Created empty, so that the buttons can capture it now while its body is assigned further
    // down. The body must be in place before the dialog is shown and can be answered.
    auto finish = std::make_shared<std::function<void(DialogResult)>>();
    auto add = [&](const std::string& text, const char* name, DialogResult result) {
        // An empty label means the caller does not want that button.
        if (text.empty())
            return;
        auto button = buttons->AddNew<Button>(name, text);
        button->Click += [finish, result](Element&) { (*finish)(result); };
    };
    add(request.PrimaryButton, "DialogPrimaryButton", DialogResult::Primary);
    add(request.SecondaryButton, "DialogSecondaryButton", DialogResult::Secondary);
    add(request.CloseButton, "DialogCloseButton", DialogResult::None);

    HWND ownerHandle = ownerWindow ? reinterpret_cast<HWND>(ownerWindow->Handle()) : nullptr;
    // Shared by each way of answering, so the first one counts. Escape following a click finds the
    // flag set and then is not called twice.
    auto finished = std::make_shared<bool>(false);
    *finish = [this, dialog, ownerWindow, ownerHandle, then, finished](DialogResult result) {
        if (*finished || open_.get() != dialog)
            return;
        *finished = true;
        // The owner is enabled before the dialog is hidden. A disabled window cannot be activated,
        // so in the other order Windows could bring another program to the front.
        if (ownerHandle)
            EnableWindow(ownerHandle, TRUE);
        if (ownerWindow)
            ownerWindow->RemovePopup(dialog);
        ShowWindow(reinterpret_cast<HWND>(dialog->Handle()), SW_HIDE);
        // The dialog's own window procedure is still on the stack: release it afterwards.
        auto released = std::shared_ptr<Window>(open_.release());
        auto ui = Dispatcher::ForCurrentThread();
        // The queued copy keeps the dialog alive until a later turn, then lets go of it before
        // calling then. open_ is already empty by that time, so then may open the next dialog.
        auto done = [released, then, result]() mutable {
            released.reset();
            if (then)
                then(result);
        };
        // Without a dispatcher, or when the queue refuses, the answer is given right away.
        if (!ui || !ui->TryEnqueue(done))
            done();
    };
    dialog->Closing += [finish](bool& cancel) {
        // The close is refused so that WM_CLOSE does not destroy the window; finish hides it and
        // releases it in its own time.
        cancel = true;
        (*finish)(DialogResult::None);
    };
    dialog->EscapePressed += [finish] { (*finish)(DialogResult::None); };
    dialog->SetContent(content);
    if (ownerWindow)
        ownerWindow->AddPopup(dialog);
    if (ownerHandle) {
        // Disabling the owner is what makes the dialog modal; finish undoes it.
        EnableWindow(ownerHandle, FALSE);
        // Centred over its owner, as a message box is.
        RECT o, d;
        GetWindowRect(ownerHandle, &o);
        GetWindowRect(reinterpret_cast<HWND>(dialog->Handle()), &d);
        // Half the difference in size is added to the owner's corner: an owner at 100 that is 1000
        // wide puts a dialog of 440 at 100 + 280 = 380.
        SetWindowPos(reinterpret_cast<HWND>(dialog->Handle()), nullptr, o.left + ((o.right - o.left) - (d.right - d.left)) / 2,
                     o.top + ((o.bottom - o.top) - (d.bottom - d.top)) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ShowWindow(reinterpret_cast<HWND>(dialog->Handle()), SW_SHOW);
    dialog->UpdateLayout();
}

} // namespace Ostrel::Peekora::WinUI::Ui
