/*
 * Runs the print preview panel against a fake document and a hand-pumped message window, so that a
 * test decides when queued UI work happens. A render pass asks CreateDocument for a document,
 * takes its page count, renders the current page at the fitted scale and puts the bitmap into the
 * image. The fake marks its bitmaps with the page index, which is how the tests tell which page is
 * on show. RunPending has to come before a look at the image.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "Ostrel.Peekora.WinUI/Controls/PrintPreviewPanel.h"
#include "Ostrel.Peekora.WinUI/SharedResources.h"
#include "Ostrel.Peekora.WinUI/Ui/ManualMessageWindow.h"

using namespace Ostrel::Peekora::WinUI;
using Printing::PageBitmap;
using Printing::PrintPageLayout;

namespace {

class FakeDocument : public Printing::BasePrintDocument {
  public:
    int pages = 3;
    bool fails = false;
    // Filled only by renders that succeed, since the throw comes first.
    std::vector<std::pair<int, float>> renders; // page, scale
    int GetPageCount(const PrintPageLayout&) override { return pages; }
    std::shared_ptr<PageBitmap> RenderPage(int page, const PrintPageLayout& layout, float scale) override
    {
        if (fails)
            throw std::runtime_error("no ink");
        renders.emplace_back(page, scale);
        auto bitmap = std::make_shared<PageBitmap>();
        std::tie(bitmap->Width, bitmap->Height) = Printing::PagePixelSize(layout, scale);
        // All bytes hold the zero-based page index, so one byte is enough to recognise the page.
        bitmap->Pixels.assign(size_t{bitmap->Width} * bitmap->Height * 4, static_cast<uint8_t>(page));
        return bitmap;
    }
};

struct PreviewFixture : ::testing::Test {
    std::shared_ptr<Ui::ManualMessageWindow> window = std::make_shared<Ui::ManualMessageWindow>();
    std::shared_ptr<Ui::Dispatcher> ui = Ui::Dispatcher::Create(window);
    Ostrel::Threading::ThreadPool inlinePool{0};
    std::shared_ptr<FakeDocument> document = std::make_shared<FakeDocument>();
    std::shared_ptr<Controls::PrintPreviewPanel> panel = std::make_shared<Controls::PrintPreviewPanel>();
    int countChanges = 0;
    void SetUp() override
    {
        SharedResources::Install();
        panel->SetPool(&inlinePool);
        panel->SetLayout(PrintPageLayout::ForRegion("DE"));
        // Hands out the same document each time, so its settings and recorded renders carry over
        // from pass to pass.
        panel->CreateDocument = [this] { return document; };
        panel->PageCountChanged += [this] { ++countChanges; };
    }
    void TearDown() override { ui->Shutdown(); }
    // Arranging gives the panel its size and pumping the queue lets the resulting render finish,
    // so the panel is settled on return.
    void Resize(double width, double height)
    {
        panel->Arrange({0, 0, width, height});
        Ui::RunPending(*ui);
    }
    // The zero-based page in the image, or -1 when there is none.
    int ShownPage() const
    {
        const auto& source = panel->Image().Source();
        return source ? source->Pixels.at(0) : -1;
    }
};

TEST_F(PreviewFixture, FitsThePageAndStepsThroughThePages)
{
    Resize(600, 896);
    ASSERT_EQ(document->renders.size(), 1u);
    EXPECT_NEAR(document->renders[0].second, 0.7124, 1e-4);
    const auto frame = panel->PageFrame().Measure(1000);
    EXPECT_NEAR(frame.Width, 565.6, 0.05);
    EXPECT_NEAR(frame.Height, 800, 0.05);
    EXPECT_EQ(panel->PageCount(), 3);
    EXPECT_EQ(panel->PageText().Text(), "Page 1 of 3");
    EXPECT_FALSE(panel->PreviousButton().IsEnabled());
    EXPECT_TRUE(panel->NextButton().IsEnabled());
    EXPECT_EQ(ShownPage(), 0);

    ASSERT_TRUE(panel->NextButton().Invoke());
    ASSERT_TRUE(panel->NextButton().Invoke());
    Ui::RunPending(*ui);
    EXPECT_EQ(panel->PageText().Text(), "Page 3 of 3");
    EXPECT_FALSE(panel->NextButton().IsEnabled());
    // A disabled button refuses the call, so the page stays at the last one.
    EXPECT_FALSE(panel->NextButton().Invoke());
    EXPECT_EQ(ShownPage(), 2);
    ASSERT_TRUE(panel->PreviousButton().Invoke());
    Ui::RunPending(*ui);
    EXPECT_EQ(ShownPage(), 1);
    // One render for the resize, two for Next and one for Previous: the two quick steps were not
    // merged.
    EXPECT_EQ(document->renders.size(), 4u);

    // The document shrinks while page 2 shows; a count below one still shows one page.
    ASSERT_TRUE(panel->NextButton().Invoke());
    document->pages = 0;
    Resize(600, 900);
    EXPECT_EQ(panel->PageText().Text(), "Page 1 of 1");
    EXPECT_EQ(ShownPage(), 0);
    // The event is raised once per pass, even when the count stays the same: two resizes, three
    // Next and one Previous make 6.
    EXPECT_EQ(countChanges, 6);
}

TEST_F(PreviewFixture, OnlyTheNewestRenderShowsItsPage)
{
    Resize(600, 896);
    panel->SetRasterizationScale(2);
    panel->OnNextPage();          // page 2 queued
    panel->RenderAsync();         // page 2 again, at the same size
    panel->OnPreviousPage();      // page 1: the newest
    // The requests above are all outstanding here; when they complete, results older than the last
    // request must not replace its page.
    Ui::RunPending(*ui);
    EXPECT_EQ(ShownPage(), 0);
    // The rasterization scale multiplies the fitted one: 2 * 0.7124 = 1.4248.
    EXPECT_NEAR(document->renders.back().second, 2 * 0.7124, 1e-3);

    document->fails = true;
    panel->RenderAsync();
    Ui::RunPending(*ui);
    // A failed render clears the image instead of leaving the old page up. The page text stays,
    // because the count was still obtained.
    EXPECT_EQ(panel->Image().Source(), nullptr);
    EXPECT_EQ(panel->PageText().Text(), "Page 1 of 3");
}

TEST_F(PreviewFixture, NoDocumentOrNoSizeGivesAnEmptyPreview)
{
    panel->RenderAsync(); // no size yet
    // Without a size the pass still ends with a count of 0 and raises the event.
    EXPECT_EQ(panel->PageCount(), 0);
    EXPECT_EQ(countChanges, 1);
    Resize(600, 896);
    EXPECT_EQ(panel->PageCount(), 3);
    panel->CreateDocument = [] { return std::shared_ptr<Printing::BasePrintDocument>(); };
    panel->RenderAsync();
    EXPECT_EQ(panel->PageCount(), 0);
    EXPECT_EQ(panel->Image().Source(), nullptr);
    EXPECT_EQ(countChanges, 3);
    panel->CreateDocument = []() -> std::shared_ptr<Printing::BasePrintDocument> { throw std::runtime_error("gone"); };
    // A factory that throws is treated like one that returns null: the exception does not leave
    // RenderAsync.
    panel->RenderAsync();
    EXPECT_EQ(panel->PageCount(), 0);
    EXPECT_EQ(countChanges, 4);
    // An unset layout has no page to fit: nothing is rendered.
    panel->CreateDocument = [this] { return document; };
    panel->SetLayout({});
    // Taken after SetLayout, so only the pass that follows is measured.
    const auto renders = document->renders.size();
    panel->RenderAsync();
    Ui::RunPending(*ui);
    EXPECT_EQ(document->renders.size(), renders);
    EXPECT_EQ(panel->Image().Source(), nullptr);
}

TEST(BasePrintDocument, DisposesOnceAndClampsPagePixels)
{
    struct Counting : FakeDocument {
        // Points outside the object, so the record can be read after the document is gone. The
        // using line below brings back Dispose(), which the one-argument override would hide.
        std::vector<bool>* calls;
        explicit Counting(std::vector<bool>* c) : calls(c) {}
        using BasePrintDocument::Dispose;
        void Dispose(bool disposing) override { calls->push_back(disposing); }
    };
    std::vector<bool> calls;
    {
        Counting document(&calls);
        document.Dispose();
        document.Dispose();
        // The override does not call the base version, so the disposed state must be kept by
        // Dispose() itself. That is also what makes the second call do nothing.
        EXPECT_TRUE(document.IsDisposed());
    }
    EXPECT_EQ(calls, std::vector<bool>{true});
    // The product is far beyond 32 bits, so both sides are capped at 16384, and the page's
    // proportions are lost.
    EXPECT_EQ(Printing::PagePixelSize(PrintPageLayout::ForRegion("US"), 1e9f), (std::pair<uint32_t, uint32_t>{16384, 16384}));
}

} // namespace
