/*
 * Starts the process, decides whether it is the first instance, and either runs the app or passes
 * its arguments on. A named mutex makes the decision, and a hidden message-only window receives
 * the arguments of later starts as WM_COPYDATA. Both carry the same key, so a later start finds
 * the window that belongs to the mutex it met. Received arguments go through the same parser as
 * those of a first start and are then acted on from the UI dispatcher's queue. The library's hooks
 * are installed before the message loop runs and look up the window at each call, because none
 * exists yet.
 */
#include "Quarnel/Program.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/ProductInfo.h"
#include "Ostrel.Peekora.WinUI/AppLanguage.h"
#include "Ostrel.Peekora.WinUI/Controls/SettingsCards.h"
#include "Ostrel.Peekora.WinUI/Pages/RecentFilesPage.h"
#include "Ostrel.Peekora.WinUI/Pages/SysInfoPage.h"
#include "Ostrel.Peekora.WinUI/SharedResources.h"
#include "Ostrel.Peekora.WinUI/Ui/Application.h"
#include "Ostrel.Peekora.WinUI/Ui/Window.h"
#include "Ostrel.Peekora.WinUI/Utilities/AppSysInfo.h"
#include "Ostrel.Peekora.WinUI/Utilities/ThemeExtensions.h"
#include "Ostrel.Peekora.WinUI/WinUIPlatform.h"
#include "Quarnel/App.h"
#include "Quarnel/AppStrings.h"
#include "Quarnel/MainWindow.h"
#include "Quarnel/Pages/ViewerStrings.h"
#include "Quarnel/ProgramRules.h"
#include "Quarnel/Utilities/Extensions.h"
#include "Tarvo.Shell/Jp2Seams.h"
#include "Tarvo.Shell/Settings.h"

namespace Quarnel {

namespace Ui = Ostrel::Peekora::WinUI::Ui;
using Ostrel::Peekora::Core::Diagnostics;

namespace {

// Registration and the search for the running instance both use this class name, so they must stay
// the same.
constexpr wchar_t InstanceWindowClass[] = L"Quarnel.Instance";

std::wstring Wide(std::string_view text)
{
    // The first call measures and the second fills. With an explicit length no terminator is
    // counted; empty text measures 0 and gives an empty string.
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

void TraceError(const std::string& text, const char* member)
{
    Diagnostics::TraceError(text, member, "Program");
}

// Answers TRUE only once the arguments are queued. Without a main window, or after an exception,
// the message falls through to DefWindowProcW and the sender does not see TRUE.
LRESULT CALLBACK InstanceProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        if (message == WM_COPYDATA && App::Window()) {
            auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            // The sender's data is valid only while this message is handled, so it is copied here.
            // The explicit length keeps the zeros between the arguments.
            std::string text(static_cast<const char*>(data->lpData), data->cbData);
            std::vector<std::string> arguments;
            // Splits at the zeros: "a.jp2", zero, "/drp", zero gives two arguments. The empty
            // piece after the last zero is dropped by the length test.
            for (size_t start = 0; start <= text.size();) {
                size_t end = text.find('\0', start);
                if (end == std::string::npos)
                    end = text.size();
                if (end > start)
                    arguments.emplace_back(text.substr(start, end - start));
                start = end + 1;
            }
            StartArguments start = ProgramRules::ParseStart(arguments);
            // Handled after the sender has been answered, so that it can end at once.
            Ui::Application::UiDispatcher()->TryEnqueue([start] {
                try {
                    // Read on the UI thread: the window cannot be gone between the test and the use.
                    if (MainWindow* window = App::Window()) {
                        SetForegroundWindow(reinterpret_cast<HWND>(window->Window().Handle()));
                        window->Activate(start);
                    }
                } catch (const std::exception& e) {
                    TraceError("Activating error: " + Ostrel::Diagnostics::ExceptionText(e), "OnMainInstanceActivated");
                }
            });
            return TRUE;
        }
    } catch (const std::exception& e) {
        // An exception must not leave a window procedure, since the caller is system code.
        TraceError("Error: " + Ostrel::Diagnostics::ExceptionText(e), "OnMainInstanceActivated");
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// What the shared library reads and writes of the app: its settings and its window.
void InstallLibraryHooks()
{
    namespace WinUI = Ostrel::Peekora::WinUI;
    using Tarvo::Shell::Settings;
    WinUI::AppLanguage::SetLanguages({ProgramRules::Cultures.begin(), ProgramRules::Cultures.end()});
    WinUI::AppLanguage::SetOverrideGetter([] { return Settings::Current().LanguageOverride(); });
    WinUI::AppLanguage::SetOverrideSetter([](const std::optional<std::string>& value) {
        Settings::Current().SetLanguageOverride(value);
        Settings::Current().Serialize(false, 300);
    });
    // Apply comes after the language list and both override hooks, so whatever it asks of them is
    // answered from the app's settings.
    WinUI::AppLanguage::Apply();
    WinUI::Controls::SisterProductsPanel::SetIsHiddenGetter([] { return Settings::Current().HideSisterProducts(); });
    WinUI::Controls::SisterProductsPanel::SetIsHiddenSetter([](bool hidden) {
        Settings::Current().SetHideSisterProducts(hidden);
        Settings::Current().Serialize(false, 300);
    });
    WinUI::Pages::RecentFilesPage::SetOpenFile([](const std::string& path) {
        if (MainWindow* window = App::Window())
            window->OpenJp2File(path, true);
    });
    // Returns 0 as the handle while there is no main window.
    WinUI::Pages::SysInfoPage::SetWindowProvider([]() -> uintptr_t {
        MainWindow* window = App::Window();
        return window ? window->Window().Handle() : 0;
    });
    // A setting without a text form is listed with an empty value, not left out.
    WinUI::Utilities::AppSysInfo::SetSettingsProvider([] {
        std::vector<std::pair<std::string, std::string>> values;
        for (const auto& [name, value] : Settings::Current().Snapshot())
            values.emplace_back(name, value.ToText().value_or(""));
        return std::optional(values);
    });
}

// Hands the arguments to the running instance; false when it cannot be reached.
bool RedirectToRunningInstance(const std::wstring& key, const std::vector<std::string>& arguments)
{
    // Each argument ends with a zero, so "a.jp2" and "/drp" make 11 bytes. Without arguments the
    // payload is empty and the receiver parses a plain start.
    std::string payload;
    for (const std::string& argument : arguments)
        payload += argument + '\0';
    // The first instance may still be starting.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Message-only windows are found only by searching under HWND_MESSAGE. The window title
        // holds the key.
        if (HWND target = FindWindowExW(HWND_MESSAGE, nullptr, InstanceWindowClass, key.c_str())) {
            COPYDATASTRUCT data{1, static_cast<DWORD>(payload.size()), payload.data()};
            DWORD_PTR result = 0;
            // The return value tells whether the message was delivered, and result holds the
            // receiver's answer. A delivered message ends the loop whatever the answer; a failed
            // or timed-out send is tried again.
            if (SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 10000,
                                    &result))
                return result == TRUE;
        }
        // With no window to be found, 100 rounds of 100 ms give up after about ten seconds.
        Sleep(100);
    }
    return false;
}

} // namespace

