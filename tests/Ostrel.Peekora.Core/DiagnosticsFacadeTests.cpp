/*
 * Checks the way of a trace from the Diagnostics facade to the sink and the process log. The sink
 * gets the full text with the name of its source, while the log gets short lines with a site hash,
 * an error type and code, or an event code. The sink, the product and the log are shared by the
 * whole process, so recorders unhook themselves. Rules that need a process with no product yet run
 * in child processes, started by a parent test and steered by an environment variable.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "CoreTestSupport.h"
#include "Ostrel.Diagnostics/DiagnosticsLog.h"
#include "Ostrel.Diagnostics/DiagnosticsPlatform.h"
#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/CommonEvents.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/IOUtilities.h"
#include "Ostrel.Peekora.Core/ProductInfo.h"
#include "Support/ChildProcess.h"

using namespace Ostrel::Peekora::Core;
using Ostrel::Diagnostics::DiagnosticsLevel;
using Ostrel::Diagnostics::DiagnosticsLog;
using Ostrel::Diagnostics::DiagnosticsSeverity;

namespace {

// Collects what reaches the sink while it lives. There is one sink per process, so a second
// recorder would replace the first, and the destructor clears the sink instead of restoring an
// earlier one.
struct SinkRecorder {
    std::mutex Lock;
    std::vector<std::pair<TraceLevel, std::string>> Texts;
    SinkRecorder()
    {
        Diagnostics::SetSink([this](TraceLevel level, const std::string& text) {
            // Traces can come from other threads, so the list is guarded while it grows.
            std::lock_guard guard(Lock);
            Texts.emplace_back(level, text);
        });
    }
    // The sink holds this object's address, so it must be gone before the members are destroyed.
    ~SinkRecorder() { Diagnostics::SetSink(nullptr); }
};

// A system context mark, or the failed mark of a fact the system lacks (facts vary by machine).
bool IsSystemContext(const std::string& line)
{
    static const char* words[] = {" # system ", " # process ", " # machine ", " # display ", " # input ",
                                  " # adapter "};
    for (const char* word : words)
        if (line.find(word) != std::string::npos)
            return true;
    auto failed = line.find(" # failed ");
    if (failed == std::string::npos)
        return false;
    // The mark " # failed " is 10 characters long, so the fact's name starts there and runs to the
    // next space. Without a further space the length becomes huge and substr stops at the end of
    // the line.
    std::string word = line.substr(failed + 10, line.find(' ', failed + 10) - failed - 10);
    static const char* facts[] = {"OSVersion", "OSRelease", "OSEdition", "KernelVersion", "ElevationType",
                                  "IntegrityLevel", "IsAppContainer", "PackageFullName", "SessionId",
                                  "IsRemoteSession", "DpiAwareness", "ProcessorName", "PhysicalMemory",
                                  "AvailablePhysicalMemory", "MemoryLoad", "VirtualMachineType", "SystemDpi",
                                  "MonitorCount", "MonitorScales", "Pen", "Touch", "IsDigitizerReady",
                                  "MaximumTouches", "AppsTheme", "SystemTheme", "IsHighContrast", "Adapters"};
    for (const char* fact : facts)
        if (word == fact)
            return true;
    // A failed mark of some other fact is kept, so it shows up as an unexpected line.
    return false;
}

// Splits the log at CRLF and drops the system lines, whose number differs between machines; the
// rest can then be checked by index. A last line without CRLF is kept, and a closing CRLF adds no
// empty line.
std::vector<std::string> LinesOf(const std::filesystem::path& path)
{
    std::vector<std::string> lines;
    std::string text = CoreTests::ReadAll(path);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!IsSystemContext(line))
            lines.push_back(line);
        start = end + 2;
    }
    return lines;
}

bool EndsWith(const std::string& s, const std::string& tail)
{
    // The size is compared first, because the unsigned subtraction would wrap for a string shorter
    // than its tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(DiagnosticsFacadeTests, MemberNamesComeFromSignatures)
{
    // The signatures cover the traps in finding the name: spaces and commas inside a template
    // return type, template arguments after the name, a lambda that answers its enclosing
    // function, and operator(), whose own parentheses are not the parameter list.
    const std::pair<const char*, const char*> cases[] = {
        {"void Ostrel::Peekora::Core::IOUtilities::FileDelete(const std::filesystem::path&, bool, bool)", "FileDelete"},
        {"std::optional<int> ns::Parse<int>(T) [with T = int]", "Parse"},
        {"ns::Outer()::<lambda()>", "Outer"},
        {"void ns::X::operator()(int) const", "operator()"},
        {"int main()", "main"},
        {"virtual void {anonymous}::Suite_Case_Test::TestBody()", "TestBody"},
        {"static std::map<std::string, int> A::Table()", "Table"},
    };
    for (const auto& [signature, member] : cases)
        EXPECT_EQ(Diagnostics::MemberName(signature), member) << signature;
    // Both kinds of slash separate folders, and dots in a folder's name do not cut the stem short.
    EXPECT_EQ(Diagnostics::FileStem("/src/Ostrel.Peekora.Core/IOUtilities.cpp"), "IOUtilities");
    EXPECT_EQ(Diagnostics::FileStem("C:\\src\\Program.cs"), "Program");
}

TEST(DiagnosticsFacadeTests, SinkGetsEveryTextWithItsLevel)
{
    SinkRecorder sink;
    Diagnostics::Write(TraceLevel::Verbose, "hello", "Member", nullptr);
    Diagnostics::Write(TraceLevel::Critical, "bad", nullptr, "/x/Jp2Seams.cpp");
    Diagnostics::TraceWarning("careful");
    Diagnostics::TraceError("Cannot read: ", "Read", "History");
    ASSERT_EQ(sink.Texts.size(), 4u);
    // The text is source::member and then the message. A missing part leaves its side of the
    // colons empty, as here and in the next check.
    EXPECT_EQ(sink.Texts[0], std::make_pair(TraceLevel::Verbose, std::string("::Member hello")));
    EXPECT_EQ(sink.Texts[1], std::make_pair(TraceLevel::Critical, std::string("Jp2Seams:: bad")));
    // Without explicit names the call site supplies them: this file's stem and TestBody, the
    // method gtest generates for a test.
    EXPECT_EQ(sink.Texts[2],
              std::make_pair(TraceLevel::Warning, std::string("DiagnosticsFacadeTests::TestBody careful")));
    EXPECT_EQ(sink.Texts[3], std::make_pair(TraceLevel::Error, std::string("History::Read Cannot read: ")));

    // A failing sink never reaches the caller.
    Diagnostics::SetSink([](TraceLevel, const std::string&) { throw std::runtime_error("sink down"); });
    // The throwing sink has replaced the recorder's; the recorder's destructor clears it at the
    // end of the test.
    EXPECT_NO_THROW(Diagnostics::TraceError("x"));
}

TEST(DiagnosticsFacadeTests, SeveritiesOfLevels)
{
    EXPECT_EQ(Diagnostics::Severity(TraceLevel::Verbose), DiagnosticsSeverity::Information);
    EXPECT_EQ(Diagnostics::Severity(TraceLevel::Information), DiagnosticsSeverity::Information);
    EXPECT_EQ(Diagnostics::Severity(TraceLevel::Warning), DiagnosticsSeverity::Warning);
    EXPECT_EQ(Diagnostics::Severity(TraceLevel::Error), DiagnosticsSeverity::Error);
    EXPECT_EQ(Diagnostics::Severity(TraceLevel::Critical), DiagnosticsSeverity::Error);
    // A level outside the enumeration falls back to Information.
    EXPECT_EQ(Diagnostics::Severity(static_cast<TraceLevel>(9)), DiagnosticsSeverity::Information);
}

TEST(DiagnosticsFacadeTests, CommonEventsTable)
{
    const std::pair<const char*, int> expected[] = {
        {"C001", 0}, {"C002", 2}, {"C003", 0}, {"C004", 0}, {"C006", 0}, {"C007", 0}, {"C008", 0},
        {"C009", 0}, {"C010", 0}, {"C011", 2}, {"C012", 2}, {"C013", 0}, {"C014", 1}, {"C015", 1},
        {"C016", 1}, {"C030", 0}, {"C031", 2}, {"C032", 0}, {"C033", 2}, {"C040", 0}, {"C041", 2},
    };
    const auto& all = CommonEvents::All();
    // The sizes must agree before the loop, which uses one index for both tables. Codes are
    // compared in order, so a new event needs its row at the same place here.
    ASSERT_EQ(all.size(), std::size(expected));
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i]->Code, expected[i].first);
        EXPECT_EQ(static_cast<int>(all[i]->Severity), expected[i].second) << expected[i].first;
    }
}

TEST(DiagnosticsFacadeTests, TracesBecomeCodeSiteLinesOfTheProcessLog)
{
    CoreTests::EnsureTestProduct();
    auto* log = Diagnostics::Log();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log, DiagnosticsLog::Current());
    EXPECT_EQ(log->ProductName(), "Quarnel Preview");
    EXPECT_EQ(log->Directory(), ProductInfo::Current().ConfigurationDirectoryPath() / "Diagnostics");
    // Lines left by earlier use of this process-wide log would shift the indices checked below.
    log->Clear();
    log->Enable(DiagnosticsLevel::Detailed);

    Diagnostics::Write(TraceLevel::Verbose, "not in the log", "M", "F");
    Diagnostics::Write(TraceLevel::Information, "plain", "M", "/src/F.cpp");
    Diagnostics::Write(TraceLevel::Critical, "Cannot open: System.IO.IOException: busy (0x80070020)", "M", nullptr);
    Diagnostics::Event(CommonEvents::PreviewRequested, {42});
    Diagnostics::Failure(CommonEvents::RenderFailed,
                         Ostrel::Diagnostics::HResultError(static_cast<int32_t>(0x887A0005), "lost"));
    // Turning the log off writes the stop line, the last of the eight expected.
    log->Enable(DiagnosticsLevel::Off);

    auto lines = LinesOf(log->LogPath());
    // Header, start, integration, four entries and stop make eight; the verbose trace must leave
    // no line even at the Detailed level.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0].rfind("# Quarnel Preview 1.0.0.0 ", 0), 0u);
    EXPECT_NE(lines[1].find(" # start "), std::string::npos);
    EXPECT_TRUE(EndsWith(lines[2], " # integration installed=- version=- dll=- thumbnails=- previews=- loaded=-"))
        << lines[2];
    // The message "plain" is not at the end of the line, only the hash of its file stem and
    // member.
    EXPECT_TRUE(EndsWith(lines[3], " I #" + DiagnosticsLog::SiteHash("F", "M"))) << lines[3];
    // The type and the code are taken out of the message text: System.IO.IOException loses its
    // namespace and 0x80070020 its brackets. The null file counts as an empty name in the hash.
    EXPECT_TRUE(EndsWith(lines[4], " E #" + DiagnosticsLog::SiteHash("", "M") + " IOException 0x80070020")) << lines[4];
    EXPECT_TRUE(EndsWith(lines[5], " I C003 42")) << lines[5];
    // The failure is logged as its event code, a kind and the HRESULT, with the exception's
    // message "lost" left out.
    EXPECT_TRUE(EndsWith(lines[6], " E C011 other 0x887A0005")) << lines[6];
    EXPECT_NE(lines[7].find(" # stop "), std::string::npos);
    log->Clear();
}

// The child half: a fresh process whose product cannot name its configuration folder.
class FailingProduct : public CoreTests::TestProductInfo {
  public:
    // Mutable because the override that counts is const.
    mutable int Calls = 0;
    std::filesystem::path ResolveConfigurationDirectoryPath() const override
    {
        ++Calls;
        throw std::runtime_error("no folder today");
    }
};

TEST(DiagnosticsFacadeChild, FreshProcessRules)
{
    const char* mode = std::getenv("OSTREL_CORE_CHILD");
    // An ordinary run of all tests also reaches this one, where a product may already be set, so
    // it skips unless the parent asked for it.
    if (mode == nullptr || std::string(mode) != "1")
        GTEST_SKIP() << "started only by DiagnosticsFacadeTests.LogCreationFailsOnceAndForAll";
    EXPECT_EQ(Diagnostics::Log(), nullptr); // no product yet: none, no failure
    try {
        ProductInfo::Current();
        ADD_FAILURE() << "Current answered before it was set";
    } catch (const InvalidOperationException& e) {
        EXPECT_STREQ(e.what(), "ProductInfo.Current has not been set. Set it before anything else runs.");
    }
    EXPECT_THROW(ProductInfo::SetCurrent(nullptr), std::invalid_argument);

    // The recorder must be in place before the product is set, because setting a product can
    // already create the log.
    SinkRecorder sink;
    auto product = std::make_shared<FailingProduct>();
    ProductInfo::SetCurrent(product);
    EXPECT_EQ(Diagnostics::Log(), nullptr);
    EXPECT_EQ(Diagnostics::Log(), nullptr);
    // The first failure is remembered: the later Log calls answer null without asking the product
    // again. The null answer before there was a product was not remembered, or this count would be
    // 0.
    EXPECT_EQ(product->Calls, 1);
    int failures = 0;
    for (const auto& [level, text] : sink.Texts) {
        if (text.rfind("No diagnostics log: ", 0) == 0) {
            ++failures;
            EXPECT_EQ(level, TraceLevel::Error);
            EXPECT_NE(text.find("no folder today"), std::string::npos);
        }
    }
    // The failure is also traced once only, not at each call.
    EXPECT_EQ(failures, 1);
}

TEST(DiagnosticsFacadeTests, LogCreationFailsOnceAndForAll)
{
    // gtest exits with 0 for a skipped test too, so the variable and its value must match what the
    // child compares, or this passes without checking anything.
    EXPECT_EQ(TestSupport::SpawnSelf("DiagnosticsFacadeChild.FreshProcessRules", "OSTREL_CORE_CHILD", "1"), 0);
}

// The app's product (the running executable is "the app"): traces during creation reach only
// the sink, and the preview-host probe is registered once and runs at each opening.
class AppProduct : public CoreTests::TestProductInfo {
  public:
    mutable std::atomic<int> Calls{0};
    // The start value is a non-null marker that is never dereferenced, so a null found later
    // proves that Log was really called during creation.
    mutable DiagnosticsLog* SeenDuringCreation = reinterpret_cast<DiagnosticsLog*>(1);
    std::string ExecutableName() const override
    {
        auto exe = Ostrel::Diagnostics::Platform::ExecutablePath();
        return exe ? PathToUtf8(exe->filename()) : std::string();
    }
    std::filesystem::path ResolveConfigurationDirectoryPath() const override
    {
        ++Calls;
        Diagnostics::TraceWarning("resolving the folder");
        // Asks for the log while it is being created. It must answer null here, since another
        // attempt would come back to this method without end.
        SeenDuringCreation = Diagnostics::Log();
        return CoreTests::TestProductInfo::ResolveConfigurationDirectoryPath();
    }
};

TEST(DiagnosticsFacadeChild, AppProcessRules)
{
    const char* mode = std::getenv("OSTREL_CORE_CHILD");
    if (mode == nullptr || std::string(mode) != "2")
        GTEST_SKIP() << "started only by DiagnosticsFacadeTests.TheAppProbesThePreviewHost";
    SinkRecorder sink;
    auto product = std::make_shared<AppProduct>();
    ASSERT_TRUE(product->IsAllowedToWriteFiles());
    ProductInfo::SetCurrent(product);
    // Checked before the test itself calls Log, so it also shows that setting the product starts
    // the creation.
    EXPECT_EQ(product->SeenDuringCreation, nullptr);
    auto* log = Diagnostics::Log();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(Diagnostics::Log(), log);
    ASSERT_FALSE(sink.Texts.empty());
    // The trace made inside the override reached the sink although there was no log yet to take
    // it.
    EXPECT_EQ(sink.Texts[0].second, "DiagnosticsFacadeTests::ResolveConfigurationDirectoryPath resolving the folder");
    log->Clear();
    log->Enable(DiagnosticsLevel::Detailed);
#ifdef _WIN32
    // The preview handler is not registered here: the probe writes C041 with REGDB_E_CLASSNOTREG.
    // Wine's COM takes about ten seconds to give up on the class, longer on a loaded machine.
    std::string found;
    // The probe's line arrives some time after the log is enabled, so the file is read again every
    // 50 ms. 1200 rounds allow at least a minute; after that the empty string fails the check
    // below.
    for (int i = 0; i < 1200 && found.empty(); ++i) {
        for (const auto& line : LinesOf(log->LogPath()))
            if (line.find(" E C041 ") != std::string::npos)
                found = line;
        if (found.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(found.find(" E C041 0x80040154 "), std::string::npos) << found;
    EXPECT_NE(found.find_last_of("0123456789"), std::string::npos);
#endif
    log->Enable(DiagnosticsLevel::Off);
    log->Clear();
}

TEST(DiagnosticsFacadeTests, TheAppProbesThePreviewHost)
{
    EXPECT_EQ(TestSupport::SpawnSelf("DiagnosticsFacadeChild.AppProcessRules", "OSTREL_CORE_CHILD", "2"), 0);
}

} // namespace
