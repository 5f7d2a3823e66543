#include "Tarvo.Shell/Hosting/ComHosting.h"

#include <atomic>

#include "Ostrel.Peekora.Core/Resources/ShellStrings.h"
#include "Tarvo.Shell/Jp2Seams.h"
#include "Tarvo.Shell/Res.h"

namespace Tarvo::Shell {

// The native build has no module of its own: the seams and strings only.
void ComHosting::Initialize()
{
    static std::atomic<bool> done{false};
    if (done.exchange(true))
        return;
    Jp2Seams::InstallShared();
    Ostrel::Peekora::Core::Resources::ShellStrings::Install(Res::ResourceManager());
}

std::optional<std::string> ComHosting::BuildPath()
{
    return std::nullopt;
}

} // namespace Tarvo::Shell
