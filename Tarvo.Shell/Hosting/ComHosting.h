#pragma once
// The bodies of the shell DLL's exports: once-only set-up, the class table, the error mapping
// of every COM entry point, and per-user or per-machine registration of the classes.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Ostrel.Peekora.Core/Hosting/ComType.h"
#include "Ostrel.Peekora.Core/Hosting/Registry.h"

namespace Tarvo::Shell {

class ComHosting {
  public:
    // Process set-up, run by every export but DllCanUnloadNow: the shared seams, the module
    // path and the shell strings. Once per process.
    static void Initialize();
    // The four classes, built on first request.
    static const std::vector<Ostrel::Peekora::Core::Hosting::ComType>& ComTypes();
    // The body's HRESULT; a failure is logged as "Ex:" and its description and answered as its
    // HRESULT (E_ACCESSDENIED for refused access). Never throws.
    static int32_t WrapErrors(const std::function<int32_t()>& body) noexcept;

    // Under the root that the per-user flag selects. Throw on failure.
    static void RegisterServer();
    static void UnregisterServer();
    // DllInstall's body: "user" (any case, exactly) sets the per-user flag for the process.
    static void Install(bool install, const std::optional<std::string>& commandLine);

    static bool IsUserCommand(const std::optional<std::string>& commandLine);
    // Sets the per-user flag for "user"; it is never reset.
    static void SelectRoot(const std::optional<std::string>& commandLine);
    static Ostrel::Peekora::Core::Hosting::RegistryRoot Root();
    static void Register(Ostrel::Peekora::Core::Hosting::Registry& registry,
                         const std::vector<Ostrel::Peekora::Core::Hosting::ComType>& types,
                         const std::string& modulePath);
    static void Unregister(Ostrel::Peekora::Core::Hosting::Registry& registry,
                           const std::vector<Ostrel::Peekora::Core::Hosting::ComType>& types);
    // The full path of this DLL, resolved once; throws when it cannot be resolved.
    static const std::string& ModulePath();
    static std::optional<std::string> BuildPath();

    // Tests only.
    static void ResetForTests();
};

} // namespace Tarvo::Shell
