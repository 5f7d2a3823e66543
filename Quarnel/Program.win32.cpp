#include "Quarnel/Program.h"

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/IOUtilities.h"
#include "Ostrel.Peekora.Core/JsonBasedSettings.h"
#include "Ostrel.Peekora.Core/ProductInfo.h"
#include "Ostrel.Peekora.WinUI/Ui/Application.h"
#include "Ostrel.Peekora.WinUI/Ui/Controls.h"
#include "Ostrel.Peekora.WinUI/Ui/ImageHost.h"
#include "Ostrel.Peekora.WinUI/Ui/Window.h"
#include "Ostrel.Peekora.WinUI/Utilities/BatchScript.h"
#include "Ostrel.Peekora.WinUI/Utilities/ThemeExtensions.h"
#include "Ostrel.Peekora.WinUI/Utilities/WindowUtilities.h"
#include "Ostrel.Peekora.WinUI/WinUIPlatform.h"
#include "Quarnel/Controls/D2DViewerDrawing.h"
#include "Quarnel/Controls/Jp2Image.h"
#include "Quarnel/Controls/Jp2RegionDecoder.h"
#include "Quarnel/Controls/WindowImageHost.h"
#include "Quarnel/Pages/AppState.h"
#include "Quarnel/Pages/ExportJobs.h"
#include "Quarnel/Pages/ExportLineItem.h"
#include "Quarnel/Pages/WindowRules.h"
#include "Quarnel/ProgramRules.h"
#include "Quarnel/Utilities/BatchArguments.h"
#include "Tarvo.Shell/Jp2Seams.h"
#include "Tarvo.Shell/Settings.h"
#include "Tarvo.Shell/ShellClasses.h"
#include "Tarvo/Jp2ImageDecoder.h"

namespace Quarnel {

namespace Ui = Ostrel::Peekora::WinUI::Ui;
using Ostrel::Peekora::Core::Diagnostics;

namespace {

constexpr wchar_t InstanceWindowClass[] = L"Quarnel.Instance";

std::wstring Wide(std::string_view text)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

void TraceError(const std::string& text, const char* member)
{
    Diagnostics::TraceError(text, member, "Program");
}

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
    std::optional<std::pair<std::string, std::string>> CurrentFormatNames() const override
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

// The running app: its window, the open document's name and the selected pane.
class MainShell : public Ostrel::Peekora::WinUI::Utilities::IBatchWindow {
  public:
    explicit MainShell(const StartArguments& start)
    {
        Ui::WindowOptions options;
        options.Title = "Quarnel";
        options.Width = 900;
        options.Height = 800;
        options.MinWidth = 700;
        options.MinHeight = 500;
        options.Visible = !start.Headless;
        options.IconResource = 32512;
        window_ = std::make_unique<Ui::Window>(options);
        imageHost_ = std::make_shared<Ui::ImageHost>("ImageHost");
        window_->SetContent(imageHost_);
        window_->UpdateLayout();
        PlaceWindow(start);
        CreateViewer();
        window_->Closing += [this](bool&) {
            try {
                auto& settings = Tarvo::Shell::Settings::Current();
                using Position = Tarvo::Shell::Settings::WindowPosition;
                auto position = Position::Get(reinterpret_cast<HWND>(window_->Handle()));
                std::optional<Position> saved = settings.MainPosition();
                if (WindowRules::ShouldStorePosition(position, saved))
                    settings.SetMainPosition(*position);
                settings.Serialize(false, 0);
                // Timed writes (the history's among them) would be lost when the process ends first.
                Ostrel::Peekora::Core::JsonBasedSettingsBase::FlushAll();
            } catch (const std::exception& e) {
                TraceError("Cannot write the settings: " + Ostrel::Diagnostics::ExceptionText(e), "OnClosing");
            }
        };
        window_->Closed += [this] {
            try {
                if (image_)
                    image_->OnUnloaded();
                if (host_)
                    host_->Attach(nullptr);
            } catch (const std::exception& e) {
                TraceError("Cannot unload the viewer: " + Ostrel::Diagnostics::ExceptionText(e), "OnClosed");
            }
            Ui::Application::Quit(0);
        };
        window_->FilesDropped += [this](const std::vector<std::string>& files) {
            if (auto file = ProgramRules::PickDroppedFile(files))
                Open(*file);
        };
    }

