/*
 * Checks the error reports that ErrorUtilities writes as JSON text files: their exact bytes, their
 * names, and what happens when writing fails. Most tests write into a scratch folder of their own,
 * and the last one uses the real desktop. A failed write is traced as an error and answers no
 * path, whereas a null exception pointer is refused by throwing.
 */
#include <gtest/gtest.h>

#include <regex>

#include "CoreTestSupport.h"
#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/ErrorUtilities.h"
#include "Ostrel.Peekora.Core/IOUtilities.h"

#include <set>

using namespace Ostrel::Peekora::Core;
using CoreTests::ScratchFolder;

namespace {

// The report with its time stamp replaced by T, so the bytes can be compared.
std::string WithoutTimestamp(const std::string& text)
{
    // The pattern also checks the stamp's form: UTC as +00:00 and at most 7 decimals. A stamp in
    // another form is not replaced, and the comparison of bytes fails.
    static const std::regex stamp("\"timestamp\": \"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{1,7})?\\+00:00\"");
    return std::regex_replace(text, stamp, "\"timestamp\": \"T\"");
}

TEST(ErrorReportTests, ExactBytes)
{
    CoreTests::EnsureTestProduct();
    struct Case {
        const char* Name;
        std::optional<AnyMap> Values;
        std::string Expected;
    };
    const std::string head = "{\r\n  \"level\": \"Error\",\r\n  \"timestamp\": \"T\",\r\n  \"message\": \"boom\",\r\n";
    // Keys that differ only in case are merged: Dpi 96 and dpi 120 become "Dpi": 120, the first
    // spelling with the last value. Missing values give an empty object, not a missing member.
    const Case cases[] = {
        {"no values", std::nullopt, head + "  \"values\": {}\r\n}"},
        {"case-folded keys", AnyMap{{"Dpi", 96}, {"dpi", 120}, {"Gpu", std::string("WARP")}},
         head + "  \"values\": {\r\n    \"Dpi\": 120,\r\n    \"Gpu\": \"WARP\"\r\n  }\r\n}"},
        {"nested", AnyMap{{"sizes", std::vector<int32_t>{1, 2}}, {"none", nullptr}},
         head +
             "  \"values\": {\r\n    \"sizes\": [\r\n      1,\r\n      2\r\n    ],\r\n    \"none\": null\r\n  }\r\n}"},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        auto path = ErrorUtilities::WriteErrorReportTo(folder.Path(), "boom", c.Values ? &*c.Values : nullptr);
        ASSERT_TRUE(path) << c.Name;
        std::string name = PathToUtf8(path->filename());
        EXPECT_TRUE(std::regex_match(name, std::regex("Quarnel_ErrorReport_\\d{8}_\\d{6}\\.txt"))) << name;
        std::string text = CoreTests::ReadAll(*path);
        EXPECT_EQ(WithoutTimestamp(text), c.Expected) << c.Name << "\n" << text;
        // The file must not start with a UTF-8 byte order mark.
        EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
    }
}

TEST(ErrorReportTests, ReportsOfOneSecondKeepEachOther)
{
    CoreTests::EnsureTestProduct();
    ScratchFolder folder;
    std::set<std::filesystem::path> paths;
    for (int i = 0; i < 3; ++i) {
        auto path = ErrorUtilities::WriteErrorReportTo(folder.Path(), "report " + std::to_string(i), nullptr);
        ASSERT_TRUE(path);
        paths.insert(*path);
    }
    // The name carries the time only to the second, so three quick reports compete for one name.
    // Distinct paths and three files on disk show that none was overwritten.
    EXPECT_EQ(paths.size(), 3u);
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        ++files;
    EXPECT_EQ(files, 3u);
}

TEST(ErrorReportTests, FailuresAreTracedAndAnswerNone)
{
    CoreTests::EnsureTestProduct();
    ScratchFolder folder;
    std::vector<std::string> errors;
    // The sink refers to a local list, so it has to be removed before the test returns. An ASSERT
    // placed before that removal could return early and leave it behind.
    Diagnostics::SetSink([&](TraceLevel level, const std::string& text) {
        if (level == TraceLevel::Error)
            errors.push_back(text);
    });
    // A type the JSON writer does not know, so writing fails after the file has been created.
    struct Unknown {};
    AnyMap values{{"odd", Unknown{}}};
    auto path = ErrorUtilities::WriteErrorReportTo(folder.Path(), "boom", &values);
    EXPECT_FALSE(path);
    // Missing parent folders are not created, so this report fails as well.
    auto missing = ErrorUtilities::WriteErrorReportTo(folder.Path() / "no" / "such", "boom", nullptr);
    EXPECT_FALSE(missing);
    Diagnostics::SetSink(nullptr);
    // Each of the two failures is traced exactly once.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("ErrorUtilities::WriteErrorReport Error: ", 0), 0u) << errors[0];
    // The file, once created, stays (empty here).
    ASSERT_FALSE(std::filesystem::is_empty(folder.Path()));
    EXPECT_THROW(ErrorUtilities::WriteErrorReport(std::exception_ptr()), ArgumentNullException);
}

TEST(ErrorReportTests, TheDesktopReportCarriesTheExceptionText)
{
    CoreTests::EnsureTestProduct();
    auto path = ErrorUtilities::WriteErrorReport(std::runtime_error("the disk is gone"));
    if (!path)
        GTEST_SKIP() << "no writable desktop folder here";
    std::string text = CoreTests::ReadAll(*path);
    // Removed before the checks, so a failing one leaves no file on the desktop.
    std::filesystem::remove(*path);
    EXPECT_NE(text.find("\"message\": \"std::runtime_error: the disk is gone\""), std::string::npos) << text;
#ifdef _WIN32
    EXPECT_NE(PathToUtf8(path->parent_path()).find("\\Desktop"), std::string::npos);
#endif
}

} // namespace
