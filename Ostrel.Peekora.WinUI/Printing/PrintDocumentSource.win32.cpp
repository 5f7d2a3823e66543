/*
 * Presents a print document to Windows as a COM object that serves both the preview and the print
 * job. For a preview, GetPreviewPageCollection stores the preview target, Paginate counts the
 * pages and reports them, and MakePage renders one page and hands it over as a DXGI surface;
 * MakePage needs the two earlier calls. For a job, MakeDocument renders each page at print
 * resolution and writes it as a full-page PNG into an XPS package. Both paths take their pixels
 * from the document's RenderPage, and exceptions from it become HRESULTs before they reach the
 * caller.
 */
#include "Ostrel.Peekora.WinUI/Printing/PrintDocumentSource.h"

#include <d3d11.h>
#include <wincodec.h>
#include <winstring.h>
#include <wrl/client.h>
#include <xpsobjectmodel.h>
#include <xpsobjectmodel_1.h>

#include <cstdio>

#include <atomic>
#include <mutex>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"

namespace Ostrel::Peekora::WinUI::Printing {

namespace {

using Microsoft::WRL::ComPtr;

// The literal is too large for a signed 32-bit HRESULT, so the cast turns it into the negative
// value that FAILED recognises.
constexpr HRESULT ObjectClosed = static_cast<HRESULT>(0x80000013); // RO_E_CLOSED
// The print system's XPS package target (ID_DOCUMENTPACKAGETARGET_MSXPS).
constexpr GUID MsXpsPackageTarget = {0x9cae40a8, 0xded1, 0x41c9, {0xa9, 0xfd, 0xd7, 0x35, 0xef, 0x33, 0xae, 0xda}};
// Printed pages are images at this many pixels per page DIP (300 dpi).
constexpr float PrintScale = 300.0f / 96.0f;

// Evaluates the expression once and leaves the enclosing function on failure, so it fits only
// functions that return HRESULT. Objects held in ComPtr are released on that early return.
#define RETURN_IF_FAILED(expression)                                                                                   \
    do {                                                                                                               \
        const HRESULT hr_ = (expression);                                                                              \
        if (FAILED(hr_))                                                                                               \
            return hr_;                                                                                                \
    } while (false)

// The page as a PNG in memory, at 96 dpi so that its pixels are its XPS units.
HRESULT EncodePng(const PageBitmap& page, ComPtr<IStream>& png)
{
    // CoCreateInstance relies on COM being initialised for the calling thread.
    ComPtr<IWICImagingFactory> wic;
    RETURN_IF_FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wic)));
    ComPtr<IWICBitmap> bitmap;
    // The stride is four bytes per pixel without padding, which WriteXpsDocument has checked
    // against the buffer size. The const_cast is there because the WIC parameter is not const.
    RETURN_IF_FAILED(wic->CreateBitmapFromMemory(page.Width, page.Height, GUID_WICPixelFormat32bppPBGRA, page.Width * 4,
                                                 static_cast<UINT>(page.Pixels.size()),
                                                 const_cast<BYTE*>(page.Pixels.data()), &bitmap));
    ComPtr<IWICBitmapSource> straight;
    // The rendered pixels have colour premultiplied by alpha, but PNG stores straight alpha, so
    // they are converted first.
    RETURN_IF_FAILED(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, bitmap.Get(), &straight));
    // TRUE makes the stream free its memory block when the last reference to it goes.
    RETURN_IF_FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &png));
    ComPtr<IWICBitmapEncoder> encoder;
    RETURN_IF_FAILED(wic->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder));
    RETURN_IF_FAILED(encoder->Initialize(png.Get(), WICBitmapEncoderNoCache));
    ComPtr<IWICBitmapFrameEncode> frame;
    RETURN_IF_FAILED(encoder->CreateNewFrame(&frame, nullptr));
    RETURN_IF_FAILED(frame->Initialize(nullptr));
    RETURN_IF_FAILED(frame->SetSize(page.Width, page.Height));
    RETURN_IF_FAILED(frame->SetResolution(96, 96));
    // SetPixelFormat can write back a different format, so it needs a variable and not the
    // constant.
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    RETURN_IF_FAILED(frame->SetPixelFormat(&format));
    RETURN_IF_FAILED(frame->WriteSource(straight.Get(), nullptr));
    // The frame has to be committed before the encoder, which then completes the file.
    RETURN_IF_FAILED(frame->Commit());
    RETURN_IF_FAILED(encoder->Commit());
    // Encoding leaves the position at the end of the stream; rewinding lets the image resource
    // read from the first byte.
    LARGE_INTEGER start{};
    return png->Seek(start, STREAM_SEEK_SET, nullptr);
}

