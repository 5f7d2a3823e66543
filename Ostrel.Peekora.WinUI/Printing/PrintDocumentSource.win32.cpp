#include "Ostrel.Peekora.WinUI/Printing/PrintDocumentSource.h"

#include <d3d11.h>
#include <winstring.h>
#include <wrl/client.h>

#include <atomic>
#include <mutex>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"

namespace Ostrel::Peekora::WinUI::Printing {

namespace {

using Microsoft::WRL::ComPtr;

constexpr HRESULT ObjectClosed = static_cast<HRESULT>(0x80000013); // RO_E_CLOSED

// Runs a body that may throw; a failure is traced and answered as E_FAIL (nothing crosses COM).
template <class Body> HRESULT Guarded(const char* what, Body body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        Core::Diagnostics::TraceError(std::string(what) + " failed: " + Ostrel::Diagnostics::ExceptionText(e));
    } catch (...) {
        Core::Diagnostics::TraceError(std::string(what) + " failed.");
    }
    return E_FAIL;
}

class PrintDocumentSource final : public IPrintDocumentSource,
                                  public IPrintDocumentPageSource,
                                  public IPrintPreviewPageCollection {
  public:
    PrintDocumentSource(std::shared_ptr<BasePrintDocument> document, const PrintPageLayout& layout)
        : document_(std::move(document)), layout_(layout)
    {
    }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, __uuidof(IInspectable)) ||
            IsEqualIID(riid, IID_IPrintDocumentSource))
            *object = static_cast<IPrintDocumentSource*>(this);
        else if (IsEqualIID(riid, IID_IPrintDocumentPageSource))
            *object = static_cast<IPrintDocumentPageSource*>(this);
        else if (IsEqualIID(riid, IID_IPrintPreviewPageCollection))
            *object = static_cast<IPrintPreviewPageCollection*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

    // IInspectable
    HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override
    {
        if (!count || !iids)
            return E_POINTER;
        *count = 0;
        *iids = static_cast<IID*>(CoTaskMemAlloc(3 * sizeof(IID)));
        if (!*iids)
            return E_OUTOFMEMORY;
        (*iids)[0] = IID_IPrintDocumentSource;
        (*iids)[1] = IID_IPrintDocumentPageSource;
        (*iids)[2] = IID_IPrintPreviewPageCollection;
        *count = 3;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override
    {
        if (!name)
            return E_POINTER;
        static constexpr wchar_t text[] = L"Ostrel.Peekora.WinUI.Printing.BasePrintDocument";
        return WindowsCreateString(text, static_cast<UINT32>(std::size(text) - 1), name);
    }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override
    {
        if (!level)
            return E_POINTER;
        *level = BaseTrust;
        return S_OK;
    }

    // IPrintDocumentPageSource
    HRESULT STDMETHODCALLTYPE GetPreviewPageCollection(IPrintDocumentPackageTarget* target,
                                                       IPrintPreviewPageCollection** collection) override
    {
        if (!collection)
            return E_POINTER;
        *collection = nullptr;
        if (!target)
            return E_INVALIDARG;
        ComPtr<IPrintPreviewDxgiPackageTarget> preview;
        HRESULT hr = PreviewTarget(target, preview);
        if (FAILED(hr))
            return hr;
        {
            std::lock_guard guard(lock_);
            preview_ = preview;
        }
        *collection = static_cast<IPrintPreviewPageCollection*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MakeDocument(IInspectable*, IPrintDocumentPackageTarget* target) override
    {
        if (!target)
            return E_INVALIDARG;
        if (document_->IsDisposed())
            return ObjectClosed;
        return E_NOTIMPL; // the print job's own package is not written yet
    }

    // IPrintPreviewPageCollection
    HRESULT STDMETHODCALLTYPE Paginate(UINT32, IInspectable*) override
    {
        return Guarded("Print pagination", [&]() -> HRESULT {
            if (document_->IsDisposed())
                return ObjectClosed;
            const int pages = std::max(1, document_->GetPageCount(layout_));
            ComPtr<IPrintPreviewDxgiPackageTarget> preview;
            {
                std::lock_guard guard(lock_);
                pages_ = pages;
                preview = preview_;
            }
            return preview ? preview->SetJobPageCount(FinalPageCount, static_cast<UINT32>(pages)) : S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE MakePage(UINT32 jobPage, FLOAT width, FLOAT height) override
    {
        return Guarded("Print preview page", [&]() -> HRESULT {
            if (document_->IsDisposed())
                return ObjectClosed;
            ComPtr<IPrintPreviewDxgiPackageTarget> preview;
            int pages;
            {
                std::lock_guard guard(lock_);
                preview = preview_;
                pages = pages_;
            }
            if (!preview || pages == 0)
                return E_UNEXPECTED; // no preview target, or not paginated
            if (jobPage == JobPageApplicationDefined)
                jobPage = 1;
            if (jobPage < 1 || jobPage > static_cast<UINT32>(pages))
                return E_INVALIDARG;
            if (!(width > 0) || !(height > 0) || layout_.PageWidth <= 0 || layout_.PageHeight <= 0)
                return E_INVALIDARG;
            const float scale = std::min(width / layout_.PageWidth, height / layout_.PageHeight);
            auto bitmap = document_->RenderPage(static_cast<int>(jobPage) - 1, layout_, scale);
            if (!bitmap || bitmap->Pixels.size() != size_t{bitmap->Width} * bitmap->Height * 4)
                return E_FAIL;
            ComPtr<IDXGISurface> surface;
            HRESULT hr = Surface(*bitmap, surface);
            if (FAILED(hr))
                return hr;
            return preview->DrawPage(jobPage, surface.Get(), 96 * scale, 96 * scale);
        });
    }

  private:
    ~PrintDocumentSource() = default;

    // The target's DXGI preview: the first of its package types that offers one.
    static HRESULT PreviewTarget(IPrintDocumentPackageTarget* target, ComPtr<IPrintPreviewDxgiPackageTarget>& preview)
    {
        UINT32 count = 0;
        GUID* types = nullptr;
        HRESULT hr = target->GetPackageTargetTypes(&count, &types);
        if (SUCCEEDED(hr) && types) {
            for (UINT32 i = 0; i < count && !preview; ++i)
                target->GetPackageTarget(types[i], IID_IPrintPreviewDxgiPackageTarget,
                                         reinterpret_cast<void**>(preview.ReleaseAndGetAddressOf()));
            CoTaskMemFree(types);
        }
        if (preview)
            return S_OK;
        return target->QueryInterface(IID_IPrintPreviewDxgiPackageTarget, reinterpret_cast<void**>(preview.GetAddressOf()));
    }

    HRESULT Surface(const PageBitmap& bitmap, ComPtr<IDXGISurface>& surface)
    {
        std::lock_guard guard(lock_);
        if (!device_) {
            HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                           nullptr, 0, D3D11_SDK_VERSION, &device_, nullptr, nullptr);
            if (FAILED(hr))
                hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                       nullptr, 0, D3D11_SDK_VERSION, &device_, nullptr, nullptr);
            if (FAILED(hr))
                return hr;
        }
        D3D11_TEXTURE2D_DESC description{};
        description.Width = bitmap.Width;
        description.Height = bitmap.Height;
        description.MipLevels = 1;
        description.ArraySize = 1;
        description.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
        description.SampleDesc.Count = 1;
        description.Usage = D3D11_USAGE_DEFAULT;
        description.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
        D3D11_SUBRESOURCE_DATA data{bitmap.Pixels.data(), bitmap.Width * 4, 0};
        ComPtr<ID3D11Texture2D> texture;
        HRESULT hr = device_->CreateTexture2D(&description, &data, &texture);
        return FAILED(hr) ? hr : texture.As(&surface);
    }

    std::atomic<ULONG> references_{1};
    std::shared_ptr<BasePrintDocument> document_;
    const PrintPageLayout layout_;
    std::mutex lock_;
    ComPtr<IPrintPreviewDxgiPackageTarget> preview_;
    ComPtr<ID3D11Device> device_;
    int pages_ = 0;
};

} // namespace

HRESULT CreatePrintDocumentSource(std::shared_ptr<BasePrintDocument> document, const PrintPageLayout& layout,
                                  REFIID riid, void** object) noexcept
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!document)
        return E_INVALIDARG;
    return Guarded("Print document", [&]() -> HRESULT {
        auto* source = new PrintDocumentSource(std::move(document), layout);
        const HRESULT hr = source->QueryInterface(riid, object);
        source->Release();
        return hr;
    });
}

} // namespace Ostrel::Peekora::WinUI::Printing
