#pragma once
// The once-only process set-up shared by the shell DLL and the app: product identity, history
// and preview options, the shell-integration installer, the event-tracing sink and the
// decoder's warning sink, in that order.
namespace Tarvo::Shell {

class Jp2Seams {
  public:
    // Runs once per process; later calls return at once.
    static void InstallShared();
};

} // namespace Tarvo::Shell