// One fixed page that the image fills.
HRESULT ImagePage(IXpsOMObjectFactory& factory, int number, const PageBitmap& bitmap, const XPS_SIZE& size,
                  ComPtr<IXpsOMPage>& page)
{
    // The longer name has 30 characters before the number and 4 after it. With a ten-digit number
    // that makes 44, so 64 leaves room for the terminator.
    wchar_t pageName[64], imageName[64];
    std::swprintf(pageName, 64, L"/Documents/1/Pages/%d.fpage", number);
    std::swprintf(imageName, 64, L"/Documents/1/Resources/Images/%d.png", number);
    ComPtr<IOpcPartUri> pageUri, imageUri;
    // Part names must be unique within the package, so each page needs its own number.
    RETURN_IF_FAILED(factory.CreatePartUri(pageName, &pageUri));
    RETURN_IF_FAILED(factory.CreatePartUri(imageName, &imageUri));
    ComPtr<IStream> png;
    RETURN_IF_FAILED(EncodePng(bitmap, png));
    ComPtr<IXpsOMImageResource> image;
    RETURN_IF_FAILED(factory.CreateImageResource(png.Get(), XPS_IMAGE_TYPE_PNG, imageUri.Get(), &image));
    // The view box is measured in image pixels and the view port in page units, so the brush
    // shrinks the whole image onto the page. On Letter paper, 816 * 3.125 = 2550 pixels across
    // land on 816 units.
    const XPS_RECT viewBox{0, 0, static_cast<FLOAT>(bitmap.Width), static_cast<FLOAT>(bitmap.Height)};
    const XPS_RECT viewPort{0, 0, size.width, size.height};
    ComPtr<IXpsOMImageBrush> brush;
    RETURN_IF_FAILED(factory.CreateImageBrush(image.Get(), &viewBox, &viewPort, &brush));
    const XPS_POINT origin{0, 0};
    ComPtr<IXpsOMGeometryFigure> figure;
    RETURN_IF_FAILED(factory.CreateGeometryFigure(&origin, &figure));
    // From the origin, three lines run to the top right, bottom right and bottom left corners.
    // Closing the figure adds the fourth side. The lines carry no stroke, so only the image fill
    // shows.
    const XPS_SEGMENT_TYPE types[3] = {XPS_SEGMENT_TYPE_LINE, XPS_SEGMENT_TYPE_LINE, XPS_SEGMENT_TYPE_LINE};
    const FLOAT corners[6] = {size.width, 0, size.width, size.height, 0, size.height};
    const BOOL strokes[3] = {FALSE, FALSE, FALSE};
    RETURN_IF_FAILED(figure->SetSegments(3, 6, types, corners, strokes));
    RETURN_IF_FAILED(figure->SetIsClosed(TRUE));
    RETURN_IF_FAILED(figure->SetIsFilled(TRUE));
    ComPtr<IXpsOMGeometry> geometry;
    RETURN_IF_FAILED(factory.CreateGeometry(&geometry));
    ComPtr<IXpsOMGeometryFigureCollection> figures;
    RETURN_IF_FAILED(geometry->GetFigures(&figures));
    RETURN_IF_FAILED(figures->Append(figure.Get()));
    ComPtr<IXpsOMPath> path;
    RETURN_IF_FAILED(factory.CreatePath(&path));
    RETURN_IF_FAILED(path->SetGeometryLocal(geometry.Get()));
    RETURN_IF_FAILED(path->SetFillBrushLocal(brush.Get()));
    RETURN_IF_FAILED(factory.CreatePage(&size, L"en-US", pageUri.Get(), &page));
    ComPtr<IXpsOMVisualCollection> visuals;
    RETURN_IF_FAILED(page->GetVisuals(&visuals));
    return visuals->Append(path.Get());
}

