/*
 * Implements the refresh event on a named Windows event, which other processes can open by the
 * same name. Each handle also owns an unnamed event for Interrupt, and Wait watches both. Failed
 * calls become HResultError exceptions carrying the Windows error code.
 */
#include "Ostrel.Peekora.Core/PreviewRefreshSignal.h"

#include <windows.h>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Diagnostics/TextUtilities.h"

namespace Ostrel::Peekora::Core {
namespace {

[[noreturn]] void ThrowLastError(const char* operation)
{
    // Read first, as any later API call may overwrite the last error.
    DWORD code = ::GetLastError();
    throw Ostrel::Diagnostics::HResultError(static_cast<int32_t>(HRESULT_FROM_WIN32(code)),
                                            std::string(operation) + " failed with error " + std::to_string(code));
}

class NamedEvent : public IRefreshEvent {
  public:
    explicit NamedEvent(const std::string& name)
    {
        std::wstring wide = Ostrel::Diagnostics::Text::Utf8ToWide(name);
        // Creates the event or opens the existing one; in the second case Windows ignores the
        // manual-reset and initial-state arguments, so a pulse in progress stays set.
        handle_ = ::CreateEventW(nullptr, TRUE, FALSE, wide.c_str());
        if (handle_ == nullptr)
            ThrowLastError("CreateEventW");
        // Manual reset and not reset anywhere in the class, so one Interrupt ends later waits as
        // well. Without a name, it affects this handle alone.
        interrupt_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (interrupt_ == nullptr) {
            // The destructor does not run when the constructor throws, so the first handle is
            // closed here. The error code is put back because CloseHandle may change it.
            DWORD code = ::GetLastError();
            ::CloseHandle(handle_);
            ::SetLastError(code);
            ThrowLastError("CreateEventW");
        }
    }
    ~NamedEvent() override
    {
        ::CloseHandle(handle_);
        ::CloseHandle(interrupt_);
    }
    void Set() override
    {
        if (!::SetEvent(handle_))
            ThrowLastError("SetEvent");
    }
    void Reset() override
    {
        if (!::ResetEvent(handle_))
            ThrowLastError("ResetEvent");
    }
    bool Wait() override
    {
        // When both are signalled, the lowest index is reported, so the interrupt has to come
        // first to win over a pulse.
        HANDLE handles[] = {interrupt_, handle_};
        DWORD result = ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        if (result == WAIT_OBJECT_0)
            return false;
        if (result == WAIT_OBJECT_0 + 1)
            return true;
        ThrowLastError("WaitForMultipleObjects");
    }
    void Interrupt() override
    {
        if (!::SetEvent(interrupt_))
            ThrowLastError("SetEvent");
    }
    bool IsSet() override
    {
        if (::WaitForSingleObject(interrupt_, 0) == WAIT_OBJECT_0)
            return false;
        // A zero timeout only tests the state, and a manual-reset event is not cleared by a wait.
        DWORD result = ::WaitForSingleObject(handle_, 0);
        if (result == WAIT_OBJECT_0)
            return true;
        if (result == WAIT_TIMEOUT)
            return false;
        ThrowLastError("WaitForSingleObject");
    }

  private:
    HANDLE handle_ = nullptr;
    HANDLE interrupt_ = nullptr;
};

} // namespace

std::unique_ptr<IRefreshEvent> PreviewRefreshSignal::OpenRefreshEvent(const std::string& name)
{
    return std::make_unique<NamedEvent>(name);
}

void PreviewRefreshSignal::NameListenerThread() noexcept
{
    using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    // Looked up at run time because older Windows lacks SetThreadDescription and a static import
    // would keep the module from loading there. Without it the thread stays unnamed.
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    auto fn = kernel ? reinterpret_cast<SetThreadDescriptionFn>(
                           reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription")))
                     : nullptr;
    if (fn != nullptr)
        fn(::GetCurrentThread(), L"PreviewRefreshSignal");
}

} // namespace Ostrel::Peekora::Core