int Program::Main()
{
    try {
        Tarvo::Shell::Jp2Seams::InstallShared();
        Ostrel::Peekora::WinUI::Utilities::ThemeExtensions::SetCurrentThemeProvider(
            [] { return Quarnel::Utilities::Extensions::AppTheme(); });
        Ostrel::Peekora::WinUI::SharedResources::AddStrings(&AppStrings::Table());
        ViewerStrings::Install();
        InstallLibraryHooks();
        std::vector<std::string> arguments = Ostrel::Peekora::WinUI::Platform::ProcessArguments();
        // The first entry is the program's own name, which ParseStart does not expect.
        if (!arguments.empty())
            arguments.erase(arguments.begin());
        const std::wstring key = Wide(Ostrel::Peekora::Core::ProductInfo::Current().SingleInstanceKey());
        // The mutex is never owned; its existence alone marks a running instance. The "Local\"
        // prefix limits it to the logon session. GetLastError must be read before another call can
        // change it. If creation fails, the start goes on as the first instance.
        HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + key).c_str());
        if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
            if (!RedirectToRunningInstance(key, arguments))
                TraceError("Cannot hand the start over to the running instance", "Main");
            // Windows restricts which process may take the foreground, so this start passes its
            // right on before it ends.
            AllowSetForegroundWindow(ASFW_ANY);
            CloseHandle(mutex);
            return 0;
        }
        StartArguments start = ProgramRules::ParseStart(arguments);
        // Declared outside Run, because the lambdas hold app and start by reference and the app is
        // destroyed only after the loop has ended.
        std::unique_ptr<App> app;
        HWND instanceWindow = nullptr;
        int code = Ui::Application::Run([&] {
            try {
                app = std::make_unique<App>();
                WNDCLASSW wc{};
                wc.lpfnWndProc = InstanceProc;
                wc.hInstance = GetModuleHandleW(nullptr);
                wc.lpszClassName = InstanceWindowClass;
                RegisterClassW(&wc);
                // Created before the launch is queued, so that later starts can already find it
                // while the app is launching.
                instanceWindow = CreateWindowExW(0, InstanceWindowClass, key.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE,
                                                 nullptr, wc.hInstance, nullptr);
                Ui::Application::UiDispatcher()->TryEnqueue([&] { app->OnLaunched(start); });
            } catch (const std::exception& e) {
                TraceError("Start error: " + Ostrel::Diagnostics::ExceptionText(e), "Main");
                // A failed start ends the message loop, so that no process without a window stays
                // behind.
                Ui::Application::Quit(0);
            }
        });
        // Taken down in reverse: first the window, so that no more arguments arrive, then the app,
        // and last the mutex. Until it is closed, a new start still takes this instance for
        // running.
        if (instanceWindow)
            DestroyWindow(instanceWindow);
        app.reset();
        if (mutex)
            CloseHandle(mutex);
        return code;
    } catch (const std::exception& e) {
        TraceError("Main unhandled exception: " + Ostrel::Diagnostics::ExceptionText(e), "Main");
        return 0;
    }
}

} // namespace Quarnel

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // The command line parameter is left unnamed because Main fetches the arguments itself.
    return Quarnel::Program::Main();
}
