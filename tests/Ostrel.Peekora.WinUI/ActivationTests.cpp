/*
 * Checks how Activation turns launch, file, toast and unsupported activations into an
 * ActivationMode. The tests fill an ActivationArguments with a kind and a data type, pass it to
 * GetMode and compare the mode that comes back; the command line reader is also called directly. A
 * toast shows its effect through the shell opener instead, which is set on Activation itself and
 * so has to be replaced before the test that installed it ends. Logged errors and warnings are
 * counted through a CapturedTraces made ahead of the call.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/IOUtilities.h"
#include "Ostrel.Peekora.Core/Utilities/CapturedTraces.h"
#include "Ostrel.Peekora.WinUI/Activation.h"
#include "Ostrel.Peekora.WinUI/WinUIPlatform.h"

using namespace Ostrel::Peekora::WinUI;
using Ostrel::Peekora::Core::ActivationMode;
using Ostrel::Peekora::Core::TraceLevel;

namespace {

std::string ProgramPath()
{
    return Ostrel::Peekora::Core::PathToUtf8(*Platform::ProcessPath());
}

std::string ProgramFileName()
{
    return Ostrel::Peekora::Core::PathToUtf8(Platform::ProcessPath()->filename());
}

// The cast to unsigned char matters: toupper is undefined for negative values, which a plain char
// can hold when a path has non-ASCII UTF-8 bytes.
std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Kind and DataType have to agree, or GetMode treats the activation as unsupported, as the last
// test shows.
ActivationMode Launch(const std::string& arguments)
{
    ActivationArguments args;
    args.Kind = ActivationKind::Launch;
    args.DataType = ActivationArguments::LaunchData;
    args.Arguments = arguments;
    return Activation::GetMode(args);
}

// One command line and the mode it should give. An empty parsingName beside a filled files list
// means that the path was found, but not as the first token.
struct CommandLineCase {
    std::string arguments;
    std::optional<std::string> parsingName;
    std::vector<std::string> files;
    bool headless;
    std::optional<std::string> batch;
};

TEST(Activation, CommandLinesFillTheModeAsTheSwitchRulesSay)
{
    const std::vector<CommandLineCase> cases = {
        // The program (file name, or full path quoted, in any case), a quoted path, a slash switch.
        {ProgramFileName() + " \"C:\\My Pictures\\a.jp2\" /hdl", "C:\\My Pictures\\a.jp2", {"C:\\My Pictures\\a.jp2"}, true, {}},
        {"\"" + Upper(ProgramPath()) + "\" \"C:\\My Pictures\\a.jp2\" /hdl", "C:\\My Pictures\\a.jp2", {"C:\\My Pictures\\a.jp2"}, true, {}},
        // Only the program.
        {ProgramFileName(), {}, {}, false, {}},
        // A switch first makes the path positional 1.
        {"/hdl C:\\a.jp2", {}, {"C:\\a.jp2"}, true, {}},
        // The value splits at the first colon only; the quotes vanish inside the token.
        {"/batch:\"C:\\scripts\\run me.txt\"", {}, {}, false, "C:\\scripts\\run me.txt"},
        {"/batch:", {}, {}, false, {}},
        {"/batch", {}, {}, false, {}},
        {"-HDL", {}, {}, true, {}},
        {"/hdl:", {}, {}, true, {}},
        {"/hdl:yes", {}, {}, true, {}},
        {"/hdl:On", {}, {}, true, {}},
        {"/hdl:no", {}, {}, false, {}},
        {"/hdl:0", {}, {}, false, {}},
        {"/hdl:maybe", {}, {}, false, {}},
        // An empty quoted token takes index 0.
        {"\"\" C:\\a.jp2", {}, {"C:\\a.jp2"}, false, {}},
        // A tab does not split.
        {"C:\\a.jp2\tC:\\b.jp2", "C:\\a.jp2\tC:\\b.jp2", {"C:\\a.jp2\tC:\\b.jp2"}, false, {}},
    };
    for (const auto& c : cases) {
        const ActivationMode mode = Launch(c.arguments);
        EXPECT_EQ(mode.ParsingName, c.parsingName) << c.arguments;
        EXPECT_EQ(mode.Files, c.files) << c.arguments;
        EXPECT_EQ(mode.IsHeadless, c.headless) << c.arguments;
        EXPECT_EQ(mode.BatchPath, c.batch) << c.arguments;
        // Holds for every row, even when the program name is the whole command line; a file
        // activation leaves Arguments null.
        EXPECT_NE(mode.Arguments, nullptr);
    }
}

TEST(Activation, CommandLineReaderKeepsTheLastSwitchAndAnswersHasArgument)
{
    // Both prefixes introduce a switch and names ignore case, so the second value, b, replaces a.
    // Switches use up indexes as well: they are tokens 0 and 1, which puts x at positional 2.
    auto reader = Activation::Parse("/Mode:a -mode:b x");
    EXPECT_EQ(reader->GetValue("MODE"), std::optional<std::string>("b"));
    EXPECT_TRUE(reader->HasArgument(std::string("mode")));
    EXPECT_FALSE(reader->HasArgument(std::string("drp")));
    EXPECT_THROW(reader->HasArgument(std::nullopt), Ostrel::Peekora::Core::ArgumentNullException);
    EXPECT_EQ(reader->Positional().at(2), "x");
    // StripProgram hands its input back unchanged when it is absent, blank or begins with some
    // other program.
    EXPECT_EQ(Activation::StripProgram(std::nullopt), std::nullopt);
    EXPECT_EQ(Activation::StripProgram(std::string("  ")), std::string("  "));
    EXPECT_EQ(Activation::StripProgram(std::string("other.exe a")), std::string("other.exe a"));
}

TEST(Activation, FileActivationSkipsItemsWithoutAParsingName)
{
    CapturedTraces traces;
    ActivationArguments args;
    args.Kind = ActivationKind::File;
    args.DataType = ActivationArguments::FileData;
    // The three items cover a path that is present, a callback that yields an empty name, and a
    // callback that yields a shell name. The callback is the fallback for a missing path, and an
    // empty answer counts as no name.
    args.Files = {{"a.jp2", std::string("C:\\a.jp2"), {}},
                  {"lost.jp2", std::nullopt, [] { return std::optional<std::string>(""); }},
                  {"c.jp2", std::nullopt, [] { return std::optional<std::string>("::{shell}\\c.jp2"); }}};
    const ActivationMode mode = Activation::GetMode(args);
    EXPECT_EQ(mode.Files, (std::vector<std::string>{"C:\\a.jp2", "::{shell}\\c.jp2"}));
    // ParsingName is the first file that was kept.
    EXPECT_EQ(mode.ParsingName, std::optional<std::string>("C:\\a.jp2"));
    EXPECT_EQ(traces.Count(TraceLevel::Error, "Failed to get parsing name from IShellItem for lost.jp2"), 1u);
    EXPECT_FALSE(mode.IsHeadless);
    EXPECT_EQ(mode.Arguments, nullptr);
}

TEST(Activation, ToastPathsOpenOnlyExistingProductFiles)
{
    const auto folder = std::filesystem::temp_directory_path() / "ostrel-toast-test";
    std::filesystem::create_directories(folder);
    const auto image = folder / "shot.jp2";
    const auto script = folder / "evil.bat";
    // The temporary stream closes at the end of the statement, so the file is complete before any
    // toast names it. One byte is enough, since the image is opened without holding real image
    // data.
    std::ofstream(image) << "x";
    std::ofstream(script) << "x";
    std::vector<std::string> opened;
    // The opener keeps a reference to the local vector, so it must not stay installed after this
    // test returns.
    Activation::SetShellOpener([&](const std::filesystem::path& p) { opened.push_back(Ostrel::Peekora::Core::PathToUtf8(p)); });
    const std::string imageText = Ostrel::Peekora::Core::PathToUtf8(image);
    // Spaces around the equals sign are dropped, while the key has to be lower case. The other
    // rows name no file, add a second equals sign, use another file type or point at a file that
    // does not exist.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"path = " + imageText, true},
        {"Path=" + imageText, false},
        {"path=", false},
        {"path=" + imageText + "=x", false},
        {"path=" + Ostrel::Peekora::Core::PathToUtf8(script), false},
        {"path=" + Ostrel::Peekora::Core::PathToUtf8(folder / "missing.jp2"), false},
    };
    for (const auto& [argument, opens] : cases) {
        opened.clear();
        ActivationArguments args;
        args.Kind = ActivationKind::ToastNotification;
        args.DataType = ActivationArguments::ToastData;
        args.ToastArgument = argument;
        const ActivationMode mode = Activation::GetMode(args);
        EXPECT_EQ(opened.size(), opens ? 1u : 0u) << argument;
        // Even an accepted toast leaves the mode empty, because the file goes to the shell opener
        // and not into this process's own mode.
        EXPECT_FALSE(mode.ParsingName.has_value());
    }
    // A failing shell start is logged, not thrown at the caller.
    CapturedTraces traces;
    Activation::SetShellOpener([](const std::filesystem::path&) { throw std::runtime_error("no association"); });
    ActivationArguments args;
    args.Kind = ActivationKind::ToastNotification;
    args.DataType = ActivationArguments::ToastData;
    args.ToastArgument = "path=" + imageText;
    EXPECT_NO_THROW(Activation::GetMode(args));
    EXPECT_EQ(traces.Count(TraceLevel::Error, "no association"), 1u);
    // Replaces the throwing opener, which would otherwise stay in place for later tests.
    Activation::SetShellOpener({});
    std::filesystem::remove_all(folder);
}

TEST(Activation, UnsupportedKindsWarnOnceAndGiveTheEmptyMode)
{
    CapturedTraces traces;
    ActivationArguments protocol;
    protocol.Kind = ActivationKind::Protocol;
    protocol.DataType = "ProtocolActivatedEventArgs";
    const ActivationMode mode = Activation::GetMode(protocol);
    EXPECT_EQ(mode.ToString(), "ParsingName: '', IsHeadless: False, BatchPath: ''");
    EXPECT_EQ(traces.Count(TraceLevel::Warning, "Unsupported activation, kind: Protocol data: ProtocolActivatedEventArgs"), 1u);
    // A supported kind with the data type of another one is refused just like an unknown kind.
    ActivationArguments mismatched;
    mismatched.Kind = ActivationKind::Launch;
    mismatched.DataType = ActivationArguments::FileData;
    Activation::GetMode(mismatched);
    // The count covers both calls, since the shorter text matches either warning.
    EXPECT_EQ(traces.Count(TraceLevel::Warning, "Unsupported activation"), 2u);
    EXPECT_THROW(Activation::GetMode(nullptr), Ostrel::Peekora::Core::ArgumentNullException);
    EXPECT_FALSE(Activation::IsErrorReportToast(&protocol));
}

} // namespace
