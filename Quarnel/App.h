#pragma once
// Windows only (the declarations are portable). The app object: it owns the one main window,
// hands it the activation that started the process, and handles the failures that reached the
// UI layer's catch-all: a "crash" mark in the diagnostics log and, for a packaged install, a
// report on the desktop, its path on the clipboard and a notice about it.
#include <functional>
#include <memory>
#include <string>

#include "Ostrel.Peekora.Core/JsonSourceGenerationContext.h"
#include "Ostrel.Peekora.WinUI/Ui/Event.h"
#include "Quarnel/ProgramRules.h"

namespace Quarnel {

class MainWindow;

class App {
  public:
    // What the handler decides on and shows through; tests replace them.
    struct Seams {
        std::function<bool()> HasPackageIdentity;
        // The notice of a written report: the failure's text and the report's text.
        std::function<void(const std::string& message, const std::string& report, const std::string& path)> Notify;
    };

    explicit App(Seams seams = {});
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The main window; null until OnLaunched.
    static MainWindow* Window() noexcept;
    void OnLaunched(const StartArguments& start);
    void HandleExceptions(std::exception_ptr failure);

    // Decided once per process: GetCurrentPackageFullName does not answer "no package".
    static bool ProcessHasPackageIdentity();
    // The report's values in their order, for the main window (or none).
    static Ostrel::Peekora::Core::AnyMap ReportValues();

  private:
    void Handle(const std::exception& failure);
    void Notify(const std::string& message, const std::string& report, const std::string& path);
    Seams seams_;
    Ostrel::Peekora::WinUI::Ui::EventToken token_ = 0;
};

} // namespace Quarnel
