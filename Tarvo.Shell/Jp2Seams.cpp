#include "Tarvo.Shell/Jp2Seams.h"

#include <atomic>
#include <memory>
#include <thread>

#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/Hosting/EventTraceSink.h"
#include "Tarvo.Shell/Jp2ProductInfo.h"
#include "Tarvo.Shell/ShellIntegration.h"
#include "Tarvo/Jp2Trace.h"

namespace Tarvo::Shell {

using namespace Ostrel::Peekora::Core;

void Jp2Seams::InstallShared()
{
    static std::atomic<bool> done{false};
    static std::atomic<bool> ready{false};
    if (done.exchange(true)) {
        // A thread that lost the race must not use the seams before they stand.
        while (!ready.load())
            std::this_thread::yield();
        return;
    }
    ProductInfo::SetCurrent(std::make_shared<Jp2ProductInfo>());
    // HOSTING-SEAMS: History::SetOptions(Jp2HistoryOptions) and
    // PreviewOptions::SetInstance(Jp2PreviewOptions) go here, in this order, once the shell's
    // settings classes exist.
    Hosting::ShellIntegrationInstaller::SetCurrent(std::make_shared<ShellIntegration>());
    Diagnostics::SetIntegrationValues([] {
        auto installer = Hosting::ShellIntegrationInstaller::Current();
        return installer ? installer->DiagnosticsValues() : std::vector<Ostrel::Diagnostics::DiagnosticsValue>{};
    });
    Diagnostics::SetSink(Hosting::EventTraceSink::Create(Hosting::EventTraceSink::SystemWriter()));
    Tarvo::Jp2Trace::SetSink(
        [](const std::string& line) { Diagnostics::Write(TraceLevel::Information, line, "InstallShared", "Jp2Seams"); });
    ready.store(true);
}

} // namespace Tarvo::Shell
