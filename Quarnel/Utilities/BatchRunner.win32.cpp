#include "Quarnel/Utilities/BatchRunner.h"

#include <windows.h>

#include <fstream>
#include <memory>
#include <vector>

#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/IOUtilities.h"
#include "Ostrel.Peekora.Core/PreviewRefreshSignal.h"
#include "Ostrel.Peekora.WinUI/Ui/Navigation.h"
#include "Ostrel.Peekora.WinUI/Ui/Window.h"
#include "Ostrel.Peekora.WinUI/Utilities/BatchScript.h"
#include "Ostrel.Peekora.WinUI/Utilities/ThemeExtensions.h"
#include "Quarnel/Controls/Jp2Image.h"
#include "Quarnel/MainWindow.h"
#include "Quarnel/Pages/AppState.h"
#include "Quarnel/Pages/ExportJobs.h"
#include "Quarnel/Pages/ExportLineItem.h"
#include "Quarnel/Utilities/BatchArguments.h"
#include "Tarvo.Shell/Settings.h"
#include "Tarvo.Shell/ShellClasses.h"

namespace Quarnel {

namespace {

using Ostrel::Peekora::Core::Diagnostics;
using Ostrel::Peekora::WinUI::Utilities::BatchScript;

// The export form as the settings fill it: folder, pattern, sizes and the pane's format.
class SettingsExportForm : public IExportLineOwner {
  public:
    SettingsExportForm(std::string folder, bool pdf) : folder_(std::move(folder)), pdf_(pdf)
    {
        auto& settings = Tarvo::Shell::Settings::Current();
        pattern_ = settings.OutputFileNamePattern().value_or("{name}_{size}");
        for (uint32_t size : ExportJobs::ParseSizes(settings.OutputSizes())) {
            owned_.push_back(std::make_unique<ExportLineItem>(this));
            owned_.back()->SetSize(size);
            lines_.push_back(owned_.back().get());
        }
    }

    std::vector<ExportJob> Jobs() const
    {
        std::vector<ExportJob> jobs;
        for (ExportLineItem* line : lines_) {
            std::string path = line->FilePath();
            if (line->Size() != 0 && !path.empty())
                jobs.push_back({line->Size(), path});
        }
        return jobs;
    }

    std::optional<std::string> FolderText() const override { return folder_; }
    std::optional<std::string> PatternText() const override { return pattern_; }
    const std::vector<ExportLineItem*>& ExportLines() const override { return lines_; }
    std::optional<std::pair<std::string, std::string>> CurrentFormat() const override
    {
        return pdf_ ? std::pair<std::string, std::string>("PDF", ".pdf")
                    : std::pair<std::string, std::string>("PNG", ".png");
    }
    double ActualWidth() const override { return 0; }
    std::optional<std::string> DocumentParsingName() const override
    {
        return AppState::Current().DocumentParsingName();
    }
    void SerializeExportLines() override {}

  private:
    std::string folder_;
    std::string pattern_;
    bool pdf_;
    std::vector<std::unique_ptr<ExportLineItem>> owned_;
    std::vector<ExportLineItem*> lines_;
};

HWND Hwnd(MainWindow& window)
{
    return reinterpret_cast<HWND>(window.Window().Handle());
}

// A malformed argument makes its command do nothing.
void AddCommands(BatchScript& script, MainWindow& window)
{
    AppState& state = AppState::Current();
    script.Add("open", [&window](const auto& argument) {
        if (argument && !argument->empty()) {
            window.OpenJp2File(*argument, true);
            window.Settle();
        }
    });
    script.Add("close", [&state](const auto&) { state.SetDocumentParsingName(std::nullopt); });
    script.Add("zoom", [&state](const auto& argument) {
        if (auto z = BatchArguments::Real(argument)) {
            state.SetDocumentScaleBy(ScaleBy::None);
            state.SetDocumentZoom(*z);
        }
    });
    script.Add("zoomat", [&window, &state](const auto& argument) {
        auto n = BatchArguments::Numbers(argument);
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
            state.SetPreferredFitMode(*s);
            state.SetDocumentScaleBy(*s);
        }
    });
    script.Add("transparency", [](const auto& argument) {
        Tarvo::Shell::Settings::Current().SetPreserveTransparency(BatchArguments::IsOn(argument));
    });
    script.Add("export", [&window, &state](const auto& argument) {
        auto document = state.DocumentParsingName();
        const std::string& pane = window.SelectedPane();
        if (!argument || argument->empty() || !document || (pane != "export" && pane != "exportpdf"))
            return;
        SettingsExportForm form(*argument, pane == "exportpdf");
        auto& settings = Tarvo::Shell::Settings::Current();
        ExportOutcome outcome =
            RunExport(*document, form.Jobs(), settings.Overwrite(), settings.PreserveTransparency());
        if (!outcome.Problems.empty())
            Diagnostics::TraceError("Export ended with " + std::to_string(outcome.Problems.size()) + " problem(s)",
                                    "Export", "BatchRunner");
    });
    script.Add("resize", [&window](const auto& argument) {
        auto n = BatchArguments::Numbers(argument);
        if (n.size() != 2)
            return;
        RECT r{0, 0, BatchArguments::SaturateInt32(n[0]), BatchArguments::SaturateInt32(n[1])};
        AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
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
        window.Settle();
        Jp2Image* image = window.ShownImage();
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
    script.PreviewHandlerFactory = [] { return static_cast<void*>(Shell::ShellClasses::PreviewFactory()()); };
    script.ThumbnailHandlerFactory = [] {
        void* handler = Shell::ShellClasses::ThumbnailFactory()();
        // As the shell's thumbnail class factory does: the process's refresh listener runs.
        Ostrel::Peekora::Core::PreviewRefreshSignal::Listen();
        return handler;
    };
    script.PropertyHandlerFactory = [] { return static_cast<void*>(Shell::ShellClasses::PropertyFactory()()); };
    AddCommands(script, *window);
    script.RunAsync(Ostrel::Peekora::Core::PathFromUtf8(*filePath));
}

} // namespace Quarnel
