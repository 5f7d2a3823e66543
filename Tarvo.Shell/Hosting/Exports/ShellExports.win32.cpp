// The seven exports of Tarvo.Shell.dll. Each is a thin wrapper: no failure crosses the boundary.
#include <windows.h>

#include <objbase.h>

#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Peekora.Core/Hosting/ComRegistration.h"
#include "Ostrel.Peekora.Core/Hosting/ShellIntegrationInstaller.h"
#include "Tarvo.Shell/Hosting/ComHosting.h"

using Ostrel::Peekora::Core::Hosting::ComRegistration;
using Ostrel::Peekora::Core::Hosting::ShellIntegrationInstaller;
using Tarvo::Shell::ComHosting;

namespace {
void RunInstaller(const char* name, bool install) noexcept
{
    try {
        ComHosting::Initialize();
        auto installer = ShellIntegrationInstaller::Current();
        ShellIntegrationInstaller::Run(name, [&] {
            if (!installer)
                throw std::logic_error("no shell-integration installer is set");
            if (install)
                installer->Install();
            else
                installer->Uninstall();
        });
    } catch (...) {
        // Set-up itself failed; rundll32 has no one to tell.
    }
}
} // namespace

extern "C" {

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

// rundll32 entry points; the arguments rundll32 passes are not read.
void CALLBACK InstallShell(HWND, HINSTANCE, LPSTR, int)
{
    RunInstaller("InstallShell", true);
}

void CALLBACK UninstallShell(HWND, HINSTANCE, LPSTR, int)
{
    RunInstaller("UninstallShell", false);
}

} // extern "C"