// The print job: every page as an image at print resolution, through the job's XPS writer.
HRESULT WriteXpsDocument(BasePrintDocument& document, const PrintPageLayout& layout,
                         IPrintDocumentPackageTarget& target)
{
    // Written as negated comparisons so that NaN is refused along with zero and negative sizes.
    if (!(layout.PageWidth > 0) || !(layout.PageHeight > 0))
        return E_INVALIDARG;
    ComPtr<IXpsDocumentPackageTarget> xps;
    RETURN_IF_FAILED(target.GetPackageTarget(MsXpsPackageTarget, __uuidof(IXpsDocumentPackageTarget),
                                             reinterpret_cast<void**>(xps.GetAddressOf())));
    ComPtr<IXpsOMObjectFactory> factory;
    RETURN_IF_FAILED(xps->GetXpsOMFactory(&factory));
    ComPtr<IOpcPartUri> sequenceUri, documentUri;
    RETURN_IF_FAILED(factory->CreatePartUri(L"/FixedDocumentSequence.fdseq", &sequenceUri));
    RETURN_IF_FAILED(factory->CreatePartUri(L"/Documents/1/FixedDocument.fdoc", &documentUri));
    ComPtr<IXpsOMPackageWriter> writer;
    RETURN_IF_FAILED(xps->GetXpsOMPackageWriter(sequenceUri.Get(), nullptr, &writer));
    // The document must be started before pages are added, and Close completes the package. A
    // failure in between returns without Close.
    RETURN_IF_FAILED(writer->StartNewDocument(documentUri.Get(), nullptr, nullptr, nullptr, nullptr));
    const XPS_SIZE size{layout.PageWidth, layout.PageHeight};
    // A document that reports no pages still prints one, so RenderPage can be asked for index 0
    // even then.
    const int pages = std::max(1, document.GetPageCount(layout));
    for (int i = 0; i < pages; ++i) {
        auto bitmap = document.RenderPage(i, layout, PrintScale);
        // The encoder reads Width * 4 bytes for each row, so a buffer of another size is refused
        // here. Widening to size_t before multiplying keeps the product from wrapping at 32 bits
        // in a 64-bit build.
        if (!bitmap || bitmap->Width == 0 || bitmap->Height == 0 ||
            bitmap->Pixels.size() != size_t{bitmap->Width} * bitmap->Height * 4)
            return E_FAIL;
        ComPtr<IXpsOMPage> page;
        // Page indexes start at 0 for the document, but part names start at 1.
        RETURN_IF_FAILED(ImagePage(*factory.Get(), i + 1, *bitmap, size, page));
        RETURN_IF_FAILED(writer->AddPage(page.Get(), &size, nullptr, nullptr, nullptr, nullptr));
    }
    return writer->Close();
}

