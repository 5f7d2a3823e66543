/*
 * Owns the main window's lifetime and turns exceptions that reached the UI layer into something
 * the user can see. The constructor subscribes HandleExceptions, which moves a failure to the UI
 * thread when needed, unpacks it and passes it to Handle. Handle marks the log and then splits on
 * package identity: without one the window shows a warning, with one a report is written from
 * ReportValues, its path is copied and Notify announces it. These steps share the file-level
 * window pointer and cope with it being null, since a failure can arrive before OnLaunched.
 */
#include "Quarnel/App.h"

#include <windows.h>

#include <psapi.h>

#include <charconv>
#include <thread>

#include "Ostrel.Diagnostics/DiagnosticsLog.h"
#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/ErrorUtilities.h"
#include "Ostrel.Peekora.Core/IOUtilities.h"
#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.Core/Utilities/TextExtensions.h"
#include "Ostrel.Peekora.WinUI/Ui/Application.h"
#include "Ostrel.Peekora.WinUI/Ui/ShellServices.h"
#include "Ostrel.Peekora.WinUI/Ui/Window.h"
#include "Ostrel.Peekora.WinUI/Utilities/AppSysInfo.h"
#include "Quarnel/MainWindow.h"
#include "Quarnel/Pages/DocumentPage.h"

namespace Quarnel {

namespace Ui = Ostrel::Peekora::WinUI::Ui;
using Ostrel::Diagnostics::ExceptionText;
using Ostrel::Peekora::Core::AnyMap;
using Ostrel::Peekora::Core::Diagnostics;
using Ostrel::Peekora::Core::Localization;

namespace {

constexpr char SourceFile[] = "App";
constexpr LONG NoPackage = 15700; // APPMODEL_ERROR_NO_PACKAGE
constexpr int32_t NoticeLength = 64;

std::unique_ptr<MainWindow> window;

// Whether the process's window station is the interactive one (false for a service).
bool IsUserInteractive()
{
    HWINSTA station = GetProcessWindowStation();
    USEROBJECTFLAGS flags{};
    if (!station || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof(flags), nullptr))
        return true;
    // A failed query above counts as interactive, so only a station that answers without
    // WSF_VISIBLE gives false.
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

// Both functions are looked up at run time, so the program still loads where user32 lacks them. A
// missing function or a null window gives 0.
int32_t WindowDpi(HWND hwnd)
{
    using GetContext = DPI_AWARENESS_CONTEXT(WINAPI*)(HWND);
    using GetDpi = UINT(WINAPI*)(DPI_AWARENESS_CONTEXT);
    HMODULE user = GetModuleHandleW(L"user32.dll");
    auto context =
        reinterpret_cast<GetContext>(reinterpret_cast<void*>(GetProcAddress(user, "GetWindowDpiAwarenessContext")));
    auto dpi = reinterpret_cast<GetDpi>(reinterpret_cast<void*>(GetProcAddress(user, "GetDpiFromDpiAwarenessContext")));
    if (!hwnd || !context || !dpi)
        return 0;
    return static_cast<int32_t>(dpi(context(hwnd)));
}

// Parsing stops at the first character that is not part of the number, so "150%" gives 150. Text
// without a leading number, or one too large for 32 bits, leaves the initial 0 in place.
int32_t ToInt(const std::string& text)
{
    int32_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::string OsArchitecture()
{
    SYSTEM_INFO info{};
    GetNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
        return "X64";
    case PROCESSOR_ARCHITECTURE_ARM64:
        return "Arm64";
    case PROCESSOR_ARCHITECTURE_INTEL:
        return "X86";
    case PROCESSOR_ARCHITECTURE_ARM:
        return "Arm";
    default:
        return "Unknown";
    }
}

} // namespace

App::App(Seams seams) : seams_(std::move(seams))
{
    // A caller that sets only Notify still gets the real package check. Notify needs no default
    // because App::Notify falls back to the window.
    if (!seams_.HasPackageIdentity)
        seams_.HasPackageIdentity = &App::ProcessHasPackageIdentity;
    // The callback captures this, so the token has to be kept until the destructor unsubscribes.
    token_ = Ui::Application::AddUnhandledException([this](std::exception_ptr failure) { HandleExceptions(failure); });
}

App::~App()
{
    // Unsubscribing comes first, so a failure raised while the window is torn down no longer
    // enters this half-destroyed object. The window is then released here instead of waiting for
    // static destruction.
    Ui::Application::RemoveUnhandledException(token_);
    window.reset();
}

MainWindow* App::Window() noexcept
{
    return window.get();
}

void App::OnLaunched(const StartArguments& start)
{
    // A second launch reuses the window. On the first one the start arguments go both to the
    // constructor and to Activate.
    if (!window)
        window = std::make_unique<MainWindow>(start);
    window->Activate(start);
}

bool App::ProcessHasPackageIdentity()
{
    static const bool identity = [] {
        using GetName = LONG(WINAPI*)(UINT32*, PWSTR);
        auto get = reinterpret_cast<GetName>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetCurrentPackageFullName")));
        if (!get)
            return false;
        UINT32 length = 0;
        // With a zero length and no buffer the call cannot deliver a name, only a status. Any
        // status other than NoPackage, such as "buffer too small", means that the process has a
        // package.
        return get(&length, nullptr) != NoPackage;
    }();
    return identity;
}

AnyMap App::ReportValues()
{
    namespace Utilities = Ostrel::Peekora::WinUI::Utilities;
    HWND hwnd = window ? reinterpret_cast<HWND>(window->Window().Handle()) : nullptr;
    Utilities::AppSysInfo info;
    info.Window = reinterpret_cast<uintptr_t>(hwnd);
    info.Separator = " | ";
    // A fact that cannot be read leaves its value empty; the report is written all the same.
    auto read = [&info](const char* name) -> std::string {
        try {
            return info.Read(name).value_or("");
        } catch (...) {
            return "";
        }
    };
    // Both structures must carry their own size before the call. They start zeroed, so a call that
    // fails puts 0 into the report.
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof(memory);
    K32GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory));
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    GlobalMemoryStatusEx(&status);
    const std::string osVersion = read("OSVersion");
    AnyMap values;
    values.Set("AppVersion", read("FileVersion"));
    values.Set("InteropKitVersion", Utilities::AppSysInfo::InteropKitVersionText());
    values.Set("Adapters", Utilities::AppSysInfo::GetAdapters(" | "));
    values.Set("Monitor", read("WindowMonitor"));
    values.Set("Displays", read("Displays"));
    values.Set("WindowDpi", WindowDpi(hwnd));
    // A value that could not be read arrives as empty text, differs from "True" and is therefore
    // reported as false, as for HasNonWarpAdapter below.
    values.Set("IsRemoteSession", read("IsRemoteSession") == "True");
    values.Set("VirtualMachineType", read("VirtualMachineType"));
    values.Set("HasNonWarpAdapter", read("HasNonWarpAdapter") == "True");
    values.Set("TextScaleFactor", ToInt(read("TextScaleFactor")));
    values.Set("TokenElevationType", read("TokenElevationType"));
    values.Set("OSVersion", osVersion);
    values.Set("ProcessorCount", static_cast<int32_t>(std::thread::hardware_concurrency()));
    values.Set("Version", std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." +
                              std::to_string(__GNUC_PATCHLEVEL__));
    values.Set("RuntimeIdentifier", std::string("win-x64"));
    values.Set("FrameworkDescription", std::string("GCC ") + __VERSION__ + " (libstdc++, static)");
    values.Set("OSDescription", "Microsoft Windows " + osVersion);
    values.Set("OSArchitecture", OsArchitecture());
    values.Set("ProcessArchitecture", std::string("X64"));
    values.Set("WorkingSet64", static_cast<int64_t>(memory.WorkingSetSize));
    // Bytes to whole mebibytes, rounded down: 17179869184 / 1048576 = 16384.
    values.Set("MemoryMB", static_cast<int64_t>(status.ullTotalPhys / 1048576));
    values.Set("UserInteractive", IsUserInteractive());
    values.Set("Uptime", ProgramRules::FormatUptime(GetTickCount64()));
    return values;
}

