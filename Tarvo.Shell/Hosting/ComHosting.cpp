/*
 * Registers and unregisters the shell classes and turns C++ exceptions into HRESULTs for COM
 * callers. Install picks the registry root first, then RegisterServer or UnregisterServer walks
 * the class table, reading Root again for each class. The root flag and the lazily built table are
 * shared by the whole process: the flag is atomic, and the table is built under a lock.
 */
#include "Tarvo.Shell/Hosting/ComHosting.h"

#include <atomic>
#include <mutex>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/Hosting/ComRegistration.h"
#include "Ostrel.Peekora.Core/ProductInfo.h"
#include "Tarvo.Shell/ShellClasses.h"

namespace Tarvo::Shell {

using namespace Ostrel::Peekora::Core;
using namespace Ostrel::Peekora::Core::Hosting;

namespace {
std::atomic<bool> perUser{false};
std::mutex typesLock;
std::optional<std::vector<ComType>> types;
} // namespace

int32_t ComHosting::WrapErrors(const std::function<int32_t()>& body) noexcept
{
    try {
        return body();
    } catch (const RegistryAccessDenied& e) {
        Diagnostics::TraceError("Ex:" + Ostrel::Diagnostics::ExceptionText(e), "WrapErrors", "ComHosting");
        return HResultAccessDenied;
    } catch (const std::exception& e) {
        Diagnostics::TraceError("Ex:" + Ostrel::Diagnostics::ExceptionText(e), "WrapErrors", "ComHosting");
        // A non-negative HRESULT means success to a COM caller, so an exception that carries one,
        // such as 0, is answered with the general failure code instead.
        int32_t hr = Ostrel::Diagnostics::ExceptionHResult(e);
        return hr < 0 ? hr : Ostrel::Diagnostics::HResultFail;
    } catch (...) {
        Diagnostics::TraceError("Ex:unknown exception", "WrapErrors", "ComHosting");
        return Ostrel::Diagnostics::HResultFail;
    }
}

const std::vector<ComType>& ComHosting::ComTypes()
{
    Initialize();
    // The returned reference is used after the lock is gone. It stays valid because only
    // ResetForTests clears the table.
    std::lock_guard guard(typesLock);
    if (!types)
        types = ShellClasses::Build();
    return *types;
}

bool ComHosting::IsUserCommand(const std::optional<std::string>& commandLine)
{
    return commandLine && Ostrel::Diagnostics::Text::EqualsIgnoreAsciiCase(*commandLine, "user");
}

void ComHosting::SelectRoot(const std::optional<std::string>& commandLine)
{
    // Other text, or none, leaves the flag as it was, so an earlier "user" still holds for later
    // calls.
    if (IsUserCommand(commandLine))
        perUser.store(true);
}

RegistryRoot ComHosting::Root()
{
    return perUser.load() ? RegistryRoot::CurrentUser : RegistryRoot::LocalMachine;
}

void ComHosting::Register(Registry& registry, const std::vector<ComType>& list, const std::string& modulePath)
{
    for (const auto& type : list)
        ComRegistration::RegisterInProcessComObject(registry, Root(), type, modulePath, "Both");
}

void ComHosting::Unregister(Registry& registry, const std::vector<ComType>& list)
{
    for (const auto& type : list)
        ComRegistration::UnregisterComObject(registry, Root(), type);
}

void ComHosting::RegisterServer()
{
    Initialize();
    Register(Registry::System(), ComTypes(), ModulePath());
}

void ComHosting::UnregisterServer()
{
    Initialize();
    Unregister(Registry::System(), ComTypes());
}

void ComHosting::Install(bool install, const std::optional<std::string>& commandLine)
{
    Initialize();
    // Must come before the registration, which reads the flag through Root; otherwise a first
    // "user" install would go to LocalMachine.
    SelectRoot(commandLine);
    if (install)
        RegisterServer();
    else
        UnregisterServer();
}

const std::string& ComHosting::ModulePath()
{
    // If the lambda throws, the static stays uninitialised and the next call tries again; after a
    // success the path is fixed for the process.
    static const std::string path = [] {
        auto built = BuildPath();
        if (!built)
            throw InvalidOperationException("Cannot resolve the shell module path.");
        return *built;
    }();
    return path;
}

void ComHosting::ResetForTests()
{
    perUser.store(false);
    std::lock_guard guard(typesLock);
    types.reset();
}

} // namespace Tarvo::Shell
