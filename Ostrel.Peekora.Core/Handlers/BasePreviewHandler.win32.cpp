/*
 * Runs one preview as a child window that is sized to the host's parent window and driven by the
 * host's COM calls. An Initialize call stores the item, SetWindow stores the parent, and DoPreview
 * then creates the window and the subclass's surface; Unload takes both down. Window messages
 * reach the handler through an id kept as a window property and looked up in a locked process-wide
 * table, so a late message can't touch a dead object. Scale, scroll bars and toast change together
 * through SetScale, and a second locked list lets a refresh reach the preview windows.
 */
#include "Ostrel.Peekora.Core/Handlers/BasePreviewHandler.h"

#include <shellscalingapi.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/CommonEvents.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/Handlers/PreviewMath.h"
#include "Ostrel.Peekora.Core/Handlers/ShellItemSupport.h"
#include "Ostrel.Peekora.Core/History.h"
#include "Ostrel.Peekora.Core/IOUtilities.h"
#include "Ostrel.Peekora.Core/PreviewRefreshSignal.h"
#include "Ostrel.Peekora.Core/ProductInfo.h"
#include "Ostrel.Peekora.Core/Utilities/ToastWindow.h"

namespace Ostrel::Peekora::Core::Handlers {

using Microsoft::WRL::ComPtr;

namespace {

// Window handles resolve to handlers through this table, never through a raw pointer kept in
// the window: a window that outlives its handler finds nothing.
struct HandlerTable {
    std::mutex Lock;
    // Plain pointers without a reference, so an entry doesn't keep its handler alive. That is why
    // the destructor must erase its entry, and why FromHandle takes a reference while it still
    // holds the lock.
    std::map<uintptr_t, BasePreviewHandler*> Handlers;
    // Ids start at 1 because 0 means "no handler": GetPropW returns null for a missing property,
    // and selfHandle_ is 0 until registration.
    uintptr_t Next = 1;
};

HandlerTable& Table()
{
    // Built on first use, which the language makes thread-safe; the lock inside guards only the
    // contents.
    static HandlerTable table;
    return table;
}

struct PreviewWindowList {
    std::mutex Lock;
    std::vector<HWND> Windows;
};

PreviewWindowList& Windows()
{
    static PreviewWindowList list;
    return list;
}

// One flag for the whole process: the first DoPreview to turn it on subscribes to the refresh
// signal, and later handlers find it already set.
std::atomic<bool>& Listening()
{
    static std::atomic<bool> listening{false};
    return listening;
}

std::wstring Prefixed(const char* suffix)
{
    auto* product = ProductInfo::TryGetCurrent();
    std::string prefix = product ? product->CompanyPrefix() : std::string("OstrelKemdale");
    return Wide(prefix + "." + suffix);
}

std::string Hex(uint32_t value)
{
    // Two characters of prefix, eight digits and the terminator need 11 bytes, so 16 hold any
    // 32-bit value.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// The result keeps its dot, so "clip.gif" gives ".gif". A missing name or a name without an
// extension gives an empty string.
std::string ExtensionOf(const std::optional<std::string>& name)
{
    if (!name)
        return {};
    auto ext = PathFromUtf8(*name).extension();
    return PathToUtf8(ext);
}

// The name may be a shell display name with no file behind it, so anything but a regular file
// counts as 0 bytes. Failures also end as 0, because the length is only reported in an event and
// must not make initialization fail.
uint64_t LengthOf(const std::optional<std::string>& name)
{
    if (!name)
        return 0;
    try {
        std::error_code ec;
        auto path = PathFromUtf8(*name);
        if (!std::filesystem::is_regular_file(path, ec))
            return 0;
        return std::filesystem::file_size(path);
    } catch (const std::exception& e) {
        Diagnostics::TraceWarning("Cannot read the item's length: " + Ostrel::Diagnostics::ExceptionText(e));
        return 0;
    }
}

int64_t Ticks()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// Restores the thread's DPI awareness when it leaves.
class PerMonitorAwareness {
  public:
    // A window takes its DPI awareness from the thread that creates it, and coordinates are scaled
    // to match the thread's awareness. The entry points that size or create the window therefore
    // hold one of these for the whole call.
    PerMonitorAwareness() : previous_(SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {}
    ~PerMonitorAwareness()
    {
        // Null means the switch failed, so there is no earlier context to put back.
        if (previous_ != nullptr)
            SetThreadDpiAwarenessContext(previous_);
    }

  private:
    DPI_AWARENESS_CONTEXT previous_;
};

SCROLLINFO ScrollInfo(UINT mask)
{
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = mask;
    return info;
}

int32_t SystemMetric(int index)
{
    return GetSystemMetrics(index);
}

} // namespace

std::wstring BasePreviewHandler::ClassName()
{
    // Computed once and kept, because registration, lookup and window creation must all use the
    // same string even if the current product changes later.
    static const std::wstring name = Prefixed("QuarnelPreviewHandler");
    return name;
}

std::wstring BasePreviewHandler::HandlePropName()
{
    // Fixed after the first call for the same reason: SetPropW, GetPropW and RemovePropW match on
    // this string.
    static const std::wstring name = Prefixed("QuarnelHandle");
    return name;
}

BasePreviewHandler::BasePreviewHandler() = default;

BasePreviewHandler::~BasePreviewHandler()
{
    // Taking the table's lock here makes destruction wait for a FromHandle that is looking at this
    // object.
    ReleaseSelfHandle();
}

// After this, messages to the window fall through to the default procedure. A second call does
// nothing, so Unload followed by the destructor is fine.
void BasePreviewHandler::ReleaseSelfHandle()
{
    if (selfHandle_ == 0)
        return;
    std::lock_guard guard(Table().Lock);
    Table().Handlers.erase(selfHandle_);
    selfHandle_ = 0;
}

ComPtr<BasePreviewHandler> BasePreviewHandler::FromHandle(HWND window)
{
    try {
        if (window == nullptr)
            return nullptr;
        auto id = reinterpret_cast<uintptr_t>(GetPropW(window, HandlePropName().c_str()));
        if (id == 0)
            return nullptr;
        std::lock_guard guard(Table().Lock);
        auto it = Table().Handlers.find(id);
        // TryAddRef can refuse, and the handler then counts as gone. It must run under the lock,
        // since the destructor needs the same lock to remove the entry and the pointer stays valid
        // until then.
        if (it == Table().Handlers.end() || !it->second->TryAddRef())
            return nullptr;
        ComPtr<BasePreviewHandler> handler;
        // Attach takes over the reference from TryAddRef; a plain assignment would add a second
        // one and leak the handler.
        handler.Attach(it->second);
        return handler;
    } catch (const std::exception& e) {
        Diagnostics::TraceError("Exception in FromHandle: " + Ostrel::Diagnostics::ExceptionText(e));
        return nullptr;
    }
}

// IObjectWithSite

STDMETHODIMP BasePreviewHandler::SetSite(IUnknown* site)
{
    // The smart pointer adds a reference to the new site and releases the old one; a null site
    // just lets go.
    site_ = site;
    return S_OK;
}

STDMETHODIMP BasePreviewHandler::GetSite(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (!site_)
        return E_NOINTERFACE;
    return site_->QueryInterface(riid, ppv);
}

// Initialization

HRESULT BasePreviewHandler::Initialized(const std::optional<std::string>& name, uint64_t length, int64_t start,
                                        HRESULT hr)
{
    std::string ext = ExtensionOf(name);
    if (FAILED(hr)) {
        Diagnostics::Event(CommonEvents::PreviewInitializeFailed, {ext, Hex(static_cast<uint32_t>(hr))});
    } else {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        // Multiplying before dividing keeps the milliseconds: 25,000 ticks at 10,000,000 per
        // second give 25,000,000 / 10,000,000 = 2, with the fraction dropped. The max guards
        // against division by zero.
        int64_t ms = (Ticks() - start) * 1000 / std::max<int64_t>(frequency.QuadPart, 1);
        // Rounds to one decimal: 1,600,000 bytes are about 1.526 MiB, times ten is 15.26, rounded
        // to 15, so 1.5 is reported.
        double mib = std::nearbyint(static_cast<double>(length) / 1048576.0 * 10.0) / 10.0;
        Diagnostics::Event(CommonEvents::PreviewInitialized, {ext, mib, ms});
    }
    return hr;
}

STDMETHODIMP BasePreviewHandler::Initialize(IStream* stream, DWORD)
{
    int64_t start = Ticks();
    // Declared outside the lambdas because the second fills it and the third reports from it;
    // until then the report has no stream name.
    StreamFacts facts;
    return InitializeItem(
        stream, [this] { ResetItem(); },
        [&](IStream* source) {
            facts = StatOf(source);
            parsingName_ = facts.Name;
            Diagnostics::Event(CommonEvents::StreamInitialization, {ExtensionOf(facts.Name)});
            return E_FAIL; // previews need a file or a shell item
        },
        [&](HRESULT hr) { return Initialized(facts.Name, facts.Size, start, hr); });
}

HRESULT BasePreviewHandler::InitializeNamed(const std::optional<std::string>& name, bool loaded, int64_t start)
{
    // The name is stored only after a successful load, so ParsingName never takes on the name of
    // an item the subclass rejected.
    if (loaded)
        parsingName_ = name;
    return Initialized(name, LengthOf(name), start, loaded ? S_OK : E_FAIL);
}

STDMETHODIMP BasePreviewHandler::Initialize(LPCWSTR path, DWORD)
{
    int64_t start = Ticks();
    // Shared by the two lambdas below: the load step sets it, so a failure reported after that
    // point still carries the extension and length.
    std::optional<std::string> name;
    return InitializeItem(
        path, [this] { ResetItem(); },
        [&](const std::string& utf8) {
            name = utf8;
            return InitializeNamed(name, InitializeWithFile(*name), start);
        },
        [&](HRESULT hr) { return Initialized(name, LengthOf(name), start, hr); });
}

STDMETHODIMP BasePreviewHandler::Initialize(IShellItem* item, DWORD)
{
    int64_t start = Ticks();
    std::optional<std::string> name;
    return InitializeItem(
        item, [this] { ResetItem(); },
        [&](IShellItem* shellItem) {
            name = DisplayNameOf(shellItem);
            return InitializeNamed(name, InitializeWithShellItem(shellItem), start);
        },
        [&](HRESULT hr) { return Initialized(name, LengthOf(name), start, hr); });
}

// Returns the handler to its state before an item. It also runs when no window exists, where the
// scroll and repaint steps do nothing.
void BasePreviewHandler::ResetItem()
{
    DisposeToast();
    parsingName_.reset();
    SetScale(1.0f);
    SetScrollInfo();
}

// Window placement

STDMETHODIMP BasePreviewHandler::SetWindow(HWND parent, const RECT*)
{
    try {
        PerMonitorAwareness awareness;
        return SetWindowCore(parent);
    } catch (...) {
        return LogException(std::current_exception());
    }
}

HRESULT BasePreviewHandler::SetWindowCore(HWND parent)
{
    // Checked before anything is stored, so a bad handle leaves the earlier parent in place.
    if (!IsWindow(parent)) {
        Diagnostics::TraceError("invalid parent window handle: " +
                                Hex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(parent))));
        return E_INVALIDARG;
    }
    parentWindow_ = parent;
    HWND window = PreviewWindow();
    // Only a live window under a different parent is moved. If the move fails it is logged, and
    // the call still goes on to resize and succeed.
    if (window != nullptr && IsWindow(window) && GetParent(window) != parent) {
        if (::SetParent(window, parent) == nullptr)
            Diagnostics::TraceError("Failed to move the preview window to its new parent " +
                                    Hex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(parent))) + ": " +
                                    std::to_string(GetLastError()));
    }
    SetRectCore();
    return S_OK;
}

