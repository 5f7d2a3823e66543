#pragma once
// Windows only. The security descriptor of the installer's staging folder: owner
// Administrators; SYSTEM and Administrators full control, Users read and execute, for the folder
// and everything created in it; nothing inherited from %ProgramData%.
#include <windows.h>

#include <memory>

namespace Ostrel::Peekora::Core::Hosting {

struct LocalFreeDeleter {
    void operator()(void* p) const noexcept { ::LocalFree(p); }
};
using SecurityDescriptor = std::unique_ptr<void, LocalFreeDeleter>;

// Throws HResultError when the system cannot build it.
SecurityDescriptor ProtectedFolderSecurity();

} // namespace Ostrel::Peekora::Core::Hosting
