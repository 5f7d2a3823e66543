#pragma once
// Windows only: the COM face of a print document for the Windows print preview and XAML
// printing. The SDK's declarations of these interfaces are not in our headers, so they are
// declared here from their published layouts.
#include <windows.h>

#include <documenttarget.h>
#include <dxgi.h>
#include <inspectable.h>

#include <memory>

#include "Ostrel.Peekora.WinUI/Printing/BasePrintDocument.h"

namespace Ostrel::Peekora::WinUI::Printing {

// {0b31cc62-d7ec-4747-9d6e-f2537d870f2b}
inline constexpr IID IID_IPrintPreviewPageCollection = {0x0b31cc62, 0xd7ec, 0x4747, {0x9d, 0x6e, 0xf2, 0x53, 0x7d, 0x87, 0x0f, 0x2b}};
// {a96bb1db-172e-4667-82b5-ad97a252318f}
inline constexpr IID IID_IPrintDocumentPageSource = {0xa96bb1db, 0x172e, 0x4667, {0x82, 0xb5, 0xad, 0x97, 0xa2, 0x52, 0x31, 0x8f}};
// {1a6dd0ad-1e2a-4e99-a5ba-91f17818290e}
inline constexpr IID IID_IPrintPreviewDxgiPackageTarget = {0x1a6dd0ad, 0x1e2a, 0x4e99, {0xa5, 0xba, 0x91, 0xf1, 0x78, 0x18, 0x29, 0x0e}};
// {DEDC0C30-F1EB-47DF-AAE6-ED5427511F01}
inline constexpr IID IID_IPrintDocumentSource = {0xdedc0c30, 0xf1eb, 0x47df, {0xaa, 0xe6, 0xed, 0x54, 0x27, 0x51, 0x1f, 0x01}};

// The job page number that means "the page the application chooses".
inline constexpr UINT32 JobPageApplicationDefined = 0xFFFFFFFF;
enum PreviewPageCountType { FinalPageCount = 0, IntermediatePageCount = 1 };

struct IPrintPreviewPageCollection : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Paginate(UINT32 currentJobPage, IInspectable* printTaskOptions) = 0;
    virtual HRESULT STDMETHODCALLTYPE MakePage(UINT32 desiredJobPage, FLOAT width, FLOAT height) = 0;
};

struct IPrintDocumentPageSource : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetPreviewPageCollection(IPrintDocumentPackageTarget* docPackageTarget,
                                                               IPrintPreviewPageCollection** docPageCollection) = 0;
    virtual HRESULT STDMETHODCALLTYPE MakeDocument(IInspectable* printTaskOptions,
                                                   IPrintDocumentPackageTarget* docPackageTarget) = 0;
};

struct IPrintPreviewDxgiPackageTarget : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetJobPageCount(PreviewPageCountType countType, UINT32 count) = 0;
    virtual HRESULT STDMETHODCALLTYPE DrawPage(UINT32 jobPageNumber, IDXGISurface* pageImage, FLOAT dpiX,
                                               FLOAT dpiY) = 0;
    virtual HRESULT STDMETHODCALLTYPE InvalidatePreview() = 0;
};

// XAML's print document source: no methods of its own.
struct IPrintDocumentSource : IInspectable {};

// A new COM object for the document with one reference, asked for riid.
HRESULT CreatePrintDocumentSource(std::shared_ptr<BasePrintDocument> document, const PrintPageLayout& layout,
                                  REFIID riid, void** object) noexcept;

} // namespace Ostrel::Peekora::WinUI::Printing
