#pragma once
// Windows only (the declaration is portable). The app's batch commands and shell handler
// factories on the library's script interpreter, bound to the main window.
#include <optional>
#include <string>

namespace Quarnel {

class MainWindow;

class BatchRunner {
  public:
    // Runs the script to its end on the UI thread; a null window or path throws
    // ArgumentNullException ("window", "filePath").
    static void RunAsync(MainWindow* window, const std::optional<std::string>& filePath);
};

} // namespace Quarnel
