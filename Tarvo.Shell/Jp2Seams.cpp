#include "Tarvo.Shell/Jp2Seams.h"

#include <atomic>
#include <memory>
#include <thread>

#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/Hosting/EventTraceSink.h"
#include "Tarvo.Shell/Jp2ProductInfo.h"
#include "Tarvo.Shell/Jp2ShellOptions.h"
#include "Tarvo.Shell/ShellIntegration.h"
#include "Tarvo.Windows/Jp2DisplayTrace.h"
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
    // Released even when a step fails, so that no waiting thread hangs.
    struct Ready {
        std::atomic<bool>& Flag;
        ~Ready() { Flag.store(true); }
    } readyOnExit{ready};
    ProductInfo::SetCurrent(std::make_shared<Jp2ProductInfo>());
    History::SetOptions(std::make_shared<Jp2HistoryOptions>());
    PreviewOptions::SetInstance(std::make_shared<Jp2PreviewOptions>());
    Hosting::ShellIntegrationInstaller::SetCurrent(std::make_shared<ShellIntegration>());
    Diagnostics::SetIntegrationValues([] {
        auto installer = Hosting::ShellIntegrationInstaller::Current();
        return installer ? installer->DiagnosticsValues() : std::vector<Ostrel::Diagnostics::DiagnosticsValue>{};
    });
    auto eventWriter = Hosting::EventTraceSink::SystemWriter();
    Diagnostics::SetSink(Hosting::EventTraceSink::Create(eventWriter));
    // The display layer's colour and WIC messages go to the provider directly, not through the log.
    Tarvo::Windows::Jp2DisplayTrace::SetWriter(
        [eventWriter](TraceLevel, const std::string& text) { eventWriter(text); });
    Tarvo::Jp2Trace::SetSink([](const std::string& line) {
        Diagnostics::Write(TraceLevel::Information, line, "InstallShared", "Jp2Seams");
    });
}

} // namespace Tarvo::Shell
