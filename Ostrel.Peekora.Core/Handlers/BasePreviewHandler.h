#pragma once
// Windows only. The COM object behind every preview handler: the host's interfaces, the child
// window with its class and procedure, scroll bars, wheel scrolling, Ctrl+wheel zoom about the
// cursor, the zoom toast and the process's list of preview windows that a refresh repaints.
// Drawing is left to the subclass.
#include <ocidl.h>
#include <shobjidl.h>
#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Ostrel.Peekora.Core/Handlers/ComObject.h"
#include "Ostrel.Peekora.Core/Utilities/Extensions.h"

namespace Ostrel::Peekora::Core::Utilities {
class ToastWindow;
}

namespace Ostrel::Peekora::Core::Handlers {

class BasePreviewHandler : public ComObject<IObjectWithSite, IInitializeWithStream, IInitializeWithFile,
                                            IInitializeWithItem, IPreviewHandler, IPreviewHandlerVisuals, IOleWindow> {
  public:
    static constexpr UINT RefreshMessage = 0x8000;
    static constexpr UINT FrameReadyMessage = 0x8001;
    static constexpr UINT RepaintMessage = 0x8002;

    BasePreviewHandler();
    ~BasePreviewHandler() override;

    // IObjectWithSite
    STDMETHODIMP SetSite(IUnknown* site) override;
    STDMETHODIMP GetSite(REFIID riid, void** ppv) override;
    // IInitializeWithStream / File / Item
    STDMETHODIMP Initialize(IStream* stream, DWORD mode) override;
    STDMETHODIMP Initialize(LPCWSTR path, DWORD mode) override;
    STDMETHODIMP Initialize(IShellItem* item, DWORD mode) override;
    // IPreviewHandler
    STDMETHODIMP SetWindow(HWND parent, const RECT* rect) override;
    STDMETHODIMP SetRect(const RECT* rect) override;
    STDMETHODIMP DoPreview() override;
    STDMETHODIMP Unload() override;
    STDMETHODIMP SetFocus() override;
    STDMETHODIMP QueryFocus(HWND* window) override;
    STDMETHODIMP TranslateAccelerator(MSG* message) override;
    // IPreviewHandlerVisuals
    STDMETHODIMP SetBackgroundColor(COLORREF color) override;
    STDMETHODIMP SetFont(const LOGFONTW* font) override;
    STDMETHODIMP SetTextColor(COLORREF color) override;
    // IOleWindow
    STDMETHODIMP GetWindow(HWND* window) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL enter) override;

    static std::wstring ClassName();
    static std::wstring HandlePropName();
    // The refresh signal's callback: posts a repaint to every live preview window.
    static void PostRefresh();
    // The handler of a preview window, with a reference; null for other windows and after Unload.
    static Microsoft::WRL::ComPtr<BasePreviewHandler> FromHandle(HWND window);

    float Scale() const noexcept { return scale_; }
    // Ignores the current value, values <= 0 and values above MaxScale.
    void SetScale(float value);
    HWND PreviewWindow() const noexcept { return previewWindow_.load(); }
    HWND ParentWindow() const noexcept { return parentWindow_; }
    const std::optional<std::string>& ParsingName() const noexcept { return parsingName_; }
    const Utilities::ColorValue& BackgroundColor() const noexcept { return backgroundColor_; }
    // The toast's text while one shows.
    std::optional<std::string> ZoomToastText() const;

  protected:
    virtual float MaxScale() = 0;
    virtual bool InitializeWithFile(const std::string& path) = 0;
    virtual bool InitializeWithShellItem(IShellItem* item) = 0;
    // Empty: not handled. Subclasses handle what they need, then call their base's.
    virtual std::optional<LRESULT> WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual void OnPaint(HDC dc, const PAINTSTRUCT& paint) = 0;
    virtual void ResetItem();
    virtual void EnsureSurface() = 0;
    virtual void ReleaseSurface() = 0;
    virtual SIZE GetContentSize(SIZE client, float scale);

    void ScrollTo(int32_t x, int32_t y);
    void SetScrollInfo(std::optional<POINT> position = std::nullopt);
    void Invalidate();
    static int32_t GetHScrollPos(HWND window);
    static int32_t GetVScrollPos(HWND window);
    bool HScroll(HWND window, int64_t amount);
    bool VScroll(HWND window, int64_t amount);
    float DpiScale() const;
    SIZE ClientSize() const;

  private:
    friend struct PreviewWindowClass;
    HRESULT SetWindowCore(HWND parent);
    void SetRectCore();
    HRESULT DoPreviewCore();
    HRESULT EnsurePreviewWindow();
    HRESULT Initialized(const std::optional<std::string>& name, uint64_t length, int64_t start, HRESULT hr);
    HRESULT InitializeNamed(const std::optional<std::string>& name, bool loaded, int64_t start);
    void ApplyScrollInfo(HWND window, std::optional<POINT> position);
    void ScrollBarRequest(HWND window, int bar, WPARAM wParam);
    bool ScrollBy(HWND window, int bar, int64_t amount);
    void OnMouseWheel(HWND window, WPARAM wParam, LPARAM lParam);
    void SendZoom(float scale);
    void DisposeToast();
    void ReleaseSelfHandle();
    static LRESULT CALLBACK SafeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    std::optional<std::string> parsingName_;
    std::shared_ptr<Utilities::ToastWindow> zoomToast_;
    std::optional<std::string> zoomToastText_;
    Microsoft::WRL::ComPtr<IUnknown> site_;
    float scale_ = 1.0f;
    bool inScrollInfo_ = false, scrollInfoAgain_ = false;
    uintptr_t selfHandle_ = 0;
    HWND parentWindow_ = nullptr;
    // Read by render tasks on the pool when they announce a frame.
    std::atomic<HWND> previewWindow_{nullptr};
    RECT parentRect_{};
    Utilities::ColorValue backgroundColor_{0, 0, 0, 0};
    LOGFONTW font_{};
};

} // namespace Ostrel::Peekora::Core::Handlers