    Ui::Window& Window() { return *window_; }

    // Without a graphics device the app still opens, exports and dumps "no image".
    void CreateViewer()
    {
        try {
            host_ = std::make_shared<WindowImageHost>(*window_, imageHost_);
            image_ = std::make_unique<Jp2Image>(ViewerServices{Ui::Application::UiDispatcher(), IWorkPool::Shared(),
                                                               std::make_shared<Jp2DecoderFactory>(),
                                                               std::make_shared<D2DPictureFactory>()},
                                                host_, AppState::Current());
            host_->Attach(image_.get());
            image_->OnLoaded();
            image_->OnImageSizeChanged(host_->ActualWidth(), host_->ActualHeight());
        } catch (const std::exception& e) {
            TraceError("Cannot create the viewer: " + Ostrel::Diagnostics::ExceptionText(e), "CreateViewer");
            image_.reset();
            host_.reset();
        }
    }

    // The viewer control counts as shown on the image pane only.
    Jp2Image* ShownImage() const { return pane_ == "images" ? image_.get() : nullptr; }

    // Lets the viewer's open and render work finish before a command reads or captures it; a
    // headless script has no user to wait for it.
    void Settle()
    {
        if (!image_)
            return;
        Pump(GetTickCount64() + 20000, [this] {
            return !image_->RenderPending() && !image_->RunningView() && !image_->BusyOverlay().Visible &&
                   (!image_->Source() || image_->HasDecoder() || image_->LastError());
        });
    }

