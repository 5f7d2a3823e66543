#pragma once
// The product's own end-to-end driver: a plain-text script, one command a line, run against an
// app window. It drives the window's controls by name, resizes and captures the window, waits,
// runs the shell handler tests and may close the window; what it did goes into "<script>.log".
//
// The interpreter runs on the UI thread. The window side (move, capture, close, a wait that keeps
// the UI running) is the IBatchWindow seam, so the whole command set runs natively on a fake.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrel.Peekora.WinUI/Utilities/VisualTreeUtilities.h"

namespace Ostrel::Peekora::WinUI::Utilities {

class IBatchWindow : public ITopLevel {
  public:
    // Moves the outer window to (x, y) and sizes it in physical pixels, in one step.
    virtual void MoveAndResize(int x, int y, int width, int height) = 0;
    // Saves the client area; the format follows the extension.
    virtual void Capture(const std::filesystem::path& file) = 0;
    virtual void Close() = 0;
    // Waits while the UI keeps running (the app pumps its messages).
    virtual void Delay(int milliseconds) = 0;
};

// The log file: one writer, every entry appended whole under a lock, so lines of the handler
// threads never interleave with the interpreter's. Shared with test threads that may outlive a run.
class BatchLog {
  public:
    void Reset(std::filesystem::path path); // creates the file empty
    void Write(std::string_view text);
    const std::optional<std::filesystem::path>& Path() const noexcept { return path_; }

  private:
    std::mutex lock_;
    std::optional<std::filesystem::path> path_;
};

// What the preview step language needs of the handler and its window.
class IPreviewStepTarget {
  public:
    virtual ~IPreviewStepTarget() = default;
    virtual void Pump(int milliseconds) = 0;
    virtual int64_t TickCount() = 0;
    // Null when the app set no ready hook.
    virtual std::optional<bool> IsReady() = 0;
    virtual void Capture(const std::filesystem::path& file) = 0;
    virtual void Load(const std::filesystem::path& file) = 0;
    virtual void WriteScroll(const std::filesystem::path& file) = 0;
    virtual bool RunPaneStep(const std::string& name, const std::optional<std::string>& value) = 0;
    virtual bool PreviewStep(const std::string& step) = 0;
};

class BatchScript {
  public:
    using Command = std::function<void(const std::optional<std::string>& argument)>;

    explicit BatchScript(IBatchWindow* window);

    IBatchWindow* Window() const noexcept { return window_; }
    // Throws ArgumentException "name" for a blank name, ArgumentNullException "command" for none.
    void Add(std::string_view name, Command command);
    bool HasCommand(std::string_view name) const;

    // Runs the whole script on the calling (UI) thread; a null path throws ArgumentNullException
    // "filePath". Failures past the log's creation end the run with a "batch failed: " line.
    void RunAsync(const std::optional<std::filesystem::path>& filePath);
    void Log(std::string_view text);
    std::optional<std::filesystem::path> LogPath() const { return log_->Path(); }

    // Runs action on a new single-threaded-apartment thread and waits up to timeout ms. A test that
    // overran keeps running; its later log lines are marked "  late: ".
    void RunOnStaThread(std::function<void()> action, int timeoutMs);
    // True once a test has overrun (its "still running" line is in the log).
    bool HadOverrun() const noexcept { return overruns_ > 0; }

    // Handler factories (each answers a new COM object with one reference, or null) and hooks.
    std::function<void*()> PreviewHandlerFactory;
    std::function<void*()> ThumbnailHandlerFactory;
    std::function<void*()> PropertyHandlerFactory;
    std::function<void*()> WicDecoderFactory;
    std::function<void*()> WicEncoderFactory;
    std::function<bool(void* handler, const std::string& step)> PreviewStep;
    std::function<bool(void* handler)> PreviewReady;
    std::function<void()> ExitAction;
    // Sets the process culture; throws for a name that is no culture. Defaults to a name check.
    std::function<void(const std::string& name)> CultureSetter;
    bool InitializeWithItem = false;

    static std::vector<std::string> SplitArguments(const std::optional<std::string>& text);
    static std::vector<double> SplitNumbers(const std::optional<std::string>& text);
    static std::optional<double> ParseReal(std::string_view text);
    static std::optional<int> ParseInteger(std::string_view text);
    static int SaturateToInt(double value) noexcept;

    // Preview step language.
    static std::pair<std::string, std::optional<std::string>> SplitStep(std::string_view step);
    static std::optional<std::pair<int, int>> SplitPoint(const std::optional<std::string>& text);
    static uint32_t MakePoint(int x, int y) noexcept;
    static std::vector<std::string> SplitSteps(const std::optional<std::string>& steps);
    static int PreviewTimeout(const std::vector<std::string>& steps);
    // The points of a drag: the press, ten moves, the release.
    static std::vector<std::pair<int, int>> DragPoints(int x, int y, int dx, int dy);
    void RunPreviewSteps(IPreviewStepTarget& target, const std::vector<std::string>& steps);

    // Texts of the reports.
    static std::string TruncateValue(std::string text);
    static std::string HResultText(int32_t hr);

    static constexpr int HandlerTimeoutMs = 20000;

  private:
    bool RunBuiltIn(const std::string& name, const std::optional<std::string>& argument);
    void Wait(const std::optional<std::string>& argument);
    void Size(const std::optional<std::string>& argument);
    void Text(const std::optional<std::string>& argument);
    void Click(const std::optional<std::string>& argument);
    void Value(const std::optional<std::string>& argument);
    void Reveal(const std::optional<std::string>& argument);
    Ui::Element* Find(std::string_view name);
    // Handler tests; the Win32 half runs them, the portable half has no handlers.
    void RunHandlerTest(const std::string& name, const std::optional<std::string>& argument);

    IBatchWindow* window_;
    std::map<std::string, Command> commands_; // keys lower-cased
    std::shared_ptr<BatchLog> log_ = std::make_shared<BatchLog>();
    std::atomic<int> overruns_ = 0;
    bool exited_ = false;
};

} // namespace Ostrel::Peekora::WinUI::Utilities
