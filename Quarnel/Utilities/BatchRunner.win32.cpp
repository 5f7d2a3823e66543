/*
 * Registers the app's batch commands on a script interpreter and runs a script file against the
 * main window. RunAsync checks its arguments, sets the shell handler factories and adds the
 * commands before it starts the script. Zoom, fit mode and closing go through the shared AppState,
 * while other commands act on the window, its shown image or the shell settings. The commands keep
 * references to the window and the state, so both must outlive the run.
 */
#include "Quarnel/Utilities/BatchRunner.h"

#include <windows.h>

#include <fstream>
#include <memory>
#include <vector>

#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/IOUtilities.h"
#include "Ostrel.Peekora.Core/PreviewRefreshSignal.h"
#include "Ostrel.Peekora.WinUI/Ui/Navigation.h"
#include "Ostrel.Peekora.WinUI/Ui/Window.h"
#include "Ostrel.Peekora.WinUI/Utilities/BatchScript.h"
#include "Ostrel.Peekora.WinUI/Utilities/ThemeExtensions.h"
#include "Quarnel/Controls/Jp2Image.h"
#include "Quarnel/MainWindow.h"
#include "Quarnel/Pages/AppState.h"
#include "Quarnel/Pages/ExportImagePage.h"
#include "Quarnel/Utilities/BatchArguments.h"
#include "Tarvo.Shell/Settings.h"
#include "Tarvo.Shell/ShellClasses.h"