    // The saved placement unless /drp or Shift+Control; else centred on the monitor under the pointer.
    void PlaceWindow(const StartArguments& start)
    {
        HWND hwnd = reinterpret_cast<HWND>(window_->Handle());
        bool skip = start.ResetPlacement || ((GetAsyncKeyState(VK_SHIFT) < 0) && (GetAsyncKeyState(VK_CONTROL) < 0));
        if (!skip && Tarvo::Shell::Settings::Current().MainPosition().Restore(hwnd))
            return;
        POINT cursor{};
        GetCursorPos(&cursor);
        MONITORINFO info{sizeof(info)};
        if (!GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &info))
            return;
        ScreenRect r =
            WindowRules::CenterInWorkArea({info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom});
        SetWindowPos(hwnd, nullptr, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    void Open(const std::string& path)
    {
        // A file that cannot be read is reported and leaves the open document as it was.
        try {
            auto path8 = Ostrel::Peekora::Core::PathFromUtf8(path);
            if (!std::filesystem::exists(path8))
                throw std::runtime_error("The file " + path + " was not found.");
            Tarvo::Jp2ImageDecoder::Open(path8)->Dispose();
        } catch (const std::exception& e) {
            TraceError("Cannot open " + path + ": " + Ostrel::Diagnostics::ExceptionText(e), "OpenJp2File");
            window_->SetTitle(std::string("Cannot open ") + path + ": " + e.what());
            return;
        }
        AppState::Current().SetDocumentParsingName(path);
        SelectPane("images");
        window_->SetTitle(Ostrel::Peekora::Core::PathToUtf8(Ostrel::Peekora::Core::PathFromUtf8(path).filename()) +
                          " - Quarnel");
        if (image_)
            image_->SetSource(path);
    }

    void SelectPane(const std::string& tag)
    {
        pane_ = tag;
        imageHost_->SetIsVisible(pane_ == "images");
    }

    void Activate(const StartArguments& start)
    {
        if (start.File)
            Open(*start.File);
        if (start.Batch)
            RunBatch(*start.Batch);
    }

    // Runs the script on the library's interpreter, the app's commands looked up first; the
    // interpreter logs each line to "<script>.log".
    void RunBatch(const std::string& scriptPath)
    {
        namespace Shell = Tarvo::Shell;
        Ostrel::Peekora::WinUI::Utilities::BatchScript script(this);
        script.PreviewHandlerFactory = [] { return static_cast<void*>(Shell::ShellClasses::PreviewFactory()()); };
        script.ThumbnailHandlerFactory = [] { return static_cast<void*>(Shell::ShellClasses::ThumbnailFactory()()); };
        script.PropertyHandlerFactory = [] { return static_cast<void*>(Shell::ShellClasses::PropertyFactory()()); };
        AddCommands(script);
        script.RunAsync(Ostrel::Peekora::Core::PathFromUtf8(scriptPath));
    }

    // IBatchWindow
    Ui::Element* Content() override { return window_->Content(); }
    std::vector<Ui::Element*> OpenPopups() override { return window_->OpenPopups(); }
    void MoveAndResize(int x, int y, int width, int height) override
    {
        SetWindowPos(Hwnd(), nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    void Capture(const std::filesystem::path& file) override
    {
        Settle();
        window_->UpdateLayout();
        Ostrel::Peekora::WinUI::Utilities::WindowUtilities::Capture(window_->Handle(), file, false);
    }
    void Close() override { window_->Close(); }
    void Delay(int milliseconds) override
    {
        Pump(GetTickCount64() + static_cast<ULONGLONG>(std::max(0, milliseconds)), [] { return false; });
    }

  private:
    HWND Hwnd() const { return reinterpret_cast<HWND>(window_->Handle()); }

    // Handles the UI's messages until done() or the deadline.
    static void Pump(ULONGLONG deadline, const std::function<bool()>& done)
    {
        while (!done() && GetTickCount64() < deadline) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
    }

    // A malformed argument makes its command do nothing.
    void AddCommands(Ostrel::Peekora::WinUI::Utilities::BatchScript& script)
    {
        AppState& state = AppState::Current();
        script.Add("open", [this](const auto& argument) {
            if (argument && !argument->empty()) {
                Open(*argument);
                Settle();
            }
        });
        script.Add("close", [this, &state](const auto&) {
            state.SetDocumentParsingName(std::nullopt);
            if (image_)
                image_->SetSource(std::nullopt);
            window_->SetTitle("Quarnel");
        });
        script.Add("zoom", [&state](const auto& argument) {
            if (auto z = BatchArguments::Real(argument)) {
                state.SetDocumentScaleBy(ScaleBy::None);
                state.SetDocumentZoom(*z);
            }
        });
        script.Add("zoomat", [this, &state](const auto& argument) {
            auto n = BatchArguments::Numbers(argument);
            if (n.size() != 3)
                return;
            state.SetDocumentScaleBy(ScaleBy::None);
            if (Jp2Image* image = ShownImage())
                image->ZoomAt(n[0], {static_cast<float>(n[1]), static_cast<float>(n[2])});
        });
        script.Add("scroll", [this](const auto& argument) {
            auto n = BatchArguments::Numbers(argument);
            Jp2Image* image = ShownImage();
            if (n.size() == 2 && image) {
                image->SetOffsets(n[0], n[1]);
                image->OnViewChanged();
            }
        });
        script.Add("theme", [this](const auto& argument) {
            if (auto theme = BatchArguments::ParseTheme(argument))
                Ostrel::Peekora::WinUI::Utilities::ThemeExtensions::ApplyTheme(window_.get(), *theme);
        });
        script.Add("navigate", [this](const auto& argument) {
            if (auto tag = BatchArguments::PaneTag(argument))
                SelectPane(*tag);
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
        script.Add("export", [this, &state](const auto& argument) {
            auto document = state.DocumentParsingName();
            if (!argument || argument->empty() || !document || (pane_ != "export" && pane_ != "exportpdf"))
                return;
            SettingsExportForm form(*argument, pane_ == "exportpdf");
            auto& settings = Tarvo::Shell::Settings::Current();
            ExportRequest request{*document, form.Jobs(), {}, settings.Overwrite(), settings.PreserveTransparency()};
            ExportOutcome outcome = RunExport(request);
            if (!outcome.Problems.empty())
                TraceError("Export ended with " + std::to_string(outcome.Problems.size()) + " problem(s)", "Export");
        });
        script.Add("resize", [this](const auto& argument) {
            auto n = BatchArguments::Numbers(argument);
            if (n.size() != 2)
                return;
            RECT r{0, 0, BatchArguments::SaturateInt32(n[0]), BatchArguments::SaturateInt32(n[1])};
            AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
            SetWindowPos(Hwnd(), nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        });
        // A headless window stays hidden: only a shown one changes its presenter.
        script.Add("maximize", [this](const auto&) {
            if (IsWindowVisible(Hwnd()))
                ShowWindow(Hwnd(), SW_MAXIMIZE);
        });
        script.Add("restore", [this](const auto&) {
            if (IsWindowVisible(Hwnd()))
                ShowWindow(Hwnd(), SW_RESTORE);
        });
        script.Add("dump", [this, &state](const auto& argument) {
            if (!argument || argument->empty())
                return;
            Settle();
            Jp2Image* image = ShownImage();
            std::ofstream out(Ostrel::Peekora::Core::PathFromUtf8(*argument), std::ios::binary | std::ios::trunc);
            out << BatchArguments::DumpText(image ? std::optional(image->GetDebugState()) : std::nullopt,
                                            state.DocumentScaleBy());
        });
    }

    std::unique_ptr<Ui::Window> window_;
    std::shared_ptr<Ui::ImageHost> imageHost_;
    std::shared_ptr<WindowImageHost> host_;
    std::unique_ptr<Jp2Image> image_;
    std::string pane_ = "home";
};

MainShell* g_shell = nullptr;

LRESULT CALLBACK InstanceProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        if (message == WM_COPYDATA && g_shell) {
            auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            std::string text(static_cast<const char*>(data->lpData), data->cbData);
            std::vector<std::string> arguments;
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
                    HWND window = reinterpret_cast<HWND>(g_shell->Window().Handle());
                    SetForegroundWindow(window);
                    g_shell->Activate(start);
                } catch (const std::exception& e) {
                    TraceError("Activating error: " + Ostrel::Diagnostics::ExceptionText(e), "OnMainInstanceActivated");
                }
            });
            return TRUE;
        }
    } catch (const std::exception& e) {
        TraceError("Error: " + Ostrel::Diagnostics::ExceptionText(e), "OnMainInstanceActivated");
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Hands the arguments to the running instance; false when it cannot be reached.
bool RedirectToRunningInstance(const std::wstring& key, const std::vector<std::string>& arguments)
{
    std::string payload;
    for (const std::string& argument : arguments)
        payload += argument + '\0';
    // The first instance may still be starting.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (HWND target = FindWindowExW(HWND_MESSAGE, nullptr, InstanceWindowClass, key.c_str())) {
            COPYDATASTRUCT data{1, static_cast<DWORD>(payload.size()), payload.data()};
            DWORD_PTR result = 0;
            if (SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 10000,
                                    &result))
                return result == TRUE;
        }
        Sleep(100);
    }
    return false;
}

} // namespace

int Program::Main()
{
    try {
        Tarvo::Shell::Jp2Seams::InstallShared();
        std::vector<std::string> arguments = Ostrel::Peekora::WinUI::Platform::ProcessArguments();
        if (!arguments.empty())
            arguments.erase(arguments.begin());
        const std::wstring key = Wide(Ostrel::Peekora::Core::ProductInfo::Current().SingleInstanceKey());
        HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + key).c_str());
        if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
            if (!RedirectToRunningInstance(key, arguments))
                TraceError("Cannot hand the start over to the running instance", "Main");
            AllowSetForegroundWindow(ASFW_ANY);
            CloseHandle(mutex);
            return 0;
        }
        StartArguments start = ProgramRules::ParseStart(arguments);
        std::unique_ptr<MainShell> shell;
        HWND instanceWindow = nullptr;
        int code = Ui::Application::Run([&] {
            try {
                shell = std::make_unique<MainShell>(start);
                g_shell = shell.get();
                WNDCLASSW wc{};
                wc.lpfnWndProc = InstanceProc;
                wc.hInstance = GetModuleHandleW(nullptr);
                wc.lpszClassName = InstanceWindowClass;
                RegisterClassW(&wc);
                instanceWindow = CreateWindowExW(0, InstanceWindowClass, key.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE,
                                                 nullptr, wc.hInstance, nullptr);
                Ui::Application::UiDispatcher()->TryEnqueue([&] { shell->Activate(start); });
            } catch (const std::exception& e) {
                TraceError("Start error: " + Ostrel::Diagnostics::ExceptionText(e), "Main");
                Ui::Application::Quit(0);
            }
        });
        if (instanceWindow)
            DestroyWindow(instanceWindow);
        g_shell = nullptr;
        shell.reset();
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
    return Quarnel::Program::Main();
}
