#pragma once
// A document that prints and previews page by page. The preview panel asks it for its page count
// and for page bitmaps, the latter on the thread pool, so RenderPage must allow any thread. On
// Windows the print system reaches it through a COM shell (PrintDocumentSource.h).
#include <cstdint>
#include <memory>
#include <vector>

#include "Ostrel.Peekora.WinUI/Printing/PrintPageLayout.h"

struct ID2D1RenderTarget;

namespace Ostrel::Peekora::WinUI::Printing {

// 32-bit premultiplied BGRA, rows top to bottom without padding.
struct PageBitmap {
    uint32_t Width = 0, Height = 0;
    std::vector<uint8_t> Pixels;
};

class BasePrintDocument {
  public:
    virtual ~BasePrintDocument();
    BasePrintDocument() = default;
    BasePrintDocument(const BasePrintDocument&) = delete;
    BasePrintDocument& operator=(const BasePrintDocument&) = delete;

    virtual int GetPageCount(const PrintPageLayout& layout) = 0;
    // The page (from 0) at scale bitmap pixels per page DIP.
    virtual std::shared_ptr<PageBitmap> RenderPage(int pageIndex, const PrintPageLayout& layout, float scale) = 0;

    // Releases what the document holds; once only.
    void Dispose();
    bool IsDisposed() const noexcept { return disposed_; }

  protected:
    // disposing false: from the destructor, where derived parts are gone already.
    virtual void Dispose(bool disposing);

  private:
    bool disposed_ = false;
};

// A document whose pages are drawn with Direct2D (Windows only; elsewhere RenderPage throws).
class D2DPrintDocument : public BasePrintDocument {
  public:
    std::shared_ptr<PageBitmap> RenderPage(int pageIndex, const PrintPageLayout& layout, float scale) override;

  protected:
    // Draws the page in DIPs of the page; the target is already scaled and cleared to white.
    virtual void DrawPage(ID2D1RenderTarget& target, int pageIndex, const PrintPageLayout& layout) = 0;
};

// The pixel size of a page at a scale: at least 1 x 1, at most 16384 on a side.
std::pair<uint32_t, uint32_t> PagePixelSize(const PrintPageLayout& layout, float scale);

} // namespace Ostrel::Peekora::WinUI::Printing