STDMETHODIMP BasePreviewHandler::SetRect(const RECT*)
{
    try {
        PerMonitorAwareness awareness;
        SetRectCore();
        return S_OK;
    } catch (...) {
        return LogException(std::current_exception());
    }
}

void BasePreviewHandler::SetRectCore()
{
    GetClientRect(parentWindow_, &parentRect_);
    HWND window = PreviewWindow();
    if (window != nullptr) {
        // SWP_NOMOVE makes the two zeros irrelevant: only the size changes, without altering the
        // stacking order or the active window.
        SetWindowPos(window, nullptr, 0, 0, std::abs(parentRect_.right - parentRect_.left),
                     std::abs(parentRect_.bottom - parentRect_.top), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        SetScrollInfo();
    }
}

STDMETHODIMP BasePreviewHandler::DoPreview()
{
    try {
        PerMonitorAwareness awareness;
        return DoPreviewCore();
    } catch (...) {
        return LogException(std::current_exception());
    }
}

HRESULT BasePreviewHandler::DoPreviewCore()
{
    // Must come first, because EnsurePreviewWindow creates the window with the size stored in
    // parentRect_.
    SetRectCore();
    HRESULT hr = EnsurePreviewWindow();
    if (FAILED(hr)) {
        Diagnostics::TraceError("Failed to create preview window: " + Hex(static_cast<uint32_t>(hr)));
        return hr;
    }
    EnsureSurface();
    HWND window = PreviewWindow();
    {
        std::lock_guard guard(Windows().Lock);
        auto& list = Windows().Windows;
        // The host may call DoPreview again for the same window, and a duplicate entry would post
        // it two refreshes.
        if (std::find(list.begin(), list.end(), window) == list.end())
            list.push_back(window);
    }
    // exchange returns the earlier value, so exactly one caller sees false and subscribes, even if
    // two handlers get here together.
    if (!Listening().exchange(true))
        PreviewRefreshSignal::Listen(&BasePreviewHandler::PostRefresh);
    RECT client{};
    GetClientRect(window, &client);
    Diagnostics::Event(CommonEvents::PreviewRequested,
                       {static_cast<int64_t>(parentRect_.right - parentRect_.left),
                        static_cast<int64_t>(parentRect_.bottom - parentRect_.top),
                        static_cast<int64_t>(client.right - client.left),
                        static_cast<int64_t>(client.bottom - client.top), static_cast<int64_t>(GetDpiForWindow(window)),
                        static_cast<int64_t>(GetDpiForWindow(parentWindow_))});
    return S_OK;
}

HRESULT BasePreviewHandler::EnsurePreviewWindow()
{
    HWND existing = PreviewWindow();
    // A handle can be set and yet dead, for example after the parent window was destroyed along
    // with its children. In that case a new window is made below.
    if (existing != nullptr && IsWindow(existing))
        return S_OK;
    HINSTANCE module = GetModuleHandleW(nullptr);
    std::wstring className = ClassName();
    WNDCLASSW info{};
    // The class outlives any single handler, so it is registered only if this module hasn't done
    // so yet.
    if (!GetClassInfoW(module, className.c_str(), &info)) {
        WNDCLASSW wc{};
        wc.style = CS_VREDRAW | CS_HREDRAW;
        wc.lpfnWndProc = &BasePreviewHandler::SafeWindowProc;
        wc.hInstance = module;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = className.c_str();
        if (RegisterClassW(&wc) == 0) {
            HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
            Diagnostics::TraceError("Failed to register window class: " + Hex(static_cast<uint32_t>(hr)));
            return hr;
        }
    }
    // The id must be in the table before CreateWindowExW, which sends WM_NCCREATE and other
    // messages before it returns. A replacement window reuses the id already held.
    if (selfHandle_ == 0) {
        std::lock_guard guard(Table().Lock);
        selfHandle_ = Table().Next++;
        Table().Handlers[selfHandle_] = this;
    }
    HWND window = CreateWindowExW(0, className.c_str(), L"Preview", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, 0,
                                  0, parentRect_.right - parentRect_.left, parentRect_.bottom - parentRect_.top,
                                  parentWindow_, nullptr, module, reinterpret_cast<void*>(selfHandle_));
    if (window == nullptr) {
        DWORD error = GetLastError();
        Diagnostics::TraceError("Failed to create preview window: " + std::to_string(error));
        return HRESULT_FROM_WIN32(error);
    }
    SetWindowLongPtrW(window, GWLP_USERDATA, static_cast<LONG_PTR>(selfHandle_));
    previewWindow_ = window;
    ShowWindow(window, SW_SHOWNORMAL);
    // Needed here because a WM_SIZE sent during creation arrived before previewWindow_ was set, so
    // SetScrollInfo couldn't act on this window.
    SetScrollInfo();
    return S_OK;
}

STDMETHODIMP BasePreviewHandler::Unload()
{
    try {
        // Only the app writes the history; a host without any history set up has nothing to save.
        try {
            History::Current()->Serialize(false, 0);
        } catch (const std::exception& e) {
            Diagnostics::TraceWarning("The history was not saved: " + Ostrel::Diagnostics::ExceptionText(e));
        }
        DisposeToast();
        Diagnostics::Event(CommonEvents::PreviewUnloaded);
        ResetItem();
        ReleaseSurface();
        // Cleared before the window is destroyed, so threads that read the handle from now on get
        // null.
        HWND window = previewWindow_.exchange(nullptr);
        {
            std::lock_guard guard(Windows().Lock);
            auto& list = Windows().Windows;
            list.erase(std::remove(list.begin(), list.end(), window), list.end());
        }
        // Comes before DestroyWindow so that the messages sent during destruction go to the
        // default procedure and not to a handler whose surface is already released.
        ReleaseSelfHandle();
        if (window != nullptr && IsWindow(window))
            DestroyWindow(window);
        return S_OK;
    } catch (...) {
        return LogException(std::current_exception());
    }
}

STDMETHODIMP BasePreviewHandler::SetFocus()
{
    HWND window = PreviewWindow();
    if (window == nullptr)
        return S_FALSE;
    ::SetFocus(window);
    return S_OK;
}

STDMETHODIMP BasePreviewHandler::QueryFocus(HWND* window)
{
    if (window == nullptr)
        return E_INVALIDARG;
    *window = GetFocus();
    if (*window == nullptr) {
        DWORD error = GetLastError();
        return error == 0 ? S_OK : HRESULT_FROM_WIN32(error);
    }
    return S_OK;
}

STDMETHODIMP BasePreviewHandler::TranslateAccelerator(MSG* message)
{
    try {
        // Keys are passed to the host's frame, which is reached through the site. Without a site
        // or that interface, S_FALSE says the key was not handled.
        if (!site_)
            return S_FALSE;
        ComPtr<IPreviewHandlerFrame> frame;
        if (FAILED(site_.As(&frame)) || !frame)
            return S_FALSE;
        return frame->TranslateAccelerator(message);
    } catch (...) {
        return LogException(std::current_exception());
    }
}

STDMETHODIMP BasePreviewHandler::SetBackgroundColor(COLORREF color)
{
    // Channels go from 0-255 to 0-1, so 255 becomes 1.0. Alpha becomes 1, where the initial value
    // is 0. The event shows the raw COLORREF, with red in the lowest byte: pure red logs as
    // 0x000000FF.
    backgroundColor_ = {GetRValue(color) / 255.0f, GetGValue(color) / 255.0f, GetBValue(color) / 255.0f, 1.0f};
    Diagnostics::Event(CommonEvents::HostColorSet, {"background", Hex(color)});
    return S_OK;
}

STDMETHODIMP BasePreviewHandler::SetFont(const LOGFONTW* font)
{
    if (font == nullptr)
        return E_INVALIDARG;
    font_ = *font;
    return S_OK;
}

STDMETHODIMP BasePreviewHandler::SetTextColor(COLORREF color)
{
    // The color is only reported, not stored.
    Diagnostics::Event(CommonEvents::HostColorSet, {"text", Hex(color)});
    return S_OK;
}

STDMETHODIMP BasePreviewHandler::GetWindow(HWND* window)
{
    if (window == nullptr)
        return E_INVALIDARG;
    *window = parentWindow_;
    return S_OK;
}

STDMETHODIMP BasePreviewHandler::ContextSensitiveHelp(BOOL)
{
    return S_OK;
}

// Scale, scroll bars and the toast

void BasePreviewHandler::SetScale(float value)
{
    // Rejected values return before any side effect, so they bring no new toast, scroll update or
    // repaint.
    if (!PreviewMath::AcceptsScale(scale_, value, MaxScale()))
        return;
    // Stored before SetScrollInfo, which computes the content size from scale_.
    scale_ = value;
    SendZoom(value);
    SetScrollInfo();
    Invalidate();
}

void BasePreviewHandler::DisposeToast()
{
    // The member is emptied before Dispose, so a closing callback raised inside it finds no match
    // and changes nothing. The local copy keeps the toast alive until Dispose returns.
    auto toast = std::exchange(zoomToast_, nullptr);
    zoomToastText_.reset();
    if (toast)
        toast->Dispose();
}

std::optional<std::string> BasePreviewHandler::ZoomToastText() const
{
    return zoomToast_ ? zoomToastText_ : std::nullopt;
}

void BasePreviewHandler::SendZoom(float scale)
{
    DisposeToast();
    auto text = PreviewMath::ZoomToastText(scale);
    HWND window = PreviewWindow();
    if (!text || window == nullptr)
        return;
    LOGFONTW font = font_;
    auto toast = std::make_shared<Utilities::ToastWindow>(window, font, *text, backgroundColor_, 400, 500, 20);
    // The callback holds a raw pointer for comparison only; a shared pointer stored in the toast's
    // own callback would keep it alive forever. The comparison stops an old toast that closes late
    // from clearing its successor.
    Utilities::ToastWindow* raw = toast.get();
    // The toast raises this after its window is gone, and may be dropped in it.
    toast->SetClosing([this, raw] {
        if (zoomToast_.get() == raw) {
            zoomToastText_.reset();
            zoomToast_.reset();
        }
    });
    zoomToast_ = std::move(toast);
    zoomToastText_ = text;
}

SIZE BasePreviewHandler::GetContentSize(SIZE client, float scale)
{
    return {PreviewMath::ContentExtent(client.cx, scale), PreviewMath::ContentExtent(client.cy, scale)};
}

SIZE BasePreviewHandler::ClientSize() const
{
    RECT client{};
    HWND window = PreviewWindow();
    if (window == nullptr || !GetClientRect(window, &client))
        return {0, 0};
    return {client.right - client.left, client.bottom - client.top};
}

void BasePreviewHandler::SetScrollInfo(std::optional<POINT> position)
{
    HWND window = PreviewWindow();
    if (window == nullptr)
        return;
    // Showing or hiding a bar resizes the client area, and the WM_SIZE that follows lands here
    // again: that nested call only asks for one more pass over the final size.
    if (inScrollInfo_) {
        scrollInfoAgain_ = true;
        return;
    }
    inScrollInfo_ = true;
    // Each bar that appears shrinks the client area and can make the other one necessary, so
    // another pass may be needed. The limit of four ends the loop if the bars keep switching.
    for (int pass = 0; pass < 4; ++pass) {
        scrollInfoAgain_ = false;
        ApplyScrollInfo(window, position);
        if (!scrollInfoAgain_)
            break;
    }
    inScrollInfo_ = false;
}

void BasePreviewHandler::ApplyScrollInfo(HWND window, std::optional<POINT> position)
{
    static const int32_t verticalBarWidth = SystemMetric(SM_CXVSCROLL);
    static const int32_t horizontalBarHeight = SystemMetric(SM_CYHSCROLL);
    SIZE client = ClientSize();
    SIZE content = GetContentSize(client, scale_);
    auto bars =
        PreviewMath::ComputeBars(client.cx, client.cy, content.cx, content.cy, verticalBarWidth, horizontalBarHeight);
    SCROLLINFO info = ScrollInfo(0);
    // Without a position, SIF_POS is left out and Windows keeps the current one, pulled back into
    // the new range if needed.
    info.fMask = SIF_RANGE | SIF_PAGE | (position ? SIF_POS : 0);
    info.nMin = 0;
    info.nMax = bars.HorizontalMax();
    // Windows limits the position to maximum - page + 1: with a maximum of 999 and a page of 400
    // it stops at 600, where the last pixel is in view.
    info.nPage = static_cast<UINT>(std::max<LONG>(client.cx, 0));
    info.nPos = position ? position->x : 0;
    ::SetScrollInfo(window, SB_HORZ, &info, TRUE);
    info.nMax = bars.VerticalMax();
    info.nPage = static_cast<UINT>(std::max<LONG>(client.cy, 0));
    info.nPos = position ? position->y : 0;
    ::SetScrollInfo(window, SB_VERT, &info, TRUE);
    ShowScrollBar(window, SB_VERT, bars.NeedsVertical);
    ShowScrollBar(window, SB_HORZ, bars.NeedsHorizontal);
}

void BasePreviewHandler::ScrollTo(int32_t x, int32_t y)
{
    SetScrollInfo(POINT{x, y});
    Invalidate();
}

void BasePreviewHandler::Invalidate()
{
    HWND window = PreviewWindow();
    if (window != nullptr)
        InvalidateRect(window, nullptr, TRUE);
}

int32_t BasePreviewHandler::GetHScrollPos(HWND window)
{
    SCROLLINFO info = ScrollInfo(SIF_POS);
    GetScrollInfo(window, SB_HORZ, &info);
    return info.nPos;
}

int32_t BasePreviewHandler::GetVScrollPos(HWND window)
{
    SCROLLINFO info = ScrollInfo(SIF_POS);
    GetScrollInfo(window, SB_VERT, &info);
    return info.nPos;
}

bool BasePreviewHandler::ScrollBy(HWND window, int bar, int64_t amount)
{
    SCROLLINFO info = ScrollInfo(SIF_ALL);
    GetScrollInfo(window, bar, &info);
    int32_t old = info.nPos;
    // A positive amount moves toward the start. The subtraction is done in 64 bits and clamped, so
    // a huge amount can't wrap around.
    int64_t wanted = std::clamp<int64_t>(int64_t{old} - amount, INT32_MIN, INT32_MAX);
    info.fMask = SIF_POS;
    info.nPos = static_cast<int32_t>(wanted);
    ::SetScrollInfo(window, bar, &info, TRUE);
    info.fMask = SIF_POS;
    // Read back because Windows clamps the position: from 10 with an amount of 48, -38 is
    // requested and 0 is stored. The pixels then shift by 10, the real distance, not by 48.
    GetScrollInfo(window, bar, &info);
    if (info.nPos == old)
        return false;
    if (bar == SB_HORZ)
        ScrollWindow(window, old - info.nPos, 0, nullptr, nullptr);
    else
        ScrollWindow(window, 0, old - info.nPos, nullptr, nullptr);
    return true;
}

bool BasePreviewHandler::HScroll(HWND window, int64_t amount)
{
    return ScrollBy(window, SB_HORZ, amount);
}

bool BasePreviewHandler::VScroll(HWND window, int64_t amount)
{
    return ScrollBy(window, SB_VERT, amount);
}

float BasePreviewHandler::DpiScale() const
{
    HWND window = PreviewWindow();
    if (window == nullptr)
        return 1.0f;
    UINT dpi = GetDpiForWindow(window);
    // 96 DPI is 100 percent, so 144 gives 1.5. A failed query gives 1.
    return dpi == 0 ? 1.0f : static_cast<float>(dpi) / 96.0f;
}

void BasePreviewHandler::ScrollBarRequest(HWND window, int bar, WPARAM wParam)
{
    // SIF_ALL also fetches nTrackPos, the thumb's full 32-bit position while it is dragged; the
    // one in wParam has only 16 bits.
    SCROLLINFO info = ScrollInfo(SIF_ALL);
    GetScrollInfo(window, bar, &info);
    int32_t old = info.nPos;
    info.fMask = SIF_POS;
    info.nPos =
        PreviewMath::ScrollRequestPosition(LOWORD(wParam), old, static_cast<int32_t>(info.nPage), info.nTrackPos);
    ::SetScrollInfo(window, bar, &info, TRUE);
    GetScrollInfo(window, bar, &info);
    if (info.nPos == old)
        return;
    if (bar == SB_HORZ)
        ScrollWindow(window, old - info.nPos, 0, nullptr, nullptr);
    else
        ScrollWindow(window, 0, old - info.nPos, nullptr, nullptr);
    // ScrollWindow has moved the existing pixels and invalidated just the uncovered strip; this
    // asks for the whole client area to be redrawn.
    Invalidate();
}

void BasePreviewHandler::OnMouseWheel(HWND window, WPARAM wParam, LPARAM lParam)
{
    // Signed: turning the wheel toward the user gives a negative delta.
    auto delta = static_cast<int16_t>(HIWORD(wParam));
    auto keys = LOWORD(wParam);
    if (keys & MK_CONTROL) {
        // The message carries screen coordinates, which are negative on monitors left of or above
        // the primary one, hence the signed casts before the conversion to client coordinates.
        POINT point{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
        ScreenToClient(window, &point);
        // Read before the scale changes, because SetScale updates the scroll ranges and Windows
        // may then clamp these positions.
        int32_t hpos = GetHScrollPos(window), vpos = GetVScrollPos(window);
        float s0 = scale_;
        float maxScale = MaxScale();
        SetScale(s0 * PreviewMath::ZoomFactor(delta));
        // If the first call rejected the product, scale_ is still s0. This call then brings the
        // stored scale within the limits, so s1 below is the scale really in use.
        SetScale(std::fmin(std::fmax(scale_, PreviewMath::MinimumScale), maxScale));
        float s1 = scale_;
        ScrollTo(PreviewMath::ZoomScrollPosition(point.x, hpos, s0, s1),
                 PreviewMath::ZoomScrollPosition(point.y, vpos, s0, s1));
        return;
    }
    // The 3 stays if the query fails. The "one page at a time" setting arrives as UINT_MAX, which
    // the cast below turns into -1.
    UINT lines = 3;
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    int64_t amount = PreviewMath::WheelScrollAmount(delta, static_cast<int32_t>(lines));
    bool moved = (keys & MK_SHIFT) ? HScroll(window, amount) : VScroll(window, amount);
    if (moved)
        Invalidate();
}

std::optional<LRESULT> BasePreviewHandler::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        SetScrollInfo();
        // An empty result lets the default procedure handle the message too.
        return std::nullopt;
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(window, &paint);
        try {
            OnPaint(dc, paint);
        } catch (const std::exception& e) {
            Diagnostics::TraceError("Failed to paint the preview: " + Ostrel::Diagnostics::ExceptionText(e));
            Diagnostics::Failure(CommonEvents::RenderFailed, e);
        }
        // Runs after a std::exception from OnPaint as well, so each BeginPaint is paired and the
        // device context is released.
        EndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        // Claims the background is erased, so the class brush isn't painted first and the preview
        // doesn't flicker, even though Invalidate asks for erasing.
        return 1;
    case WM_HSCROLL:
        ScrollBarRequest(window, SB_HORZ, wParam);
        return std::nullopt;
    case WM_VSCROLL:
        ScrollBarRequest(window, SB_VERT, wParam);
        return std::nullopt;
    case WM_MOUSEWHEEL:
        OnMouseWheel(window, wParam, lParam);
        return std::nullopt;
    case RefreshMessage:
    case RepaintMessage:
        Invalidate();
        return 0;
    default:
        return std::nullopt;
    }
}

