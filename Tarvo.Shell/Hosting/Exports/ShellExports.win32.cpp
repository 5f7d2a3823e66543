// The seven exports of Tarvo.Shell.dll. Each is a thin wrapper: no failure crosses the boundary.
#include <windows.h>

#include <objbase.h>

#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Diagnostics/ThreadNumber.h"
#include "Ostrel.Peekora.Core/Hosting/ComRegistration.h"
#include "Ostrel.Peekora.Core/Hosting/ShellIntegrationInstaller.h"
#include "Tarvo.Shell/Hosting/ComHosting.h"

using Ostrel::Peekora::Core::Hosting::ComRegistration;
using Ostrel::Peekora::Core::Hosting::ShellIntegrationInstaller;
using Tarvo::Shell::ComHosting;

namespace {
// Ends the rundll32 process: 0 when the installer ran through, 1 otherwise, so that the app that
// started it elevated can tell a refused or failed install from a finished one.
[[noreturn]] void RunInstaller(const char* name, bool install, const char* commandLine) noexcept
{
    bool done = false;
    try {
        ComHosting::Initialize();
        auto installer = ShellIntegrationInstaller::Current();
        done = ShellIntegrationInstaller::Run(name, [&] {
            if (!installer)
                throw std::logic_error("no shell-integration installer is set");
            if (install)
                installer->Install(ShellIntegrationInstaller::ExpectedSha256(commandLine ? commandLine : ""));
            else
                installer->Uninstall();
        });
    } catch (...) {
        // Set-up itself failed; rundll32 has no one to tell but its exit code.
    }
    ::ExitProcess(done ? 0 : 1);
}
} // namespace

extern "C" {

// Under the loader lock: nothing is joined or waited for here. Only the thread-number slot is
// freed when the DLL is unloaded (not at process exit), so that no thread's exit later calls
// into the unmapped module.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr)
        Ostrel::Diagnostics::ReleaseThreadNumbers();
    return TRUE;
}

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    return ComHosting::WrapErrors([&]() -> int32_t {
        ComHosting::Initialize();
        const CLSID clsid = rclsid;
        const IID iid = riid;
        IUnknown* factory = ComRegistration::GetClassObject(ComHosting::ComTypes(), clsid, iid);
        if (factory == nullptr)
            return E_NOINTERFACE;
        HRESULT hr = factory->QueryInterface(iid, ppv);
        factory->Release();
        if (FAILED(hr) || *ppv == nullptr) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    });
}

HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    try {
        return ComRegistration::CanUnloadNow();
    } catch (...) {
        return S_FALSE;
    }
}

HRESULT STDAPICALLTYPE DllRegisterServer()
{
    return ComHosting::WrapErrors([] {
        ComHosting::RegisterServer();
        return S_OK;
    });
}

HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    return ComHosting::WrapErrors([] {
        ComHosting::UnregisterServer();
        return S_OK;
    });
}

HRESULT STDAPICALLTYPE DllInstall(BOOL install, PCWSTR commandLine)
{
    return ComHosting::WrapErrors([&] {
        std::optional<std::string> text;
        if (commandLine != nullptr)
            text = Ostrel::Diagnostics::Text::WideToUtf8(commandLine);
        ComHosting::Install(install != FALSE, text);
        return S_OK;
    });
}

// rundll32 entry points. Install reads "sha256=<hex>" from its command line, the hash that the
// staged copy must have; uninstall stages nothing and reads none of its arguments.
void CALLBACK InstallShell(HWND, HINSTANCE, LPSTR commandLine, int)
{
    RunInstaller("InstallShell", true, commandLine);
}

void CALLBACK UninstallShell(HWND, HINSTANCE, LPSTR, int)
{
    RunInstaller("UninstallShell", false, nullptr);
}

} // extern "C"
