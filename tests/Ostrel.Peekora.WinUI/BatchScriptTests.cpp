/*
 * Runs small scripts through BatchScript and compares the log and the recorded window calls with
 * what each command should do. The fixture writes a script file, runs it and reads the log beside
 * it, while FakeWindow notes requests without moving, drawing or waiting. Later tests call the
 * static parsing helpers directly, check handler tests that overrun their limit, and drive preview
 * steps against FakePreview, whose clock moves only when it is pumped. That keeps the expected
 * pump sequences exact and independent of the machine's speed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.WinUI/Ui/Controls.h"
#include "Ostrel.Peekora.WinUI/Utilities/BatchPlatform.h"
#include "Ostrel.Peekora.WinUI/Utilities/BatchScript.h"
#include "Ostrel.Peekora.WinUI/Utilities/SysInfoPlatform.h"

using namespace Ostrel::Peekora::WinUI;
using Utilities::BatchScript;

namespace {

// A window that records what the interpreter asked of it.
class FakeWindow : public Utilities::IBatchWindow {
  public:
    FakeWindow() : root(std::make_shared<Ui::Panel>("Root")) {}
    Ui::Element* Content() override { return root.get(); }
    std::vector<Ui::Element*> OpenPopups() override { return {}; }
    // Notes the request as text, for example "move 0,0 800x600", so a test can compare a whole
    // sequence at once.
    void MoveAndResize(int x, int y, int width, int height) override
    {
        calls.push_back("move " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" +
                        std::to_string(height));
    }
    void Capture(const std::filesystem::path& file) override { calls.push_back("capture " + file.string()); }
    void Close() override { calls.push_back("close"); }
    // Returns at once, so a scripted wait costs no real time.
    void Delay(int milliseconds) override { calls.push_back("delay " + std::to_string(milliseconds)); }

    std::shared_ptr<Ui::Panel> root;
    std::vector<std::string> calls;
};

class BatchScriptTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The test's own name is part of the folder, so tests do not read each other's scripts or
        // logs.
        folder = std::filesystem::temp_directory_path() /
                 ("ostrel-batch-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(folder);
        script = folder / "run.txt";
    }
    void TearDown() override
    {
        // The error code overload keeps a file that cannot be deleted from throwing out of the
        // teardown.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string Run(const std::string& text)
    {
        // Binary mode passes line endings and the byte order mark on exactly as the test spells
        // them. The temporary stream closes here, before the interpreter opens the file.
        std::ofstream(script, std::ios::binary) << text;
        batch.RunAsync(script);
        return LogText();
    }
    std::string LogText()
    {
        // Also binary, so that the \r\n endings of the log can be checked. A log that cannot be
        // opened reads as empty text.
        std::ifstream in(script.string() + ".log", std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    std::filesystem::path folder;
    std::filesystem::path script;
    FakeWindow window;
    // One interpreter serves all runs of a test: added commands stay registered, while the log
    // holds only the latest run.
    BatchScript batch{&window};
};

TEST_F(BatchScriptTest, CommentsAndBlankLinesGiveAnEmptyLog)
{
    // A comment may be indented, and neither comments nor blank lines are echoed.
    EXPECT_EQ(Run("# a comment\r\n\r\n   \n\t# another\n"), "");
    EXPECT_TRUE(window.calls.empty());
    EXPECT_EQ(batch.LogPath(), std::filesystem::path(script.string() + ".log"));
}

TEST_F(BatchScriptTest, WaitReadsItsMillisecondsAndAnAppCommandReplacesIt)
{
    // The byte order mark is gone from the echo, while the command keeps the case it was written
    // in. Of the five waits, only the one with 0 asks for no delay.
    EXPECT_EQ(Run("\xEF\xBB\xBFWAIT 250\nwait soon\nwait 0\nwait -1\nwait\n"),
              "> WAIT 250\r\n> wait soon\r\n> wait 0\r\n> wait -1\r\n> wait\r\n");
    // 0 continues at once; -1 (an endless delay) is the default, like a missing value.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"delay 250", "delay 1000", "delay 1000", "delay 1000"}));

    window.calls.clear();
    std::vector<std::optional<std::string>> seen;
    // The added name replaces the built-in command regardless of case, and a command without an
    // argument receives nullopt, not an empty string.
    batch.Add("Wait", [&](const std::optional<std::string>& argument) { seen.push_back(argument); });
    Run("wait 5\nwait\n");
    EXPECT_TRUE(window.calls.empty());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "5");
    EXPECT_EQ(seen[1], std::nullopt);
}

TEST_F(BatchScriptTest, FailuresEndTheRunWithOneLine)
{
    // The failing command is echoed before it runs; the line after it is neither echoed nor
    // executed.
    EXPECT_EQ(Run("wait -2\nwait 5\n"),
              "> wait -2\r\nbatch failed: The value needs to be either -1 (signifying an infinite timeout), 0, or a "
              "positive integer. (Parameter 'millisecondsDelay')\r\n");
    EXPECT_TRUE(window.calls.empty());

    batch.Add("boom", [](const std::optional<std::string>&) { throw std::runtime_error("no luck"); });
    EXPECT_EQ(Run("Boom\nsize 1 1\n"), "> Boom\r\nbatch failed: no luck\r\n");

    // Everything after the command name is one argument, so the culture name here includes its
    // spaces.
    EXPECT_EQ(Run("culture not a culture\nwait\n"), "> culture not a culture\r\nbatch failed: Culture is not supported. "
                                                 "(Parameter 'name') not a culture is an invalid culture identifier.\r\n");

    // The log path comes from the script path alone, which lets even a missing script report its
    // failure.
    std::filesystem::remove(script);
    batch.RunAsync(script);
    EXPECT_EQ(LogText(), "batch failed: Could not find file '" + script.string() + "'.\r\n");
}

TEST_F(BatchScriptTest, CultureReachesEveryThreadOfTheProcess)
{
    Run("culture fr-FR\n");
    std::string seen;
    // A thread started after the command must see the new culture, so a setting kept per thread
    // would fail here.
    std::thread([&] { seen = Utilities::ProcessCulture(); }).join();
    EXPECT_EQ(seen, "fr-FR");
    EXPECT_EQ(Utilities::SysInfoPlatform::CultureName(), std::optional<std::string>("fr-FR"));
    // The culture belongs to the process and outlives the fixture, so the test does not leave
    // French behind for those that follow.
    Run("culture en-US\n");
    EXPECT_EQ(Utilities::ProcessCulture(), "en-US");
}

TEST_F(BatchScriptTest, SizeNeedsExactlyTwoNumbers)
{
    Run("size 800 600\nsize 800\nsize 1e10 -1,000.6\nsize 800 tall\nsize 1 2 3\nsize\n");
    EXPECT_EQ(window.calls, (std::vector<std::string>{"move 0,0 800x600", "move 0,0 2147483647x-1000"}));
}

TEST_F(BatchScriptTest, ControlsAreDrivenByNameAndKind)
{
    auto box = window.root->AddNew<Ui::TextBox>("Query");
    auto toggle = window.root->AddNew<Ui::ToggleSwitch>("Switch");
    auto toggleButton = window.root->AddNew<Ui::ToggleButton>("Pin");
    auto combo = window.root->AddNew<Ui::ComboBox>("Choice");
    combo->SetItems({{"a", ""}, {"b", ""}, {"c", ""}});
    auto slider = window.root->AddNew<Ui::ProgressBar>("Bar");
    slider->SetRange(0, 100);
    auto expander = window.root->AddNew<Ui::Expander>("More");
    auto button = window.root->AddNew<Ui::Button>("Go");
    int clicks = 0;
    button->Click += [&](Ui::Element&) { ++clicks; };
    window.root->AddNew<Ui::TextBlock>("Label");

    // The same command acts by kind of control: a value switches, checks, selects or sets a
    // position, and a click presses, toggles or expands. Controls of the wrong kind and unknown
    // names leave a note, and the run goes on.
    auto log = Run("text Query  hello world \ntext Query\ntext Label hi\n"
                   "value Switch 1\nvalue Pin 2\nvalue Choice 1.9\nvalue Bar 42.5\nvalue Switch x\nvalue Label 1\n"
                   "click Go\nclick Pin\nclick More\nclick Label\nclick\n"
                   "reveal Go\nreveal Nobody\nfrobnicate now\n");
    // Outer spaces are trimmed, and the second text command, which has no text, does not clear the
    // box.
    EXPECT_EQ(box->Text(), "hello world");
    EXPECT_TRUE(toggle->IsOn());
    EXPECT_FALSE(toggleButton->IsChecked()); // set by value, toggled back by click
    // 1.9 is cut to index 1, not rounded to 2.
    EXPECT_EQ(combo->SelectedIndex(), 1);
    EXPECT_DOUBLE_EQ(slider->Value(), 42.5);
    EXPECT_TRUE(expander->IsExpanded());
    EXPECT_EQ(clicks, 1);
    // Notes are indented below the echoed command they belong to. An unreadable value, as in the
    // line with x, is passed over without one.
    EXPECT_EQ(log, "> text Query  hello world\r\n> text Query\r\n> text Label hi\r\n"
                   "  nothing named 'Label' takes text\r\n"
                   "> value Switch 1\r\n> value Pin 2\r\n> value Choice 1.9\r\n> value Bar 42.5\r\n"
                   "> value Switch x\r\n> value Label 1\r\n  nothing named 'Label' takes a value\r\n"
                   "> click Go\r\n> click Pin\r\n> click More\r\n> click Label\r\n  no button named 'Label'\r\n"
                   "> click\r\n  no button named ''\r\n"
                   "> reveal Go\r\n> reveal Nobody\r\n  nothing named 'Nobody' to reveal\r\n"
                   "> frobnicate now\r\n  unknown command 'frobnicate'\r\n");

    Run("value Switch 0\n");
    EXPECT_FALSE(toggle->IsOn());
}

TEST_F(BatchScriptTest, ExitRunsTheExitActionClosesAndReadsNoFurther)
{
    bool exited = false;
    batch.ExitAction = [&] { exited = true; };
    // The wait after exit is missing from both the log and the calls, which shows that reading
    // stops there.
    EXPECT_EQ(Run("capture shot.png\ninitialize ITEM\nexit\nwait 10\n"),
              "> capture shot.png\r\n> initialize ITEM\r\n> exit\r\n");
    EXPECT_TRUE(exited);
    EXPECT_TRUE(batch.InitializeWithItem);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"capture shot.png", "close"}));
}

// Bad names and null arguments throw to the caller at once, unlike failures inside a script, which
// end up in the log.
TEST_F(BatchScriptTest, AddRefusesBlankNamesAndNullCommands)
{
    EXPECT_THROW(batch.Add("  ", [](const std::optional<std::string>&) {}), Ostrel::Peekora::Core::ArgumentException);
    EXPECT_THROW(batch.Add("go", nullptr), Ostrel::Peekora::Core::ArgumentNullException);
    EXPECT_THROW(batch.RunAsync(std::nullopt), Ostrel::Peekora::Core::ArgumentNullException);
    EXPECT_THROW(batch.RunOnStaThread(nullptr, 10), Ostrel::Peekora::Core::ArgumentNullException);
}

TEST(BatchScriptArguments, SplitAndReadNumbers)
{
    // Parts are trimmed but empty ones are kept, so later arguments hold their position.
    EXPECT_EQ(BatchScript::SplitArguments(std::string(" a | b||c ")),
              (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_TRUE(BatchScript::SplitArguments(std::nullopt).empty());
    EXPECT_EQ(BatchScript::SplitNumbers(std::string(" 1  -2.5 +3e2 1,234.5 ")),
              (std::vector<double>{1, -2.5, 300, 1234.5}));
    // One bad token empties the whole result, so a caller never works with part of a list.
    EXPECT_TRUE(BatchScript::SplitNumbers(std::string("1 x")).empty());
    EXPECT_TRUE(BatchScript::SplitNumbers(std::string("nan")).empty());
    EXPECT_EQ(BatchScript::ParseInteger(" +12 "), 12);
    EXPECT_EQ(BatchScript::ParseInteger("-7"), -7);
    EXPECT_EQ(BatchScript::ParseInteger("1.5"), std::nullopt);
    // The value is above 2147483647, and ParseInteger refuses it where SaturateToInt would cap it.
    EXPECT_EQ(BatchScript::ParseInteger("99999999999"), std::nullopt);
    EXPECT_EQ(BatchScript::SaturateToInt(std::nan("")), 0);
    EXPECT_EQ(BatchScript::SaturateToInt(-1e12), std::numeric_limits<int>::min());
}

TEST_F(BatchScriptTest, AnOverrunTestIsLoggedAndItsLateLinesAreMarked)
{
    // Running an empty script first gives the interpreter its log file, to which the direct calls
    // below then add.
    std::ofstream(script, std::ios::binary) << "";
    batch.RunAsync(script);
    batch.RunOnStaThread([&] { batch.Log("  quick"); }, 20000);
    batch.RunOnStaThread([] { throw std::runtime_error("no handler"); }, 20000);
    // A test that throws has still finished in time, so it is logged but does not count as an
    // overrun.
    EXPECT_FALSE(batch.HadOverrun());

    // The test body blocks on this promise until RunOnStaThread has given up, which makes the
    // overrun certain instead of a matter of timing.
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<void> finished;
    // The shared future is captured by value so the other thread has its own copy; the batch and
    // the finished promise are used by reference and must still exist when it ends.
    batch.RunOnStaThread(
        [&, released] {
            released.wait();
            batch.Log("  slow");
            finished.set_value();
        },
        0);
    release.set_value();
    // Waits until the late line is written. Without this the log could be read too early, and the
    // locals could go away while the other thread still uses them.
    finished.get_future().wait();
    EXPECT_TRUE(batch.HadOverrun());
    EXPECT_EQ(LogText(), "  quick\r\nhandler test failed: no handler\r\n"
                         "  handler test still running after 0 ms\r\n  late:   slow\r\n");
}

// Records the step runner's calls.
class FakePreview : public Utilities::IPreviewStepTarget {
  public:
    // Pumping is the only thing that moves the clock.
    void Pump(int ms) override
    {
        calls.push_back("pump " + std::to_string(ms));
        now += ms;
    }
    int64_t TickCount() override { return now; }
    // nullopt means that there is no readiness hook to ask, which differs from a hook that answers
    // false.
    std::optional<bool> IsReady() override
    {
        if (!hasReadyHook)
            return std::nullopt;
        return now >= readyAt;
    }
    void Capture(const std::filesystem::path& file) override { calls.push_back("capture " + file.string()); }
    void Load(const std::filesystem::path& file) override { calls.push_back("load " + file.string()); }
    void WriteScroll(const std::filesystem::path& file) override { calls.push_back("scroll " + file.string()); }
    // Records the step before answering, so names the pane refuses show up in the calls too.
    bool RunPaneStep(const std::string& name, const std::optional<std::string>& value) override
    {
        calls.push_back("pane " + name + "=" + value.value_or("-"));
        return name == "zoom" || name == "drag";
    }
    bool PreviewStep(const std::string& step) override
    {
        calls.push_back("app " + step);
        return step == "appstep";
    }
    std::vector<std::string> calls;
    int64_t now = 0;
    // With polls of 15 ms, the third one reaches 45 and the preview becomes ready.
    int64_t readyAt = 45;
    bool hasReadyHook = true;
};

TEST(BatchPreviewSteps, TimeOutsAndSettling)
{
    struct Case {
        const char* steps;
        int timeout;
        std::vector<std::string> calls;
    };
    // The limit is 23000 plus 1500 for each step, plus numeric waits and 10200 for ready; the
    // second row gives 23000 + 7500 + 10200 = 40700. Empty steps are dropped. A wait with an
    // unreadable value adds nothing to the limit but still pumps 1000. A leading capture is taken
    // before any settling, and a name the pane refuses, such as spin, is offered to the app next.
    const Case cases[] = {
        {"", 23000, {"pump 1500"}},
        {"ready;zoom=2;capture=a.png;drag=100,0;scroll=s.txt", 23000 + 5 * 1500 + 10200,
         {"pump 15", "pump 15", "pump 15", "pump 1500", "pane zoom=2", "pump 1500", "capture a.png", "pane drag=100,0",
          "pump 1500", "scroll s.txt"}},
        {"capture=first.png", 24500, {"capture first.png", "pump 1500"}},
        {" ; wait=250 ;; WAIT=x", 23000 + 2 * 1500 + 250, {"pump 250", "pump 1000", "pump 1500"}},
        {"spin;appstep;load=b.jp2", 23000 + 3 * 1500,
         {"pump 1500", "pane spin=-", "app spin", "pump 1500", "pane appstep=-", "app appstep", "pump 1500",
          "load b.jp2", "pump 1500"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        auto steps = BatchScript::SplitSteps(std::string(c.steps));
        EXPECT_EQ(BatchScript::PreviewTimeout(steps), c.timeout);
        // New objects for each row start the clock at 0, so readiness falls on the same poll every
        // time.
        FakeWindow window;
        BatchScript batch(&window);
        FakePreview preview;
        batch.RunPreviewSteps(preview, steps);
        EXPECT_EQ(preview.calls, c.calls);
    }
}

TEST(BatchPreviewSteps, StepPartsPointsAndDrag)
{
    EXPECT_EQ(BatchScript::SplitStep(" Zoom = 2 "), (std::pair<std::string, std::optional<std::string>>{"zoom", "2"}));
    EXPECT_EQ(BatchScript::SplitStep("ready").second, std::nullopt);
    // Only the first equals sign separates, so a value may contain others.
    EXPECT_EQ(BatchScript::SplitStep("a=b=c").second, "b=c");
    EXPECT_EQ(BatchScript::SplitPoint(std::string(" 100 , -3 ")), (std::pair{100, -3}));
    EXPECT_EQ(BatchScript::SplitPoint(std::string("100")), std::nullopt);
    EXPECT_EQ(BatchScript::SplitPoint(std::string("1,2,3")), std::nullopt);
    EXPECT_EQ(BatchScript::SplitPoint(std::string("1,x")), std::nullopt);
    EXPECT_EQ(BatchScript::MakePoint(3, 2), 0x00020003u);
    // y fills the upper 16 bits and x the lower ones; -1 becomes FFFF there without spilling into
    // y.
    EXPECT_EQ(BatchScript::MakePoint(-1, 1), 0x0001FFFFu);
    // The path is the start, ten equal parts and the end once more, which makes 12 points. The
    // first part is a tenth of (15, -7), that is 1.5 and -0.7, cut toward zero to (1, 0), hence
    // (51, 40).
    auto drag = BatchScript::DragPoints(50, 40, 15, -7);
    ASSERT_EQ(drag.size(), 12u);
    EXPECT_EQ(drag.front(), (std::pair{50, 40}));
    EXPECT_EQ(drag[1], (std::pair{51, 40}));
    EXPECT_EQ(drag[10], (std::pair{65, 33}));
    EXPECT_EQ(drag.back(), (std::pair{65, 33}));
}

TEST(BatchPreviewSteps, ReadyWithoutAHookDoesNotPoll)
{
    FakeWindow window;
    BatchScript batch(&window);
    FakePreview preview;
    preview.hasReadyHook = false;
    batch.RunPreviewSteps(preview, {"ready"});
    EXPECT_EQ(preview.calls, (std::vector<std::string>{"pump 1500"}));
    preview.calls.clear();
    // The first run already moved the clock by 1500, so it is set back to make the bounds below
    // count from 0.
    preview.now = 0;
    preview.hasReadyHook = true;
    preview.readyAt = 1'000'000; // never ready: gives up past 10199 ms
    batch.RunPreviewSteps(preview, {"ready"});
    EXPECT_GT(preview.now, 10199);
    // Polling in steps of 15 first passes 10199 at 10200, and one settling pump of 1500 brings the
    // clock to 11700, inside the bound of 11729.
    EXPECT_LT(preview.now, 10199 + 1500 + 30);
}

TEST(BatchReports, ValueTruncationAndHResultText)
{
    EXPECT_EQ(BatchScript::TruncateValue(std::string(80, 'a')), std::string(80, 'a'));
    EXPECT_EQ(BatchScript::TruncateValue(std::string(81, 'a')), std::string(80, 'a') + "...");
    std::string umlauts;
    for (int i = 0; i < 81; ++i)
        umlauts += "\xC3\xA4";
    // The limit counts characters, not bytes: each umlaut takes two bytes, so 80 of them are 160
    // bytes, and the cut never splits one.
    EXPECT_EQ(BatchScript::TruncateValue(umlauts), umlauts.substr(0, 160) + "...");
    EXPECT_EQ(BatchScript::HResultText(static_cast<int32_t>(0x80004005)), "E_FAIL (0x80004005)");
    EXPECT_EQ(BatchScript::HResultText(static_cast<int32_t>(0x88982F40)),
              "WINCODEC_ERR_PROPERTYNOTFOUND (0x88982F40)");
    // A code without a known name is shown as the number alone, padded to eight digits.
    EXPECT_EQ(BatchScript::HResultText(0x00ABCDEF), "0x00ABCDEF");
}

} // namespace
