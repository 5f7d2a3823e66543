#pragma once
// Turns how the app was activated into an ActivationMode. An unpackaged app is always started
// by its command line; the other kinds are kept so that redirected activations parse the same.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Ostrel.Peekora.Core/ActivationMode.h"
#include "Ostrel.Peekora.WinUI/CommandLine.h"

namespace Ostrel::Peekora::WinUI {

enum class ActivationKind : int32_t {
    Launch = 0,
    File = 3,
    Protocol = 4,
    ToastNotification = 1010,
    CommandLineLaunch = 1021,
};

// One activated item: its path, or failing that the parsing name of the shell item behind it.
struct ActivatedItem {
    std::string Name;
    std::optional<std::string> Path;
    // The shell item's parsing name; none when the item has no shell item.
    std::function<std::optional<std::string>()> ShellParsingName;
};

struct ActivationArguments {
    ActivationKind Kind = ActivationKind::Launch;
    // Which data object came with the activation ("" for none); it must match the kind.
    std::string DataType;
    std::optional<std::string> Arguments;      // launch arguments / the command line's arguments
    bool HasOperation = true;                  // command-line launch: the operation object
    std::vector<ActivatedItem> Files;          // file activation
    std::optional<std::string> ToastArgument;  // toast activation

    static constexpr const char* LaunchData = "LaunchActivatedEventArgs";
    static constexpr const char* FileData = "FileActivatedEventArgs";
    static constexpr const char* ToastData = "ToastNotificationActivatedEventArgs";
    static constexpr const char* CommandLineData = "CommandLineActivatedEventArgs";
};

class Activation {
  public:
    // Throws ArgumentNullException("args") for none.
    static Ostrel::Peekora::Core::ActivationMode GetMode(const ActivationArguments* args);
    static Ostrel::Peekora::Core::ActivationMode GetMode(const ActivationArguments& args) { return GetMode(&args); }
    // No activation of this system counts as one; throws ArgumentNullException("args").
    static bool IsErrorReportToast(const ActivationArguments* args);

    static std::optional<std::string> StripProgram(const std::optional<std::string>& s);
    static std::shared_ptr<CommandLine> Parse(const std::optional<std::string>& s);

    // What opens a toast's path (the shell by default); tests replace it.
    using ShellOpener = std::function<void(const std::filesystem::path&)>;
    static void SetShellOpener(ShellOpener opener);
    // Whether a toast may open this path: an existing file of the product's types, or the
    // diagnostics report folder.
    static bool IsOpenableToastPath(const std::filesystem::path& path);

  private:
    static void FillFromCommandLine(Ostrel::Peekora::Core::ActivationMode& mode, const std::optional<std::string>& arguments);
    static void FillFromFile(Ostrel::Peekora::Core::ActivationMode& mode, const ActivationArguments& data);
    static std::optional<std::string> ParsingNameOf(const ActivatedItem& item);
    static void OpenToastPath(const ActivationArguments& data);
};

} // namespace Ostrel::Peekora::WinUI
