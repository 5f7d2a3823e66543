/*
 * Names the calling thread for trace output: its description in UTF-8, or its numeric id when the
 * system lacks the call, the call fails or the description is empty.
 */
#include "Tarvo.Windows/Jp2DisplayTrace.h"

#include <windows.h>

#include "Ostrel.Diagnostics/TextUtilities.h"

namespace Tarvo::Windows {

std::string Jp2DisplayTrace::CurrentThreadName()
{
    // GetThreadDescription exists from Windows 10 1607 on; look it up so older systems load us.
    using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    static auto getDescription = reinterpret_cast<GetThreadDescriptionFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    if (getDescription) {
        PWSTR description = nullptr;
        if (SUCCEEDED(getDescription(GetCurrentThread(), &description)) && description) {
            std::string name = description[0] ? Ostrel::Diagnostics::Text::WideToUtf8(description) : std::string();
            // The system allocated this string, so it is released here, after the copy and before
            // either way out.
            LocalFree(description);
            if (!name.empty())
                return name;
        }
    }
    return std::to_string(GetCurrentThreadId());
}

} // namespace Tarvo::Windows