// Runs a body that may throw; a failure is traced and answered as E_FAIL (nothing crosses COM).
template <class Body> HRESULT Guarded(const char* what, Body body) noexcept
{
    // bad_alloc is caught ahead of std::exception, its base class, to keep its own result code. A
    // failing HRESULT that the body returns passes through unchanged and untraced.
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

// Its lifetime is governed by the COM reference count, and one object plays all three interface
// roles. Calls may come from different threads, so the state that changes is read and written
// under lock_, while the document and the preview target are called outside it.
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
        // Each interface has its own base subobject, so the pointer returned must be cast to the
        // matching base.
        if (!object)
            return E_POINTER;
        // COM compares objects by their IUnknown pointer, so this query must give the same address
        // each time. The three bases each contain an IUnknown, and the cast picks one of them for
        // good.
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
        // The caller receives a reference of its own and must release it.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The new count is kept in a local because references_ no longer exists after the delete.
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

    // IInspectable
    HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override
    {
        // The array comes from the COM task allocator because the caller frees it with
        // CoTaskMemFree. If the allocation fails, the count stays 0.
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
        // std::size counts the terminating null, which the HSTRING length must leave out. The
        // caller owns the string.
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
        // The output is already null here, so a caller never sees a stale pointer after a failure.
        if (!target)
            return E_INVALIDARG;
        ComPtr<IPrintPreviewDxgiPackageTarget> preview;
        // The target is looked up before the lock is taken. If none is found, the one from an
        // earlier call stays in place.
        HRESULT hr = PreviewTarget(target, preview);
        if (FAILED(hr))
            return hr;
        {
            std::lock_guard guard(lock_);
            preview_ = preview;
        }
        *collection = static_cast<IPrintPreviewPageCollection*>(this);
        // The collection is this same object, so the pointer handed out needs its own reference.
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MakeDocument(IInspectable*, IPrintDocumentPackageTarget* target) override
    {
        if (!target)
            return E_INVALIDARG;
        // Guarded covers the whole job, since both the document and the string or buffer
        // allocations inside it can throw.
        return Guarded("Print job", [&]() -> HRESULT {
            return document_->IsDisposed() ? ObjectClosed : WriteXpsDocument(*document_, layout_, *target);
        });
    }

    // IPrintPreviewPageCollection
    HRESULT STDMETHODCALLTYPE Paginate(UINT32, IInspectable*) override
    {
        return Guarded("Print pagination", [&]() -> HRESULT {
            if (document_->IsDisposed())
                return ObjectClosed;
            // Counting runs without the lock because it is the document's own code and may take
            // long.
            const int pages = std::max(1, document_->GetPageCount(layout_));
            ComPtr<IPrintPreviewDxgiPackageTarget> preview;
            {
                // The count is stored before it is reported, so a MakePage that arrives during
                // SetJobPageCount already finds it.
                std::lock_guard guard(lock_);
                pages_ = pages;
                preview = preview_;
            }
            // Without a preview target the count is only remembered, and the call still succeeds.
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
                // Copying the ComPtr keeps the target alive for this call even if another thread
                // replaces preview_ meanwhile.
                std::lock_guard guard(lock_);
                preview = preview_;
                pages = pages_;
            }
            if (!preview || pages == 0)
                return E_UNEXPECTED; // no preview target, or not paginated
            // This has to precede the range check, which would refuse 0xFFFFFFFF as beyond the
            // last page.
            if (jobPage == JobPageApplicationDefined)
                jobPage = 1;
            if (jobPage < 1 || jobPage > static_cast<UINT32>(pages))
                return E_INVALIDARG;
            if (!(width > 0) || !(height > 0) || layout_.PageWidth <= 0 || layout_.PageHeight <= 0)
                return E_INVALIDARG;
            // The smaller ratio lets the page fit both ways. A Letter page of 816 x 1056 in an
            // area of 408 x 600 has ratios 0.5 and about 0.57, so it is drawn at 0.5.
            const float scale = std::min(width / layout_.PageWidth, height / layout_.PageHeight);
            auto bitmap = document_->RenderPage(static_cast<int>(jobPage) - 1, layout_, scale);
            if (!bitmap || bitmap->Pixels.size() != size_t{bitmap->Width} * bitmap->Height * 4)
                return E_FAIL;
            ComPtr<IDXGISurface> surface;
            // Surface takes lock_ itself, and std::mutex is not recursive, so the lock must not be
            // held here.
            HRESULT hr = Surface(*bitmap, surface);
            if (FAILED(hr))
                return hr;
            // The dpi tells the target how large the page really is: at scale 0.5 it is 48, and
            // 408 pixels at 48 dpi are 8.5 inches.
            return preview->DrawPage(jobPage, surface.Get(), 96 * scale, 96 * scale);
        });
    }

  private:
    // Private, so that the object can be neither placed on the stack nor deleted from outside;
    // Release destroys it.
    ~PrintDocumentSource() = default;

    // The target's DXGI preview: the first of its package types that offers one.
    static HRESULT PreviewTarget(IPrintDocumentPackageTarget* target, ComPtr<IPrintPreviewDxgiPackageTarget>& preview)
    {
        UINT32 count = 0;
        GUID* types = nullptr;
        HRESULT hr = target->GetPackageTargetTypes(&count, &types);
        if (SUCCEEDED(hr) && types) {
            // A type that offers no preview leaves the pointer null and the loop tries the next.
            // The individual results are ignored for that reason.
            for (UINT32 i = 0; i < count && !preview; ++i)
                target->GetPackageTarget(types[i], IID_IPrintPreviewDxgiPackageTarget,
                                         reinterpret_cast<void**>(preview.ReleaseAndGetAddressOf()));
            // The type array was allocated for the caller, who must free it whether or not a
            // preview was found.
            CoTaskMemFree(types);
        }
        if (preview)
            return S_OK;
        // As a last resort the target itself is asked, and that answer becomes the result, even if
        // listing the types had failed before.
        return target->QueryInterface(IID_IPrintPreviewDxgiPackageTarget, reinterpret_cast<void**>(preview.GetAddressOf()));
    }

    HRESULT Surface(const PageBitmap& bitmap, ComPtr<IDXGISurface>& surface)
    {
        // Held during device creation too, so that two threads cannot each create a device. Later
        // pages use the same one.
        std::lock_guard guard(lock_);
        if (!device_) {
            // WARP, the software driver, steps in where no hardware device can be created.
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
        // One mip level and one array slice are required: a texture with more subresources does
        // not offer IDXGISurface, and 0 would request a full mip chain.
        description.MipLevels = 1;
        description.ArraySize = 1;
        description.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
        description.SampleDesc.Count = 1;
        description.Usage = D3D11_USAGE_DEFAULT;
        description.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
        // The pixels are copied while the texture is created, so the bitmap need not outlive this
        // call.
        D3D11_SUBRESOURCE_DATA data{bitmap.Pixels.data(), bitmap.Width * 4, 0};
        ComPtr<ID3D11Texture2D> texture;
        HRESULT hr = device_->CreateTexture2D(&description, &data, &texture);
        return FAILED(hr) ? hr : texture.As(&surface);
    }

    // Starts at 1 for the creator, which gives that reference up in CreatePrintDocumentSource.
    std::atomic<ULONG> references_{1};
    std::shared_ptr<BasePrintDocument> document_;
    // Never changes after construction, so it is read without the lock.
    const PrintPageLayout layout_;
    // Guards preview_, device_ and pages_.
    std::mutex lock_;
    ComPtr<IPrintPreviewDxgiPackageTarget> preview_;
    ComPtr<ID3D11Device> device_;
    // Paginate stores at least 1, so 0 can only mean that it has not run yet.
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
        // The query raises the count from 1 to 2 and Release brings it back to 1, the caller's.
        // For an unknown interface the count falls from 1 to 0, which deletes the object and
        // leaves the output null.
        const HRESULT hr = source->QueryInterface(riid, object);
        source->Release();
        return hr;
    });
}

} // namespace Ostrel::Peekora::WinUI::Printing