void BasePreviewHandler::PostRefresh()
{
    std::vector<HWND> live;
    {
        std::lock_guard guard(Windows().Lock);
        auto& list = Windows().Windows;
        list.erase(std::remove_if(list.begin(), list.end(), [](HWND w) { return !IsWindow(w); }), list.end());
        // Copied so that posting happens without the lock. Posting only queues the message, so
        // each window repaints on its own thread, whichever thread raised the signal.
        live = list;
    }
    for (HWND window : live)
        PostMessageW(window, RefreshMessage, 0, 0);
}

// Exceptions must not pass through the system code that calls a window procedure, so they stop
// here and the message gets default handling.
LRESULT CALLBACK BasePreviewHandler::SafeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        return StaticWindowProc(window, message, wParam, lParam);
    } catch (const std::exception& e) {
        Diagnostics::TraceError("Exception in window proc: " + Ostrel::Diagnostics::ExceptionText(e));
    } catch (...) {
        Diagnostics::TraceError("Exception in window proc: unknown exception");
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT BasePreviewHandler::StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        // Stores the id passed to CreateWindowExW. Until this runs, FromHandle finds no property
        // and messages get default handling.
        SetPropW(window, HandlePropName().c_str(), create ? create->lpCreateParams : nullptr);
        // The system still sets the window's text and scroll state here.
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // Windows requires properties to be removed before the window is gone. As this comes before
    // the lookup, WindowProc is not called for WM_NCDESTROY.
    if (message == WM_NCDESTROY)
        RemovePropW(window, HandlePropName().c_str());
    // The reference is held until WindowProc returns, so the handler survives even if the message
    // leads to Unload and the host's last release.
    if (auto handler = FromHandle(window)) {
        if (auto result = handler->WindowProc(window, message, wParam, lParam))
            return *result;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace Ostrel::Peekora::Core::Handlers
