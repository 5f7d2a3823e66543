#pragma once
// One page of a print document at a time, fitted into the panel, with previous and next buttons.
// Every size change and page step renders again; only the newest render may show its page.
#include <functional>
#include <memory>
#include <optional>

#include "Ostrel.Peekora.WinUI/Printing/BasePrintDocument.h"
#include "Ostrel.Peekora.WinUI/Ui/Controls.h"
#include "Ostrel.Threading/ThreadPool.h"

namespace Ostrel::Peekora::WinUI::Controls {

// The element that shows a rendered page.
class PageImage : public Ui::Panel {
  public:
    explicit PageImage(std::string name);
    const std::shared_ptr<const Printing::PageBitmap>& Source() const noexcept { return source_; }
    void SetSource(std::shared_ptr<const Printing::PageBitmap> source);
    // The window side: a child that shows the bitmap while the element is loaded (none off Windows).
    static std::shared_ptr<void> CreateView(PageImage& image);
    static void ShowInView(void* view, const Printing::PageBitmap* bitmap);
    // Pixels per DIP of the window the element is in; 1 without one.
    static double WindowScale(Ui::Element& element);

  private:
    std::shared_ptr<const Printing::PageBitmap> source_;
    std::shared_ptr<void> view_;
};

class PrintPreviewPanel : public Ui::Panel {
  public:
    PrintPreviewPanel();

    // Called at every render; null or unset shows an empty preview.
    std::function<std::shared_ptr<Printing::BasePrintDocument>()> CreateDocument;
    const Printing::PrintPageLayout& Layout() const noexcept { return layout_; }
    void SetLayout(const Printing::PrintPageLayout& layout) noexcept { layout_ = layout; }
    int PageCount() const noexcept { return pageCount_; }
    int CurrentPage() const noexcept { return currentPage_; }
    Ui::Event<> PageCountChanged;

    // Pixels per DIP of the pages; by default that of the panel's window (1 without one).
    void SetRasterizationScale(std::optional<double> scale) noexcept { rasterizationScale_ = scale; }
    // Tests run the renders inline.
    void SetPool(Ostrel::Threading::ThreadPool* pool) noexcept { pool_ = pool; }

    void OnSizeChanged() { RenderAsync(); }
    void OnPreviousPage();
    void OnNextPage();
    void RenderAsync();

    Ui::Panel& PageFrame() const noexcept { return *frame_; }
    PageImage& Image() const noexcept { return *image_; }
    Ui::TextBlock& PageText() const noexcept { return *pageText_; }
    Ui::Button& PreviousButton() const noexcept { return *previous_; }
    Ui::Button& NextButton() const noexcept { return *next_; }

  private:
    void Render();

    Printing::PrintPageLayout layout_;
    int pageCount_ = 0;
    int currentPage_ = 0;
    int generation_ = 0;
    std::optional<double> rasterizationScale_;
    Ostrel::Threading::ThreadPool* pool_ = nullptr;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0); // continuations check it
    std::shared_ptr<Ui::Panel> frame_;
    std::shared_ptr<PageImage> image_;
    std::shared_ptr<Ui::TextBlock> pageText_;
    std::shared_ptr<Ui::Button> previous_;
    std::shared_ptr<Ui::Button> next_;
};

} // namespace Ostrel::Peekora::WinUI::Controls
