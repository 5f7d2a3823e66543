/*
 * Runs the application's crash handling from a reported exception to what the user gets: a report
 * file on the desktop, its path on the clipboard and a notice. The fixture clears old reports,
 * puts a known text on the clipboard and replaces the packaged check and the notice with its own
 * functions. Each test builds an App and then reports a failure through the UI layer. The tests
 * work on the real desktop folder and clipboard, so they must not run side by side.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Ostrel.Peekora.Core/IOUtilities.h"
#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.Core/ProductInfo.h"
#include "Ostrel.Peekora.WinUI/SharedResources.h"
#include "Ostrel.Peekora.WinUI/Ui/Application.h"
#include "Ostrel.Peekora.WinUI/Ui/ShellServices.h"
#include "Quarnel/App.h"
#include "Quarnel/AppStrings.h"
#include "Quarnel/ProgramRules.h"
#include "Tarvo.Shell/Jp2ProductInfo.h"

namespace QuarnelTests {
namespace {

namespace Ui = Ostrel::Peekora::WinUI::Ui;
using Ostrel::Peekora::Core::PathFromUtf8;

std::filesystem::path Desktop()
{
    PWSTR path = nullptr;
    EXPECT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &path)));
    std::filesystem::path desktop(path);
    // The shell allocates the buffer and the caller has to free it; desktop already holds its own
    // copy.
    CoTaskMemFree(path);
    return desktop;
}

std::vector<std::filesystem::path> Reports()
{
    std::vector<std::filesystem::path> found;
    std::error_code error;
    // With the error code, a desktop that cannot be opened gives an empty list instead of an
    // exception. rfind from position 0 can match only at the start, which makes it a prefix test.
    for (const auto& entry : std::filesystem::directory_iterator(Desktop(), error))
        if (entry.path().filename().wstring().rfind(L"Quarnel_ErrorReport_", 0) == 0)
            found.push_back(entry.path());
    return found;
}

struct AppCrash : ::testing::Test {
    void SetUp() override
    {
        Ostrel::Peekora::Core::ProductInfo::SetCurrent(std::make_shared<Tarvo::Shell::Jp2ProductInfo>());
        Ostrel::Peekora::WinUI::SharedResources::AddStrings(&Quarnel::AppStrings::Table());
        Ostrel::Peekora::WinUI::SharedResources::Install();
        // The tests count report files, so one left by an earlier run would turn the expected 1
        // into 2.
        for (const auto& old : Reports())
            std::filesystem::remove(old);
        Ui::ShellServices::SetClipboardText("before");
    }
    // A failure of a UI handler, as the UI layer's catch-all reports it.
    static void Fail(const std::string& message)
    {
        Ui::Application::ReportUnhandled(std::make_exception_ptr(std::runtime_error(message)));
    }
    std::vector<std::string> notices;
    // The second function captures the fixture and overwrites notices on each call, so an App
    // built from these seams must not outlive the test.
    Quarnel::App::Seams Seams(bool packaged)
    {
        return {[packaged] { return packaged; },
                [this](const std::string& message, const std::string& report, const std::string& path) {
                    notices = {message, report, path};
                }};
    }
};

TEST_F(AppCrash, APackagedRunWritesTheReportPutsItsPathOnTheClipboardAndTellsTheUser)
{
    // app is not called directly: its existence is enough for the failure to reach it, so it has
    // to be built before Fail.
    Quarnel::App app(Seams(true));
    Fail("first line\r\nsecond line and a long tail that goes past the sixty-four characters of the notice");
    ASSERT_EQ(notices.size(), 3u);
    auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    const std::filesystem::path& report = reports[0];
    EXPECT_EQ(PathFromUtf8(notices[2]), report);
    EXPECT_EQ(report.extension(), ".txt");
    EXPECT_EQ(Ui::ShellServices::GetClipboardText(), notices[2]);
    // The line break becomes ". " and the text is cut after 64 characters, which here falls right
    // behind "sixty"; the dots come on top of that.
    EXPECT_EQ(notices[0], "An error occurred: first line. second line and a long tail that goes past the sixty...");
    EXPECT_EQ(notices[1], Ostrel::Peekora::Core::Localization::GetString(
                              "ErrorReport", Ostrel::Peekora::Core::PathToUtf8(report.stem())));
    std::stringstream text;
    text << std::ifstream(report).rdbuf();
    size_t last = 0;
    for (std::string_view key : Quarnel::ProgramRules::CrashReportKeys()) {
        // The quotes keep a key from matching inside a longer word.
        std::string quoted = "\"";
        quoted.append(key).push_back('"');
        size_t at = text.str().find(quoted);
        ASSERT_NE(at, std::string::npos) << key << " in " << text.str();
        // last starts at 0, so the first key may not open the text either; after that, each key
        // has to stand behind the one before it.
        EXPECT_GT(at, last) << key << " out of order";
        last = at;
    }
    std::filesystem::remove(report);
}

TEST_F(AppCrash, AnUnpackagedRunWritesNoReportAndLeavesTheClipboard)
{
    Quarnel::App app(Seams(false));
    Fail("broken");
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(Ui::ShellServices::GetClipboardText(), "before");
}

} // namespace
} // namespace QuarnelTests
