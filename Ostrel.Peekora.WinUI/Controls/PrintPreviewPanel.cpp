/*
 * Renders the current page on a thread pool and shows it back on the UI thread. The buttons and
 * SizeChanged lead to RenderAsync, which wraps Render so that a failure ends as a log entry and an
 * empty image. Render first settles the frame size, page number and button states, then queues the
 * bitmap work, whose result goes to PageImage::SetSource. The generation number and the alive_
 * token decide whether a late result may still touch the panel.
 */
#include "Ostrel.Peekora.WinUI/Controls/PrintPreviewPanel.h"

#include <cmath>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.WinUI/Ui/Application.h"
#include "Ostrel.Peekora.WinUI/Ui/UiTask.h"

namespace Ostrel::Peekora::WinUI::Controls {

using Core::Localization;
using Printing::PageBitmap;

// The view lives from Loaded to Unloaded while source_ outlasts it, so an element that is loaded
// again shows its last page without a new render.
PageImage::PageImage(std::string name) : Panel(std::move(name))
{
    Loaded += [this] {
        view_ = CreateView(*this);
        ShowInView(view_.get(), source_.get());
    };
    Unloaded += [this] { view_.reset(); };
}

void PageImage::SetSource(std::shared_ptr<const PageBitmap> source)
{
    source_ = std::move(source);
    // Before Loaded there is no view and this does nothing; the Loaded handler then shows the
    // stored source.
    ShowInView(view_.get(), source_.get());
    Changed("Source");
}

PrintPreviewPanel::PrintPreviewPanel() : Panel("PrintPreviewPanel", Ui::Orientation::Vertical, 8)
{
    frame_ = AddNew<Ui::Panel>("PrintPreviewPageFrame");
    image_ = frame_->AddNew<PageImage>("PrintPreviewImage");
    auto buttons = AddNew<Ui::Panel>("PrintPreviewButtons", Ui::Orientation::Horizontal, 8);
    previous_ = buttons->AddNew<Ui::Button>("PrintPreviewPreviousButton", Localization::GetString("PrintPreviewPrevious"));
    pageText_ = buttons->AddNew<Ui::TextBlock>("PrintPreviewPageText");
    next_ = buttons->AddNew<Ui::Button>("PrintPreviewNextButton", Localization::GetString("PrintPreviewNext"));
    previous_->Click += [this](Ui::Element&) { OnPreviousPage(); };
    next_->Click += [this](Ui::Element&) { OnNextPage(); };
    SizeChanged += [this](Ui::Size) { OnSizeChanged(); };
}

void PrintPreviewPanel::OnPreviousPage()
{
    if (currentPage_ > 0) {
        --currentPage_;
        RenderAsync();
    }
}

void PrintPreviewPanel::OnNextPage()
{
    // With 3 pages the last index is 2, and 2 < 2 stops the step. After a failed render the count
    // is 0, so 0 < -1 stops it too.
    if (currentPage_ < pageCount_ - 1) {
        ++currentPage_;
        RenderAsync();
    }
}

namespace {
std::string FailureText(std::exception_ptr failure)
{
    // An exception_ptr can be read only by throwing it again; it must not be null.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return Ostrel::Diagnostics::ExceptionText(e);
    } catch (...) {
        return "unknown failure";
    }
}
} // namespace

void PrintPreviewPanel::RenderAsync()
{
    // Renders start from size changes inside the window's layout: nothing may escape.
    try {
        Render();
    } catch (...) {
        Core::Diagnostics::TraceError("Print preview failed: " + FailureText(std::current_exception()));
        image_->SetSource(nullptr);
        // currentPage_ is kept, so a later render asks for the same page again.
        pageCount_ = 0;
        PageCountChanged.Raise();
    }
}

void PrintPreviewPanel::Render()
{
    // Counted up before any early return, so a page still rendering for the old state cannot come
    // back over an emptied preview.
    const int generation = ++generation_;
    const auto size = ActualSize();
    std::shared_ptr<Printing::BasePrintDocument> document;
    if (size.Width >= 1 && size.Height >= 1 && CreateDocument)
        document = CreateDocument();
    if (!document) {
        image_->SetSource(nullptr);
        pageCount_ = 0;
        PageCountChanged.Raise();
        return;
    }
    const auto layout = layout_;
    const auto fit = Printing::FitPreview(layout, size.Width, size.Height);
    frame_->SetFixedWidth(fit.FrameWidth);
    frame_->SetFixedHeight(fit.FrameHeight);
    // The requested index goes in and the index to use comes out, so a document that now has fewer
    // pages is handled here, before the text and buttons are set.
    const auto paging = Printing::PagePreview(document->GetPageCount(layout), currentPage_);
    pageCount_ = paging.PageCount;
    currentPage_ = paging.CurrentPage;
    pageText_->SetText(Localization::GetString("PrintPreviewPageFormat", currentPage_ + 1, pageCount_));
    previous_->SetIsEnabled(paging.CanGoBack);
    next_->SetIsEnabled(paging.CanGoForward);
    PageCountChanged.Raise();

    const double pixelsPerDip = rasterizationScale_.value_or(PageImage::WindowScale(*this));
    // A fit of 0.5 at 1.5 pixels per DIP renders at 0.75; a pixel ratio that is not positive
    // counts as 1.
    const float scale = static_cast<float>(fit.Scale * (pixelsPerDip > 0 ? pixelsPerDip : 1));
    const int page = currentPage_;
    if (!std::isfinite(scale) || scale <= 0) { // no page size to fit (an unset layout)
        image_->SetSource(nullptr);
        return;
    }
    auto ui = Ui::Dispatcher::ForCurrentThread();
    if (!ui)
        return;
    // The callbacks hold a raw this, so they must test this token before they read generation_ or
    // image_.
    std::weak_ptr<int> alive = alive_;
    auto failed = [this, alive, generation](std::exception_ptr failure) {
        Core::Diagnostics::TraceError("Print preview failed: " + FailureText(failure));
        if (!alive.expired() && generation == generation_)
            image_->SetSource(nullptr);
    };
    // The work lambda owns the document and copies of page, layout and scale, so later changes to
    // the panel do not reach a running render.
    Ui::RunOnPool(
        ui, {}, [document, page, layout, scale](const auto&) { return document->RenderPage(page, layout, scale); },
        [this, alive, generation](std::shared_ptr<PageBitmap> bitmap) {
            // A newer render owns the image; this page is dropped unseen.
            if (alive.expired() || generation != generation_)
                return;
            image_->SetSource(std::move(bitmap));
        },
        failed, pool_ ? *pool_ : Ostrel::Threading::ThreadPool::Shared());
}

} // namespace Ostrel::Peekora::WinUI::Controls