namespace Quarnel {

namespace {

using Ostrel::Peekora::WinUI::Utilities::BatchScript;

// Long enough for the largest export; a hung one ends the script instead of holding it.
constexpr int ExportWaitMilliseconds = 30 * 60 * 1000;

HWND Hwnd(MainWindow& window)
{
    return reinterpret_cast<HWND>(window.Window().Handle());
}

// A malformed argument makes its command do nothing.
void AddCommands(BatchScript& script, MainWindow& window)
{
    // The lambdas capture this reference by reference, which binds them to the AppState object
    // itself, so they stay valid after AddCommands returns.
    AppState& state = AppState::Current();
    script.Add("open", [&window](const auto& argument) {
        if (argument && !argument->empty()) {
            window.OpenJp2File(*argument, true);
            // Settling here gives the opened document time to load before the next script line
            // acts on it.
            window.Settle();
        }
    });
    script.Add("close", [&state](const auto&) { state.SetDocumentParsingName(std::nullopt); });
    script.Add("zoom", [&state](const auto& argument) {
        if (auto z = BatchArguments::Real(argument)) {
            // The fit mode is cleared before the zoom is set, so the explicit zoom is not set
            // while a fit mode is still in force.
            state.SetDocumentScaleBy(ScaleBy::None);
            state.SetDocumentZoom(*z);
        }
    });
    script.Add("zoomat", [&window, &state](const auto& argument) {
        auto n = BatchArguments::Numbers(argument);
        // The first number is the zoom, the other two the point passed with it. With three
        // readable numbers the fit mode is cleared even when no image is shown.
        if (n.size() != 3)
            return;
        state.SetDocumentScaleBy(ScaleBy::None);
        if (Jp2Image* image = window.ShownImage())
            image->ZoomAt(n[0], {static_cast<float>(n[1]), static_cast<float>(n[2])});
    });
    script.Add("scroll", [&window](const auto& argument) {
        auto n = BatchArguments::Numbers(argument);
        Jp2Image* image = window.ShownImage();
        if (n.size() == 2 && image) {
            image->SetOffsets(n[0], n[1]);
            // The image is told of the change by hand, after both offsets are in place, so it
            // handles the view at its new position.
            image->OnViewChanged();
        }
    });
    script.Add("theme", [&window](const auto& argument) {
        if (auto theme = BatchArguments::ParseTheme(argument))
            Ostrel::Peekora::WinUI::Utilities::ThemeExtensions::ApplyTheme(&window.Window(), *theme);
    });
    script.Add("navigate", [&window](const auto& argument) {
        if (argument && !argument->empty())
            window.SelectPane(*argument);
    });
    script.Add("scaleby", [&state](const auto& argument) {
        if (auto s = BatchArguments::ParseScaleBy(argument))
            state.SetDocumentScaleBy(*s);
    });
    script.Add("fitmode", [&state](const auto& argument) {
        if (auto s = BatchArguments::ParseScaleBy(argument)) {
            // Unlike scaleby, this also records the mode as the preferred one, beside applying it
            // to the current document.
            state.SetPreferredFitMode(*s);
            state.SetDocumentScaleBy(*s);
        }
    });
    script.Add("transparency", [](const auto& argument) {
        // A missing argument or any text other than "on" turns the setting off; this command has
        // no argument that it ignores.
        Tarvo::Shell::Settings::Current().SetPreserveTransparency(BatchArguments::IsOn(argument));
    });
    script.Add("export", [&window](const auto& argument) {
        // The page is looked up in the window's present content, so a script has to bring up the
        // export page first; otherwise the command does nothing.
        auto* page = Ostrel::Peekora::WinUI::Ui::FindDescendant<ExportImagePage>(window.Content());
        if (!argument || argument->empty() || !page)
            return;
        // ExportAsync receives no folder, so the argument has to be in the page's folder box
        // before the call.
        page->FolderBox().SetText(*argument);
        auto task = page->ExportAsync();
        // The next line runs once the files are written.
        for (int waited = 0; !task->IsCompleted(); waited += 10) {
            // The counter adds up the requested 10 ms delays, not clock time. The limit of
            // 1,800,000 ms is thus reached after 180,000 turns, which can take longer than half an
            // hour.
            if (waited >= ExportWaitMilliseconds)
                throw std::runtime_error("The export did not finish");
            window.Delay(10);
        }
        // The failure is looked at only after completion and thrown on, so a failed export does
        // not pass for a finished one.
        if (task->Failure())
            std::rethrow_exception(task->Failure());
    });
    script.Add("resize", [&window](const auto& argument) {
        auto n = BatchArguments::Numbers(argument);
        if (n.size() != 2)
            return;
        // The two numbers are the client size, and AdjustWindowRectEx widens the rectangle by the
        // frame. If the frame took 8 pixels on each side, 0 to 800 would become -8 to 808, and the
        // outer width passed below would be 816.
        RECT r{0, 0, BatchArguments::SaturateInt32(n[0]), BatchArguments::SaturateInt32(n[1])};
        AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
        // The flags keep position, stacking order and activation as they are, so the null window
        // and the two zeros are ignored.
        SetWindowPos(Hwnd(window), nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    });
    // A headless window stays hidden: only a shown one changes its presenter.
    script.Add("maximize", [&window](const auto&) {
        if (IsWindowVisible(Hwnd(window)))
            ShowWindow(Hwnd(window), SW_MAXIMIZE);
    });
    script.Add("restore", [&window](const auto&) {
        if (IsWindowVisible(Hwnd(window)))
            ShowWindow(Hwnd(window), SW_RESTORE);
    });
    script.Add("dump", [&window, &state](const auto& argument) {
        if (!argument || argument->empty())
            return;
        // The image is fetched after settling, because the shown image can change while pending
        // work finishes.
        window.Settle();
        Jp2Image* image = window.ShownImage();
        // Each dump replaces the file's former content, whereas dumppane appends, so that a script
        // can collect several lines in one file.
        std::ofstream out(Ostrel::Peekora::Core::PathFromUtf8(*argument), std::ios::binary | std::ios::trunc);
        out << BatchArguments::DumpText(image ? std::optional(image->GetDebugState()) : std::nullopt,
                                        state.DocumentScaleBy());
    });
    // Development aid: appends a line with the selected pane and the page the frame shows.
    script.Add("dumppane", [&window](const auto& argument) {
        if (!argument || argument->empty())
            return;
        std::ofstream out(Ostrel::Peekora::Core::PathFromUtf8(*argument), std::ios::binary | std::ios::app);
        out << BatchArguments::PaneText(window.SelectedPane(), window.RootFrame().CurrentKind(),
                                        window.RootFrame().CanGoBack())
            << '\n';
    });
}

} // namespace

void BatchRunner::RunAsync(MainWindow* window, const std::optional<std::string>& filePath)
{
    if (!window)
        throw Ostrel::Peekora::Core::ArgumentNullException("window");
    if (!filePath)
        throw Ostrel::Peekora::Core::ArgumentNullException("filePath");
    namespace Shell = Tarvo::Shell;
    BatchScript script(window);
    // The first pair of parentheses fetches the factory and the second calls it. Both happen when
    // the interpreter asks for a handler, not while the script is being set up.
    script.PreviewHandlerFactory = [] { return static_cast<void*>(Shell::ShellClasses::PreviewFactory()()); };
    script.ThumbnailHandlerFactory = [] {
        void* handler = Shell::ShellClasses::ThumbnailFactory()();
        // As the shell's thumbnail class factory does: the process's refresh listener runs.
        Ostrel::Peekora::Core::PreviewRefreshSignal::Listen();
        return handler;
    };
    script.PropertyHandlerFactory = [] { return static_cast<void*>(Shell::ShellClasses::PropertyFactory()()); };
    AddCommands(script, *window);
    // The interpreter is a local object holding the commands, so the script has to be finished by
    // the time this call returns.
    script.RunAsync(Ostrel::Peekora::Core::PathFromUtf8(*filePath));
}

} // namespace Quarnel
