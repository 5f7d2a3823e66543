/*
 * Turns an activation from the shell into an ActivationMode that names the files to open. GetMode
 * chooses by kind and data type: launch and command-line text is stripped of the program name,
 * split into tokens and read for files and options, file activations are resolved item by item,
 * and a toast is acted on at once. Kinds or data it does not handle give a warning and a default
 * mode, not an exception. The only shared state is the shell opener, guarded by a mutex.
 */
#include "Ostrel.Peekora.WinUI/Activation.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "Ostrel.Diagnostics/DiagnosticsLog.h"
#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/IOUtilities.h"
#include "Ostrel.Peekora.Core/ProductInfo.h"
#include "Ostrel.Peekora.WinUI/TextRules.h"
#include "Ostrel.Peekora.WinUI/WinUIPlatform.h"

namespace Ostrel::Peekora::WinUI {

using Ostrel::Peekora::Core::ActivationMode;
using Ostrel::Peekora::Core::Diagnostics;
using Ostrel::Peekora::Core::TraceLevel;

namespace {
bool IsBlank(const std::optional<std::string>& s)
{
    return !s || TextRules::IsBlank(*s);
}

std::string TrimSet(const std::string& text, const char* set)
{
    const auto begin = text.find_first_not_of(set);
    if (begin == std::string::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(set) - begin + 1);
}

using TextRules::EqualsIgnoreAsciiCase;
using TextRules::Trim;

// The file-name part of a path written with either separator.
std::string FileNameOf(const std::string& path)
{
    const auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string KindName(ActivationKind kind)
{
    switch (kind) {
    case ActivationKind::Launch: return "Launch";
    case ActivationKind::File: return "File";
    case ActivationKind::Protocol: return "Protocol";
    case ActivationKind::ToastNotification: return "ToastNotification";
    case ActivationKind::CommandLineLaunch: return "CommandLineLaunch";
    }
    // A value outside the enumerators is shown as its number.
    return std::to_string(static_cast<int32_t>(kind));
}

// Guards shellOpener: SetShellOpener writes it and OpenToastPath copies it under this lock.
std::mutex openerLock;
Activation::ShellOpener shellOpener;

// Used by IsOpenableToastPath when ProductInfo has no current product to ask.
const std::vector<std::string> FallbackExtensions = {".jp2", ".j2k", ".j2c", ".jpc", ".jpt", ".jph"};
} // namespace

ActivationMode Activation::GetMode(const ActivationArguments* args)
{
    if (!args)
        throw Ostrel::Peekora::Core::ArgumentNullException("args");
    ActivationMode mode;
    switch (args->Kind) {
    case ActivationKind::Launch:
        // Kind and data type must agree; a mismatch leaves the switch and ends in the warning
        // below.
        if (args->DataType == ActivationArguments::LaunchData) {
            FillFromCommandLine(mode, args->Arguments);
            return mode;
        }
        break;
    case ActivationKind::File:
        if (args->DataType == ActivationArguments::FileData) {
            FillFromFile(mode, *args);
            return mode;
        }
        break;
    case ActivationKind::ToastNotification:
        if (args->DataType == ActivationArguments::ToastData) {
            // The toast is handled here and leaves the mode at its defaults.
            OpenToastPath(*args);
            return mode;
        }
        break;
    case ActivationKind::CommandLineLaunch:
        if (args->DataType == ActivationArguments::CommandLineData) {
            FillFromCommandLine(mode, args->HasOperation ? args->Arguments : std::nullopt);
            return mode;
        }
        break;
    default:
        break;
    }
    Diagnostics::Write(TraceLevel::Warning,
                       "Unsupported activation, kind: " + KindName(args->Kind) + " data: " + args->DataType);
    return mode;
}

bool Activation::IsErrorReportToast(const ActivationArguments* args)
{
    if (!args)
        throw Ostrel::Peekora::Core::ArgumentNullException("args");
    return false;
}

// Removes a leading program name when it matches this process by full path or file name, ignoring
// ASCII case; otherwise the text comes back unchanged. For the process C:\a b\app.exe, its quoted
// path followed by x.jp2 becomes x.jp2.
std::optional<std::string> Activation::StripProgram(const std::optional<std::string>& s)
{
    if (IsBlank(s))
        return s;
    const std::string& text = *s;
    bool quoted = false;
    // The first blank outside quotes ends the program name, so a quoted path may contain blanks.
    size_t blank = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (text[i] == ' ' && !quoted) {
            blank = i;
            break;
        }
    }
    const std::string first = TrimSet(blank == std::string::npos ? text : text.substr(0, blank), "\" ");
    const auto process = Platform::ProcessPath();
    if (!process)
        return s;
    const std::string processPath = Ostrel::Peekora::Core::PathToUtf8(*process);
    if (!EqualsIgnoreAsciiCase(first, processPath) && !EqualsIgnoreAsciiCase(FileNameOf(first), FileNameOf(processPath)))
        return s;
    // Nothing follows the program name; Parse reads this the same as empty text.
    if (blank == std::string::npos)
        return std::nullopt;
    const std::string rest = text.substr(blank + 1);
    const auto start = rest.find_first_not_of(" \t\r\n\v\f");
    return start == std::string::npos ? std::string() : rest.substr(start);
}

std::shared_ptr<CommandLine> Activation::Parse(const std::optional<std::string>& s)
{
    // Fills the first place, where a command line holds its program, as StripProgram has removed
    // the real one.
    std::vector<std::string> tokens{"x"};
    std::string token;
    bool quoted = false;
    // Tells an empty quoted token from no token: a "b c" "" gives a, b c and an empty one, while
    // repeated blanks add nothing.
    bool started = false;
    for (char c : s.value_or("")) {
        if (c == '"') {
            quoted = !quoted;
            started = true;
        } else if (c == ' ' && !quoted) {
            if (started) {
                tokens.push_back(token);
                token.clear();
                started = false;
            }
        } else {
            token.push_back(c);
            started = true;
        }
    }
    if (started)
        tokens.push_back(token);
    return CommandLine::From(tokens);
}

void Activation::FillFromCommandLine(ActivationMode& mode, const std::optional<std::string>& arguments)
{
    auto reader = Parse(StripProgram(arguments));
    // The first positional value becomes the trimmed ParsingName and is also kept, untrimmed, in
    // Files below.
    if (auto it = reader->Positional().find(0); it != reader->Positional().end()) {
        const std::string name = Trim(it->second);
        if (!name.empty())
            mode.ParsingName = name;
    }
    for (const auto& [index, value] : reader->Positional())
        if (!IsBlank(value))
            mode.Files.push_back(value);
    mode.IsHeadless = reader->GetArgument("hdl", false);
    if (auto batch = reader->GetValue("batch"); !IsBlank(batch))
        mode.BatchPath = Trim(*batch);
    // Moved last, since the lines above still read from it.
    mode.Arguments = std::move(reader);
}

void Activation::FillFromFile(ActivationMode& mode, const ActivationArguments& data)
{
    if (data.Files.empty())
        return;
    std::vector<std::string> names;
    // Items without a name are skipped, so ParsingName is the first item that could be resolved,
    // not always the first item.
    for (const auto& item : data.Files)
        if (auto name = ParsingNameOf(item))
            names.push_back(*name);
    mode.Files = names;
    if (!names.empty())
        mode.ParsingName = names.front();
}

// Prefers the item's path and asks the shell only when that is blank; failures are traced and give
// nullopt.
std::optional<std::string> Activation::ParsingNameOf(const ActivatedItem& item)
{
    if (!IsBlank(item.Path))
        return item.Path;
    if (!item.ShellParsingName) {
        Diagnostics::TraceError("Failed to get IShellItem from StorageFile " + item.Name);
        return std::nullopt;
    }
    auto name = item.ShellParsingName();
    if (IsBlank(name)) {
        Diagnostics::TraceError("Failed to get parsing name from IShellItem for " + item.Name);
        return std::nullopt;
    }
    return name;
}

// An empty opener brings back Platform::ShellOpen.
void Activation::SetShellOpener(ShellOpener opener)
{
    std::lock_guard<std::mutex> guard(openerLock);
    shellOpener = std::move(opener);
}

// Accepts an absolute path to an existing file with a known extension, or the log's own directory.
// File system errors give false through the error_code overloads instead of throwing.
bool Activation::IsOpenableToastPath(const std::filesystem::path& path)
{
    std::error_code error;
    if (!path.is_absolute())
        return false;
    if (std::filesystem::is_regular_file(path, error)) {
        std::vector<std::string> extensions = FallbackExtensions;
        if (auto* product = Ostrel::Peekora::Core::ProductInfo::TryGetCurrent())
            extensions = product->ExtensionsFor(Ostrel::Peekora::Core::FileTypeRoles::OpenWithApp);
        const std::string extension = Ostrel::Peekora::Core::PathToUtf8(path.extension());
        return std::any_of(extensions.begin(), extensions.end(),
                           [&](const std::string& e) { return EqualsIgnoreAsciiCase(e, extension); });
    }
    // The equivalent call compares the directories themselves, so a different spelling of the path
    // still matches.
    if (std::filesystem::is_directory(path, error))
        if (auto* log = Diagnostics::Log())
            return std::filesystem::equivalent(path, log->Directory(), error);
    return false;
}

void Activation::OpenToastPath(const ActivationArguments& data)
{
    std::vector<std::string> parts;
    const std::string argument = data.ToastArgument.value_or("");
    // Splits at each equals sign, trims the parts and drops empty ones: path=C:\r\a.jp2 gives path
    // and C:\r\a.jp2. Anything but exactly two parts, the first being path, is ignored.
    size_t start = 0;
    for (;;) {
        const size_t equals = argument.find('=', start);
        const std::string part = Trim(argument.substr(start, equals == std::string::npos ? std::string::npos : equals - start));
        if (!part.empty())
            parts.push_back(part);
        if (equals == std::string::npos)
            break;
        start = equals + 1;
    }
    if (parts.size() != 2 || parts[0] != "path")
        return;
    // A toast's argument is outside input: it may only open what our own toasts point at.
    const auto path = Ostrel::Peekora::Core::PathFromUtf8(parts[1]);
    if (!IsOpenableToastPath(path)) {
        Diagnostics::TraceWarning("The toast's path is not opened: it is no file of the product and not its report folder");
        return;
    }
    ShellOpener opener;
    {
        // Copied under the lock and called outside it, so that an opener may call SetShellOpener
        // without deadlock.
        std::lock_guard<std::mutex> guard(openerLock);
        opener = shellOpener;
    }
    // A failed opening is only traced; the activation goes on.
    try {
        if (opener)
            opener(path);
        else
            Platform::ShellOpen(path);
    } catch (const std::exception& e) {
        Diagnostics::TraceError("Cannot open the toast's path: " + Ostrel::Diagnostics::ExceptionText(e));
    }
}

} // namespace Ostrel::Peekora::WinUI
