#pragma once
// The app's process entry: set-up, one instance per user, the main window.
namespace Quarnel {

class Program {
  public:
    // Returns the process exit code (0, also for a start handed to the running instance).
    static int Main();
};

} // namespace Quarnel
