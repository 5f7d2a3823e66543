/*
 * Drives the export controls: the list of output sizes, the progress and output panels, and the
 * frame selection box. Tests find inner elements by name and use Invoke, SetText or SetValue to
 * follow a user's path, or call a handler directly where the button cannot serve. Fakes take the
 * place of the export host, the dialogs and the folder picker, and record what they were asked.
 * Tests that compare messages or captions install the shared resources first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "Ostrel.Peekora.WinUI/Controls/ExportLinesView.h"
#include "Ostrel.Peekora.WinUI/Controls/FrameSelectionBox.h"
#include "Ostrel.Peekora.WinUI/Controls/OutputPanel.h"
#include "Ostrel.Peekora.WinUI/Controls/ProgressPanel.h"
#include "Ostrel.Peekora.WinUI/SharedResources.h"
#include "UiTestSupport.h"

using namespace Ostrel::Peekora::WinUI;
using Controls::ExportLinesView;
using Ui::DialogResult;

namespace {

// Takes the sizes in list order, so one comparison covers both the values and where a new line was
// inserted.
std::vector<uint32_t> Sizes(const FakeExportHost& host)
{
    std::vector<uint32_t> sizes;
    for (const auto& line : host.lines)
        sizes.push_back(line->Size());
    return sizes;
}

// Throws instead of returning null, so callers can use the reference directly and a missing
// element fails the test with its name.
Ui::Element& Named(Ui::Element& root, const std::string& name)
{
    auto* element = Ui::FindNamed(&root, name);
    if (!element)
        throw std::runtime_error("no element " + name);
    return *element;
}

TEST(ExportLinesView, AddTakesTheNextDefaultSizeThenDoublesUpToTheMaximum)
{
    FakeExportHost host;
    host.maximum = 1500;
    auto view = std::make_shared<ExportLinesView>();
    EXPECT_EQ(view->OnAddClick(), nullptr); // no host
    view->SetHost(&host);
    for (int i = 0; i < 8; ++i)
        view->OnAddClick();
    // The first five are defaults. From 256 on each size is twice the last, until 2048 would pass
    // the maximum and is cut to 1500.
    EXPECT_EQ(Sizes(host), (std::vector<uint32_t>{16, 32, 48, 64, 256, 512, 1024, 1500}));
    EXPECT_EQ(host.changes, 8);
    // The maximum reached: the next line has it too, without a warning.
    view->OnAddClick();
    EXPECT_EQ(host.lines.back()->Size(), 1500u);

    // Replaces the lines by hand to leave a gap among the default sizes.
    host.lines.clear();
    for (uint32_t size : {16u, 256u}) {
        host.lines.push_back(std::make_shared<ExportLineItem>(host));
        host.lines.back()->SetSize(size);
    }
    view->OnAddClick();
    // The gap is filled: 32 is the first default not yet taken, and it goes between 16 and 256, so
    // the list stays in ascending order.
    EXPECT_EQ(Sizes(host), (std::vector<uint32_t>{16, 32, 256}));

    FakeExportHost bare;
    auto noDefaults = std::make_shared<ExportLinesView>();
    noDefaults->SetDefaultSizes({});
    noDefaults->SetHost(&bare);
    noDefaults->OnAddClick();
    noDefaults->OnAddClick();
    // With no defaults and no lines the first size is 1, and doubling starts from there.
    EXPECT_EQ(Sizes(bare), (std::vector<uint32_t>{1, 2}));
}

TEST(ExportLinesView, RowsEditRemoveAndClearThroughTheirControls)
{
    FakeExportHost host;
    host.folder = "out";
    auto view = std::make_shared<ExportLinesView>();
    view->SetHost(&host);
    ASSERT_TRUE(Named(*view, "ExportLinesAddButton").Invoke());
    ASSERT_TRUE(Named(*view, "ExportLinesAddButton").Invoke());
    // A dynamic_cast to a reference throws std::bad_cast if the element is of another type, so no
    // null check is needed.
    auto& size = dynamic_cast<Ui::NumberBox&>(Named(*view, "ExportLineSize1"));
    EXPECT_EQ(size.Maximum(), 4096);
    auto& path = dynamic_cast<Ui::TextBlock&>(Named(*view, "ExportLinePath1"));
    EXPECT_EQ(path.Text(), (std::filesystem::path("out") / "harbour_32.png").string());

    // A fraction is cut; the path follows the line.
    size.SetValue(100.9);
    EXPECT_EQ(host.lines[1]->Size(), 100u);
    EXPECT_EQ(path.Text(), (std::filesystem::path("out") / "harbour_100.png").string());
    // A line changed elsewhere shows in its box.
    host.lines[1]->SetSize(200);
    // The binding works both ways: the box writes to the line, and a size set on the line comes
    // back to the box.
    EXPECT_EQ(size.Value(), 200);

    // The edits above may have counted as changes too, so the removal is measured against this
    // value.
    const int before = host.changes;
    ASSERT_TRUE(Named(*view, "ExportLineRemove0").Invoke());
    EXPECT_EQ(Sizes(host), (std::vector<uint32_t>{200}));
    EXPECT_EQ(host.changes, before + 1);
    EXPECT_EQ(Ui::FindNamed(view.get(), "ExportLineSize1"), nullptr);
    // A sender that is no line's button removes nothing.
    view->OnRemoveClick(Named(*view, "ExportLinesAddButton"));
    EXPECT_EQ(host.lines.size(), 1u);

    ASSERT_TRUE(Named(*view, "ExportLinesClearButton").Invoke());
    EXPECT_TRUE(host.lines.empty());
    EXPECT_EQ(Ui::FindNamed(view.get(), "ExportLineSize0"), nullptr);
    view->SetHost(nullptr);
    // With the host gone there are no lines to clear; the test just requires the call to return.
    view->OnClearClick();
}

// Fractions are cut, negative numbers and NaN become 0, and anything from 4294967295 up, infinity
// included, becomes that largest value. The limits matter because converting an out-of-range
// double to uint32_t is undefined in C++.
TEST(ExportLinesView, NumberBoxValuesBecomeSizes)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, uint32_t> cases[] = {{12.99, 12},       {-3, 0},         {std::nan(""), 0},
                                                 {4294967295.0, 4294967295u}, {4294967296.0, 4294967295u}, {inf, 4294967295u}};
    for (auto [value, size] : cases)
        EXPECT_EQ(ExportLinesView::ToSize(value), size) << value;
}

struct ProgressFixture : ::testing::Test {
    FakeDialogs dialogs;
    std::shared_ptr<Controls::ProgressPanel> panel = std::make_shared<Controls::ProgressPanel>();
    // Shared with the panel, so a test can still read the cancellation state after the panel is
    // gone.
    std::shared_ptr<Ostrel::Threading::CancellationSource> source =
        std::make_shared<Ostrel::Threading::CancellationSource>();
    void SetUp() override
    {
        SharedResources::Install();
        panel->Start(source);
    }
    // Enabled and Disabled are not opposites: if just one of the two buttons is enabled, both
    // return false. Asserting either one therefore also proves that the buttons change together.
    bool Enabled() const { return panel->StopButton().IsEnabled() && panel->CancelButton().IsEnabled(); }
    bool Disabled() const { return !panel->StopButton().IsEnabled() && !panel->CancelButton().IsEnabled(); }
};

TEST_F(ProgressFixture, CancelAnsweredWithTheCloseButtonKeepsRunning)
{
    // The answer must be set before the click, because the dialog is expected to be shown and
    // answered by the time Invoke returns.
    dialogs.Answers = {DialogResult::None};
    ASSERT_TRUE(panel->CancelButton().Invoke());
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    const auto& request = dialogs.Shown[0];
    EXPECT_EQ(request.Title, "Cancel the export?");
    EXPECT_EQ(request.PrimaryButton, "Cancel export");
    EXPECT_EQ(request.CloseButton, "Keep going");
    // The default is the button that keeps the export going, so confirming without choosing does
    // not cancel it.
    EXPECT_EQ(request.DefaultButton, Ui::DialogButton::Close);
    EXPECT_TRUE(Enabled());
    EXPECT_FALSE(panel->IsCancellationRequested());

    dialogs.Answers = {DialogResult::Primary};
    panel->OnCancel();
    EXPECT_TRUE(panel->IsCancellationRequested());
    // This is what sets Cancel apart from Stop: both request cancellation, but Stop also keeps the
    // files already written.
    EXPECT_FALSE(panel->KeepsWritten());
    EXPECT_TRUE(Disabled());
}

TEST_F(ProgressFixture, StopThenAConfirmedCancelDoesNothingMore)
{
    ASSERT_TRUE(panel->StopButton().Invoke());
    EXPECT_TRUE(panel->KeepsWritten());
    EXPECT_TRUE(panel->IsCancellationRequested());
    EXPECT_TRUE(Disabled());
    dialogs.Answers = {DialogResult::Primary};
    // The button is disabled by now, so the handler is called directly. The confirmed cancel must
    // not turn the earlier Stop into a run that discards its files.
    panel->OnCancel();
    EXPECT_TRUE(panel->KeepsWritten());

    // A new run starts clean; without a source a confirmed cancel changes nothing.
    panel->Start(nullptr);
    EXPECT_FALSE(panel->KeepsWritten());
    dialogs.Answers = {DialogResult::Primary};
    panel->OnCancel();
    EXPECT_TRUE(Enabled());
}

TEST_F(ProgressFixture, AnAnswerAfterThePanelWentIsIgnored)
{
    // Holding delays the answer until Close, which leaves room to destroy the panel while its
    // dialog is open.
    dialogs.Hold = true;
    dialogs.Answers = {DialogResult::Primary};
    panel->OnCancel();
    // Releases the fixture's reference. The pending answer must not keep the panel alive or reach
    // into it; otherwise Primary would cancel the source.
    panel.reset();
    dialogs.Close();
    EXPECT_FALSE(source->IsCancellationRequested());
}

struct OutputFixture : ::testing::Test {
    std::shared_ptr<Controls::OutputPanel> panel;
    int changes = 0;
    std::vector<std::string> warnings;
    std::vector<Ui::OpenDialogOptions> dialogs;
    // What the fake picker returns; left empty, it acts as a cancelled dialog.
    std::optional<std::filesystem::path> pick;
    std::vector<std::filesystem::path> opened;
    void SetUp() override
    {
        SharedResources::Install();
        panel = std::make_shared<Controls::OutputPanel>();
        panel->Changed += [this](Controls::OutputPanel&) { ++changes; };
        panel->WarningRequested += [this](Controls::OutputPanel&, const std::string& text) { warnings.push_back(text); };
        panel->PickFolder = [this](Ui::Element&, const Ui::OpenDialogOptions& options) {
            dialogs.push_back(options);
            return pick;
        };
        panel->OpenFolder = [this](const std::filesystem::path& path) { opened.push_back(path); };
    }
};

TEST_F(OutputFixture, EditsRaiseChangedUnlessQuiet)
{
    panel->FolderBox().SetText("  out  ");
    panel->TemplateBox().SetText("{Name}");
    ASSERT_TRUE(Named(*panel, "OutputOverwriteSwitch").Invoke());
    ASSERT_TRUE(Named(*panel, "OutputMetadataSwitch").Invoke());
    // One change for each of the four edits: two texts and two switches.
    EXPECT_EQ(changes, 4);
    // The folder is read back without the spaces around it.
    EXPECT_EQ(panel->Folder(), "out");
    EXPECT_TRUE(panel->Overwrite());
    EXPECT_TRUE(panel->WritesMetadata());
    // Hiding the option leaves the user's choice alone but switches off its effect: KeepMetadata
    // stays true while WritesMetadata turns false.
    panel->SetShowsMetadataOption(false);
    EXPECT_TRUE(panel->KeepMetadata());
    EXPECT_FALSE(panel->WritesMetadata());

    panel->SetIsQuiet(true);
    panel->FolderBox().SetText("other");
    panel->TemplateBox().SetText("{Size}");
    EXPECT_EQ(changes, 4);

    auto& tokens = panel->TokenMenu();
    EXPECT_FALSE(tokens.IsVisible());
    EXPECT_EQ(tokens.Content(), "Insert");
    EXPECT_EQ(tokens.Target(), &panel->TemplateBox());
    EXPECT_EQ(tokens.Flyout().Placement, Controls::FlyoutPlacement::BottomEdgeAlignedRight);
    // Insert adds the braces itself. The template was "{Size}" from the quiet edit, which shows
    // that quiet edits still take effect and just skip the event.
    tokens.Insert("Date");
    EXPECT_EQ(panel->FileNameTemplate(), "{Size}{Date}");
}

TEST_F(OutputFixture, BrowseAndOpenFolder)
{
    const auto existing = std::filesystem::temp_directory_path();
    panel->FolderBox().SetText("no such folder here");
    ASSERT_TRUE(Named(*panel, "OutputOpenFolderButton").Invoke());
    // A missing folder leads to a warning, and the open callback is not called.
    EXPECT_EQ(warnings, (std::vector<std::string>{"The folder does not exist."}));
    ASSERT_TRUE(Named(*panel, "OutputBrowseButton").Invoke()); // cancelled
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs[0].PickFolder);
    EXPECT_EQ(dialogs[0].ClientGuid, "e1e49286-c693-4c39-b299-68ae7103fdbb");
    // The typed folder does not exist, so the dialog gets no starting folder. Cancelling it leaves
    // the typed text as it was.
    EXPECT_FALSE(dialogs[0].DefaultFolder);
    EXPECT_EQ(panel->Folder(), "no such folder here");

    pick = existing;
    panel->OnBrowseFolder();
    EXPECT_EQ(panel->Folder(), existing.string());
    // The first browse filled in a real folder, so this second dialog can start there.
    panel->OnBrowseFolder();
    EXPECT_EQ(dialogs.back().DefaultFolder, std::optional(existing));
    panel->OnOpenFolder();
    EXPECT_EQ(opened, (std::vector<std::filesystem::path>{existing}));
    EXPECT_EQ(warnings.size(), 1u);
}

TEST(FrameSelectionBox, SummaryNamesTheErrorTheCountOrTheDuration)
{
    SharedResources::Install();
    struct Case {
        const char* text;
        int32_t count;
        std::optional<double> rate;
        const char* summary;
        bool critical;
    };
    // Errors come first, then valid texts. "1-3, 7" counts 3 + 1 = 4 frames. A duration needs a
    // rate above zero: 250 frames at 25 take 10 seconds, 90000 take 3600 and so show an hour, and
    // 7 at 3 take 2.33, cut to 2.3. A time such as "2.5s" cannot be turned into frames without a
    // rate.
    const Case cases[] = {
        {"", 10, {}, "nothing chosen", false},
        {"-", 10, {}, "\"-\" is not a frame, a range or a time.", true},
        {"11", 10, {}, "\"11\" lies outside frames 1 to 10.", true},
        {"5-3", 10, {}, "\"5-3\" ends before it starts.", true},
        {"2.5s", 600, {}, "\"2.5s\" is a time, but the source has no frame rate.", true},
        {"2s-5", 600, 10.0, "\"2s-5\" mixes a frame and a time.", true},
        {"1-3, 7", 10, {}, "Frames: 4", false},
        {"1-3", 10, 0.0, "Frames: 3", false},
        {"1-250", 300, 25.0, "Frames: 250 (0:10.0)", false},
        {"*", 90000, 25.0, "Frames: 90000 (1:00:00.0)", false},
        {"1-7", 10, 3.0, "Frames: 7 (0:02.3)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A new box for each case, so no text, count or rate carries over.
        auto box = std::make_shared<Controls::FrameSelectionBox>();
        box->SetEmptySummary("nothing chosen");
        box->SetFrameCount(c.count);
        box->SetFrameRate(c.rate);
        box->TextBox().SetText(c.text);
        EXPECT_EQ(box->SummaryBlock().Text(), c.summary);
        // The critical brush is for errors; an empty text is not one and keeps the secondary
        // brush.
        EXPECT_EQ(box->SummaryBrush(), c.critical ? Controls::FrameSelectionBox::CriticalBrush
                                                  : Controls::FrameSelectionBox::SecondaryBrush);
    }
}

TEST(FrameSelectionBox, ReparsesOnChangesAndIsQuietOnRequest)
{
    SharedResources::Install();
    auto box = std::make_shared<Controls::FrameSelectionBox>();
    int raised = 0;
    box->SelectionChanged += [&](Controls::FrameSelectionBox&) { ++raised; };
    box->SetEmptySummary("all frames");
    box->SetFrameCount(10);
    box->TextBox().SetText("12");
    EXPECT_EQ(box->Selection().Error(), Ostrel::Peekora::Core::FrameSelectionError::OutOfRange);
    box->SetFrameCount(20); // the same text now names a frame
    EXPECT_EQ(box->Selection().Count(), 1);
    EXPECT_EQ(box->SummaryBlock().Text(), "Frames: 1");
    box->TextBox().SetText("");
    EXPECT_EQ(box->SummaryBlock().Text(), "all frames");
    // Two text edits and two frame counts have been set by now, but two events are expected, so
    // not every re-parse is announced.
    EXPECT_EQ(raised, 2);
    box->SetIsQuiet(true);
    box->TextBox().SetText("1");
    EXPECT_EQ(raised, 2);
    // Quiet silences the event alone: the text is still parsed and the summary follows it.
    EXPECT_EQ(box->SummaryBlock().Text(), "Frames: 1");
}

// Tenths are cut, not rounded, so 59.99 stays at 0:59.9 and 3599.95 does not spill over into the
// hour. Hours appear from 3600 seconds on and keep counting past a day: 90000 / 3600 = 25.
// Negative numbers and NaN show as zero.
TEST(FrameSelectionBox, DurationsCutToTenthsAndCountWholeHours)
{
    const std::pair<double, const char*> cases[] = {
        {0, "0:00.0"}, {10, "0:10.0"}, {59.99, "0:59.9"}, {3599.95, "59:59.9"}, {3600, "1:00:00.0"},
        {90000, "25:00:00.0"}, {-1, "0:00.0"}, {std::nan(""), "0:00.0"}};
    for (auto [seconds, text] : cases)
        EXPECT_EQ(Controls::FrameSelectionBox::FormatDuration(seconds), text) << seconds;
}

} // namespace
