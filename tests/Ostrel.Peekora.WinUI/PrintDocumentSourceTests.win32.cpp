/*
 * Checks the COM object that hands a print document to the Windows print system, and the Direct2D
 * rendering beneath it. The fixture wraps a three-page document with CreatePrintDocumentSource;
 * the tests then act as the print system and call the source with fake package targets. One target
 * records the preview calls it receives, the other lets an XPS job write into memory. Both fakes
 * live on the stack, so their Release never deletes. The last test renders a page without COM and
 * looks at its pixels.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <d2d1.h>
#include <winstring.h>
#include <xpsobjectmodel.h>
#include <xpsobjectmodel_1.h>
#include <wrl/client.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "Ostrel.Peekora.WinUI/Printing/PrintDocumentSource.h"

using namespace Ostrel::Peekora::WinUI::Printing;
using Microsoft::WRL::ComPtr;

namespace {

// Pages are red squares on white, one per page.
class SquareDocument : public D2DPrintDocument {
  public:
    int pages = 3;
    // Makes RenderPage throw, to show what the COM side turns an exception into.
    bool fails = false;
    int GetPageCount(const PrintPageLayout&) override { return pages; }
    std::shared_ptr<PageBitmap> RenderPage(int page, const PrintPageLayout& layout, float scale) override
    {
        if (fails)
            throw std::runtime_error("no ink");
        return D2DPrintDocument::RenderPage(page, layout, scale);
    }

  protected:
    // Draws only the square, 100 by 100 in page units; the white around it comes from the base
    // class.
    void DrawPage(ID2D1RenderTarget& target, int, const PrintPageLayout&) override
    {
        ComPtr<ID2D1SolidColorBrush> red;
        ASSERT_HRESULT_SUCCEEDED(target.CreateSolidColorBrush(D2D1::ColorF(1, 0, 0), &red));
        target.FillRectangle(D2D1::RectF(0, 0, 100, 100), red.Get());
    }
};

// GetPackageTarget hands out the preview interface under this type only, the one
// GetPackageTargetTypes lists; asking with another type gets E_NOINTERFACE.
const GUID PreviewType = {0x5d1c7a40, 0x1111, 0x4a3b, {0x9c, 0x41, 0x2f, 0x77, 0x10, 0x01, 0x02, 0x03}};

// A print system's package target that offers a DXGI preview under one package type.
class FakeTarget final : public IPrintDocumentPackageTarget, public IPrintPreviewDxgiPackageTarget {
  public:
    // The preview interface is refused here although the class implements it, so the source has to
    // go through GetPackageTarget. The cast names one base because IUnknown is inherited twice and
    // the identity pointer must be the same each time.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, __uuidof(IPrintDocumentPackageTarget)))
            *object = static_cast<IPrintDocumentPackageTarget*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    // A plain count is kept only so that a test can compare it at the end; reaching zero would
    // free nothing.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    // The array comes from CoTaskMemAlloc because by COM rules the caller frees it with
    // CoTaskMemFree.
    HRESULT STDMETHODCALLTYPE GetPackageTargetTypes(UINT32* count, GUID** types) override
    {
        *types = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
        **types = PreviewType;
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPackageTarget(REFGUID type, REFIID riid, void** object) override
    {
        *object = nullptr;
        if (!IsEqualGUID(type, PreviewType) || !IsEqualIID(riid, IID_IPrintPreviewDxgiPackageTarget))
            return E_NOINTERFACE;
        *object = static_cast<IPrintPreviewDxgiPackageTarget*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Cancel() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetJobPageCount(PreviewPageCountType type, UINT32 count) override
    {
        counts.emplace_back(type, count);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawPage(UINT32 page, IDXGISurface* surface, FLOAT dpiX, FLOAT) override
    {
        DXGI_SURFACE_DESC description{};
        // The size is read from the surface itself, so a test sees the pixels really allocated and
        // not just the numbers passed to MakePage.
        surface->GetDesc(&description);
        drawn.push_back({page, description.Width, description.Height, dpiX});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE InvalidatePreview() override { return S_OK; }

    struct Drawn {
        UINT32 Page, Width, Height;
        float Dpi;
    };
    // Starts at 1 for the test's own hold; a return to 1 means that the source gave back the
    // references it took.
    ULONG references = 1;
    std::vector<std::pair<PreviewPageCountType, UINT32>> counts;
    std::vector<Drawn> drawn;
};

struct PrintShellFixture : ::testing::Test {
    std::shared_ptr<SquareDocument> document = std::make_shared<SquareDocument>();
    // US Letter, 816 by 1056 units; the sizes expected below follow from it.
    PrintPageLayout layout = PrintPageLayout::ForRegion("US");
    ComPtr<IPrintDocumentPageSource> source;
    void SetUp() override
    {
        // COM has to be up before the source is made, and TearDown balances this call.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_EQ(CreatePrintDocumentSource(document, layout, IID_IPrintDocumentPageSource,
                                            reinterpret_cast<void**>(source.GetAddressOf())),
                  S_OK);
    }
    void TearDown() override
    {
        // Released by hand because the member's destructor would run only after CoUninitialize.
        source.Reset();
        CoUninitialize();
    }
};

// COM identity: whichever interface is asked for IUnknown, the same pointer has to come back. The
// list holds IUnknown itself and the four interfaces.
TEST_F(PrintShellFixture, OneObjectAnswersItsFourInterfaces)
{
    const IID* iids[] = {&IID_IUnknown, &__uuidof(IInspectable), &IID_IPrintDocumentSource, &IID_IPrintDocumentPageSource,
                         &IID_IPrintPreviewPageCollection};
    ComPtr<IUnknown> identity;
    ASSERT_EQ(source.As(&identity), S_OK);
    for (const IID* iid : iids) {
        ComPtr<IUnknown> face, again;
        ASSERT_EQ(source->QueryInterface(*iid, reinterpret_cast<void**>(face.GetAddressOf())), S_OK);
        ASSERT_EQ(face.As(&again), S_OK);
        EXPECT_EQ(again.Get(), identity.Get());
    }
    ComPtr<IUnknown> none;
    EXPECT_EQ(source->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(none.GetAddressOf())), E_NOINTERFACE);
    EXPECT_EQ(source->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

    ComPtr<IInspectable> inspectable;
    ASSERT_EQ(source.As(&inspectable), S_OK);
    ULONG count = 0;
    IID* list = nullptr;
    ASSERT_EQ(inspectable->GetIids(&count, &list), S_OK);
    // Three of the five ids above: by convention GetIids leaves out IUnknown and IInspectable. The
    // caller owns the array.
    EXPECT_EQ(count, 3u);
    CoTaskMemFree(list);
    HSTRING name = nullptr;
    ASSERT_EQ(inspectable->GetRuntimeClassName(&name), S_OK);
    EXPECT_STREQ(WindowsGetStringRawBuffer(name, nullptr), L"Ostrel.Peekora.WinUI.Printing.BasePrintDocument");
    WindowsDeleteString(name);
    // Starts at a value other than the expected one, so the check shows that the call wrote its
    // result.
    TrustLevel level = FullTrust;
    ASSERT_EQ(inspectable->GetTrustLevel(&level), S_OK);
    EXPECT_EQ(level, BaseTrust);

    // The last reference frees the object and its hold on the document.
    identity.Reset();
    inspectable.Reset();
    source.Reset();
    // Only the fixture's pointer is left. A source that leaked a reference to itself would keep
    // the document alive and show up here as 2.
    EXPECT_EQ(document.use_count(), 1);
    void* object = nullptr;
    EXPECT_EQ(CreatePrintDocumentSource(nullptr, layout, IID_IUnknown, &object), E_INVALIDARG);
    EXPECT_EQ(CreatePrintDocumentSource(document, layout, IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(PrintShellFixture, PreviewPaginatesAndDrawsPagesOnTheTarget)
{
    FakeTarget target;
    ComPtr<IPrintPreviewPageCollection> pages;
    EXPECT_EQ(source->GetPreviewPageCollection(nullptr, &pages), E_INVALIDARG);
    ASSERT_EQ(source->GetPreviewPageCollection(&target, &pages), S_OK);
    EXPECT_EQ(pages->MakePage(1, 408, 528), E_UNEXPECTED); // not paginated yet
    // Paginating reports the page count to the target at once, and as final rather than
    // provisional.
    ASSERT_EQ(pages->Paginate(1, nullptr), S_OK);
    ASSERT_EQ(target.counts.size(), 1u);
    EXPECT_EQ(target.counts[0].first, FinalPageCount);
    EXPECT_EQ(target.counts[0].second, 3u);

    // Page numbers are one-based here. The surface is 408 pixels wide for a page of 816 units, so
    // the resolution passed on is 96 * 408 / 816 = 48.
    ASSERT_EQ(pages->MakePage(2, 408, 528), S_OK);
    // Stands for "whichever page the application likes"; the source answers with page 1, not with
    // page 2 that was drawn last.
    ASSERT_EQ(pages->MakePage(JobPageApplicationDefined, 816, 1056), S_OK);
    ASSERT_EQ(target.drawn.size(), 2u);
    EXPECT_EQ(target.drawn[0].Page, 2u);
    EXPECT_EQ(target.drawn[0].Width, 408u);
    EXPECT_EQ(target.drawn[0].Height, 528u);
    EXPECT_FLOAT_EQ(target.drawn[0].Dpi, 48);
    EXPECT_EQ(target.drawn[1].Page, 1u);
    // One past the last of three pages; the next line tries a width of zero. Both are refused
    // before anything is drawn.
    EXPECT_EQ(pages->MakePage(4, 408, 528), E_INVALIDARG);
    EXPECT_EQ(pages->MakePage(1, 0, 528), E_INVALIDARG);

    // A print job needs the target's XPS writer, which this one lacks.
    EXPECT_EQ(source->MakeDocument(nullptr, &target), E_NOINTERFACE);
    EXPECT_EQ(source->MakeDocument(nullptr, nullptr), E_INVALIDARG);
    document->fails = true;
    // The exception from RenderPage must not cross the COM boundary, so it arrives as a failure
    // code.
    EXPECT_EQ(pages->MakePage(1, 408, 528), E_FAIL);
    document->Dispose();
    // Once disposed, preview and job give the same error. MakeDocument returned E_NOINTERFACE for
    // this target before, so the disposed check comes ahead of the search for a writer.
    EXPECT_EQ(pages->Paginate(1, nullptr), static_cast<HRESULT>(0x80000013));
    EXPECT_EQ(source->MakeDocument(nullptr, &target), static_cast<HRESULT>(0x80000013));
    // The collection and the source go first, because either may still hold the target when the
    // count is read.
    pages.Reset();
    source.Reset();
    EXPECT_EQ(target.references, 1u);
}

// A print job's package target whose XPS writer writes into memory.
class XpsJobTarget final : public IPrintDocumentPackageTarget, public IXpsDocumentPackageTarget {
  public:
    // The factory is borrowed: the test's ComPtr has to outlive this target. TRUE lets the stream
    // free its memory when it is released.
    explicit XpsJobTarget(IXpsOMObjectFactory* factory) : factory_(factory)
    {
        CreateStreamOnHGlobal(nullptr, TRUE, &Output);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        *object = IsEqualIID(riid, IID_IUnknown) ? static_cast<IPrintDocumentPackageTarget*>(this) : nullptr;
        if (!*object)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // Fixed values: no count is kept, as the object lives on the test's stack and ends with it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetPackageTargetTypes(UINT32* count, GUID** types) override
    {
        *count = 0;
        *types = nullptr;
        return S_OK;
    }
    // Takes any package type and looks only at the interface asked for.
    HRESULT STDMETHODCALLTYPE GetPackageTarget(REFGUID, REFIID riid, void** object) override
    {
        *object = IsEqualIID(riid, __uuidof(IXpsDocumentPackageTarget)) ? static_cast<IXpsDocumentPackageTarget*>(this)
                                                                         : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE Cancel() override { return S_OK; }
    // The part names come from the caller, while the package goes to Output. The null arguments
    // leave out core properties, thumbnail and print ticket.
    HRESULT STDMETHODCALLTYPE GetXpsOMPackageWriter(IOpcPartUri* sequence, IOpcPartUri* discard,
                                                    IXpsOMPackageWriter** writer) override
    {
        return factory_->CreatePackageWriterOnStream(Output.Get(), TRUE, XPS_INTERLEAVING_OFF, sequence, nullptr,
                                                     nullptr, nullptr, discard, writer);
    }
    HRESULT STDMETHODCALLTYPE GetXpsOMFactory(IXpsOMObjectFactory** factory) override
    {
        *factory = factory_;
        // The caller releases what it gets, and factory_ holds no reference of its own to give
        // away.
        factory_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetXpsType(XPS_DOCUMENT_TYPE* type) override
    {
        *type = XPS_DOCUMENT_TYPE_XPS;
        return S_OK;
    }
    ComPtr<IStream> Output;

  private:
    IXpsOMObjectFactory* factory_;
};

TEST_F(PrintShellFixture, APrintJobWritesEveryPageIntoTheXpsPackage)
{
    ComPtr<IXpsOMObjectFactory> factory;
    // The XPS object model may be absent from a system, which is a reason to skip and not a
    // failure.
    if (FAILED(CoCreateInstance(__uuidof(XpsOMObjectFactory), nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))))
        GTEST_SKIP() << "no XPS object model here";
    XpsJobTarget target(factory.Get());
    ASSERT_EQ(source->MakeDocument(nullptr, &target), S_OK);
    STATSTG stat{};
    ASSERT_HRESULT_SUCCEEDED(target.Output->Stat(&stat, STATFLAG_NONAME));
    EXPECT_GT(stat.cbSize.QuadPart, 1000u);
    LARGE_INTEGER start{};
    // Writing left the stream position at the end of the package, so reading it back needs a
    // rewind first.
    target.Output->Seek(start, STREAM_SEEK_SET, nullptr);
    ComPtr<IXpsOMPackage> package;
    ASSERT_HRESULT_SUCCEEDED(factory->CreatePackageFromStream(target.Output.Get(), FALSE, &package));
    ComPtr<IXpsOMDocumentSequence> sequence;
    ASSERT_HRESULT_SUCCEEDED(package->GetDocumentSequence(&sequence));
    ComPtr<IXpsOMDocumentCollection> documents;
    ASSERT_HRESULT_SUCCEEDED(sequence->GetDocuments(&documents));
    ComPtr<IXpsOMDocument> first;
    // The path goes from the package through its document sequence to the first document, whose
    // page references are counted. The 3 matches SquareDocument::pages; what the pages show is not
    // looked at.
    ASSERT_HRESULT_SUCCEEDED(documents->GetAt(0, &first));
    ComPtr<IXpsOMPageReferenceCollection> pages;
    ASSERT_HRESULT_SUCCEEDED(first->GetPageReferences(&pages));
    UINT32 count = 0;
    pages->GetCount(&count);
    EXPECT_EQ(count, 3u);
}

TEST(D2DPrintDocument, DrawsThePageScaledOnWhite)
{
    SquareDocument document;
    // RenderPage counts pages from zero, unlike MakePage. At scale 0.5 the 816 by 1056 page
    // becomes 408 by 528 pixels.
    auto page = document.RenderPage(0, PrintPageLayout::ForRegion("US"), 0.5f);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->Width, 408u);
    EXPECT_EQ(page->Height, 528u);
    auto pixel = [&](uint32_t x, uint32_t y) {
        // Four bytes per pixel and no padding between rows: pixel (10, 10) starts at (10 * 408 +
        // 10) * 4 = 16360.
        const uint8_t* p = &page->Pixels[(size_t{y} * page->Width + x) * 4];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    // At half scale the square ends at pixel 50, so 10 lies inside it and 60 outside.
    EXPECT_EQ(pixel(10, 10), (std::vector<int>{0, 0, 255, 255}));   // red, BGRA
    EXPECT_EQ(pixel(60, 60), (std::vector<int>{255, 255, 255, 255})); // past the square at half scale
}

} // namespace
