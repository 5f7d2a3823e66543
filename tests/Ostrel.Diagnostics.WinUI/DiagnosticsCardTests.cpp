/*
 * Drives a DiagnosticsCard against a real log in a scratch folder and checks how the card's
 * controls and the log's switch follow one another. Refresh carries the log's state to the
 * controls, while choosing a level, saving and clearing act on the log. A manual clock fixes the
 * times, and the desktop folder and the start of Explorer are replaced, so results can be read
 * from a folder and a list of strings.
 */
#include <gtest/gtest.h>

#include "Ostrel.Diagnostics.WinUI/DiagnosticsCard.h"
#include "Ostrel.Diagnostics/DiagnosticsTestSupport.h"

using namespace Ostrel::Diagnostics;
using Ostrel::Diagnostics::WinUI::DiagnosticsCard;
using namespace std::chrono_literals;

namespace {

// The card gets the log as a plain pointer, so log is declared before card and the fixture lets go
// of the card first.
struct CardFixture : ::testing::Test {
    DiagnosticsTests::ScratchFolder folder;
    DiagnosticsTests::ScratchFolder desktop;
    std::shared_ptr<DiagnosticsTests::ManualClock> clock = std::make_shared<DiagnosticsTests::ManualClock>();
    std::shared_ptr<DiagnosticsLog> log;
    std::shared_ptr<DiagnosticsCard> card = std::make_shared<DiagnosticsCard>();
    std::vector<std::string> explorer;
    void SetUp() override
    {
        DiagnosticsLog::Options options;
        options.Clock = clock;
        options.ProcessName = "Quarnel";
        options.ProcessId = 42;
        options.ProcessStart = clock->UtcNow();
        log = DiagnosticsLog::Create(folder.Path(), "Quarnel Preview", "1.4.0.0", options);
        card->SetLog(log.get());
        // Saving writes to a scratch folder instead of the real desktop, and Explorer's arguments
        // are only recorded.
        card->DesktopProvider = [this] { return std::optional<std::filesystem::path>(desktop.Path()); };
        card->ExplorerStarter = [this](const std::string& arguments) { explorer.push_back(arguments); };
    }
};

TEST_F(CardFixture, RefreshShowsTheLevelAndUntilWithoutEnablingAgain)
{
    log->Enable(DiagnosticsLevel::Errors);
    const auto until = log->Switch().Until;
    ASSERT_TRUE(until.has_value());
    // If Refresh enabled the log again, the until time would move one minute later and the last
    // check would fail.
    clock->Advance(1min);
    card->Refresh();
    EXPECT_EQ(card->LevelChoice().SelectedIndex(), 1);
    EXPECT_TRUE(card->UntilPanel().IsVisible());
    EXPECT_FALSE(card->UntilText().Text().empty());
    // The refresh's own selection wrote nothing: the until time is still the first one.
    EXPECT_EQ(log->Switch().Until, until);
}

TEST_F(CardFixture, ChoosingLevelsWritesTheSwitch)
{
    card->Refresh();
    // Index 0 is Off, 1 is Errors and 2 is Detailed; without a given duration the switch runs for
    // 24 hours.
    ASSERT_TRUE(card->LevelChoice().SetSelectedIndex(2));
    EXPECT_EQ(log->Level(), DiagnosticsLevel::Detailed);
    ASSERT_TRUE(log->Switch().Until.has_value());
    EXPECT_EQ(log->Switch().Until->Utc, clock->UtcNow() + 24h);
    const std::string shown = card->UntilText().Text();
    EXPECT_FALSE(shown.empty());
    ASSERT_TRUE(card->LevelChoice().SetSelectedIndex(0));
    EXPECT_EQ(log->Level(), DiagnosticsLevel::Off);
    EXPECT_FALSE(card->UntilPanel().IsVisible());
    EXPECT_EQ(card->UntilText().Text(), "");
}

TEST_F(CardFixture, SaveWithNothingRecordedShowsTheEmptyMessageAndClearEmptiesTheLog)
{
    card->Refresh();
    ASSERT_TRUE(card->SaveButton().Invoke());
    EXPECT_TRUE(card->Flyout().IsVisible());
    EXPECT_TRUE(card->EmptyMessage().IsVisible());
    EXPECT_FALSE(card->FailedMessage().IsVisible());
    EXPECT_TRUE(std::filesystem::is_empty(desktop.Path()));
    EXPECT_TRUE(explorer.empty());

    log->Enable(DiagnosticsLevel::Detailed);
    log->Event({"C003", DiagnosticsSeverity::Information}, {DiagnosticsValue(1)});
    ASSERT_GT(log->Length(), 0u);
    ASSERT_TRUE(card->SaveButton().Invoke());
    ASSERT_EQ(explorer.size(), 1u);
    // rfind from position 0 is a starts-with test, since the path after the prefix varies.
    EXPECT_EQ(explorer[0].rfind("/select,\"", 0), 0u);
    EXPECT_FALSE(std::filesystem::is_empty(desktop.Path()));

    ASSERT_TRUE(card->ClearButton().Invoke());
    EXPECT_EQ(log->Length(), 0u);
}

TEST(DiagnosticsCardWithoutLog, IsDisabledAndDoesNothing)
{
    auto card = std::make_shared<DiagnosticsCard>();
    // The card stays without a log only if none is installed for the whole process, so this must
    // hold first.
    ASSERT_EQ(DiagnosticsLog::Current(), nullptr);
    card->Refresh();
    EXPECT_FALSE(card->IsEnabled());
    EXPECT_FALSE(card->SaveButton().Invoke());
    card->SetRecordsFileExplorer(false);
    EXPECT_FALSE(card->RecordsFileExplorer());
}

} // namespace