void App::HandleExceptions(std::exception_ptr failure)
{
    if (!failure)
        return;
    // A dispatcher of another thread reports here too; the window and the clipboard are the UI
    // thread's.
    auto ui = Ui::Application::UiDispatcher();
    // The exception_ptr keeps the exception alive while it waits in the queue. On the second entry
    // HasThreadAccess holds and the call goes on below. Without a UI dispatcher the failure is
    // handled on the current thread.
    if (ui && !ui->HasThreadAccess()) {
        ui->TryEnqueue([this, failure] { HandleExceptions(failure); });
        return;
    }
    // Two levels are needed because a handler does not catch what its sibling throws. The inner
    // one gives Handle a std::exception; the outer one logs exceptions of other types and also
    // whatever Handle itself throws, so neither gets back to the UI layer.
    try {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            Handle(e);
        }
    } catch (...) {
        Diagnostics::TraceError("Unhandled exception: " + ExceptionText(std::current_exception()), "HandleExceptions",
                                SourceFile);
    }
}

void App::Handle(const std::exception& e)
{
    // The mark comes before the package check, so both outcomes leave it in the log.
    if (auto* log = Diagnostics::Log())
        log->MarkException("crash", &e);
    const std::string message = DocumentPage::FailureMessage(e);
    if (!seams_.HasPackageIdentity()) {
        // The UI layer goes on after a failure: tell the user instead of ending the app.
        if (window)
            window->ShowWarning(message);
        return;
    }
    Diagnostics::TraceError("Unhandled exception: " + ExceptionText(e), "HandleExceptions", SourceFile);
    AnyMap values = ReportValues();
    auto path = Ostrel::Peekora::Core::ErrorUtilities::WriteErrorReport(e, &values);
    namespace Text = Ostrel::Peekora::Core::Utilities::TextExtensions;
    // Only the notice and its log-free wording are shortened to NoticeLength; the warning above
    // shows the message in full.
    const std::string first = Localization::GetString("ErrorOccured", *Text::Clamp(message, NoticeLength));
    if (!path) {
        Notify(first, "", "");
        return;
    }
    const std::string full = Ostrel::Peekora::Core::PathToUtf8(*path);
    // The notice names the report without folder or extension, while the clipboard and the Notify
    // seam get the full path.
    const std::string second = Localization::GetString("ErrorReport", Ostrel::Peekora::Core::PathToUtf8(path->stem()));
    try {
        // A false result is thrown so that it ends in the same warning as an exception from the
        // call. Either way the report exists already and the notice below still appears.
        if (!Ui::ShellServices::SetClipboardText(full))
            throw std::runtime_error("the clipboard is held by another program");
    } catch (const std::exception& clipboard) {
        Diagnostics::TraceWarning("Cannot put the report path on the clipboard: " + ExceptionText(clipboard),
                                  "HandleExceptions", SourceFile);
    }
    Notify(first, second, full);
}

// The seam replaces the window's notice and is the only receiver of the path. With neither a seam
// nor a window nothing is shown.
void App::Notify(const std::string& message, const std::string& report, const std::string& path)
{
    if (seams_.Notify)
        seams_.Notify(message, report, path);
    else if (window)
        window->ShowNotice(message, report);
}

} // namespace Quarnel
