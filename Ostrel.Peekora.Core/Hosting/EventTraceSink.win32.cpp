#include "Ostrel.Peekora.Core/Hosting/EventTraceSink.h"

#include <windows.h>

#include <evntprov.h>

#include "Ostrel.Diagnostics/TextUtilities.h"

namespace Ostrel::Peekora::Core::Hosting {
namespace {
// {964d4572-adb9-4f3a-8170-fcbecec27467}
constexpr GUID Provider = {0x964d4572, 0xadb9, 0x4f3a, {0x81, 0x70, 0xfc, 0xbe, 0xce, 0xc2, 0x74, 0x67}};

REGHANDLE ProviderHandle()
{
    // Registered once and kept for the life of the process; the system drops it at exit.
    static const REGHANDLE handle = [] {
        REGHANDLE h = 0;
        return ::EventRegister(&Provider, nullptr, nullptr, &h) == ERROR_SUCCESS ? h : REGHANDLE{0};
    }();
    return handle;
}
} // namespace

EventTraceSink::Writer EventTraceSink::SystemWriter()
{
    return [](const std::string& text) {
        REGHANDLE handle = ProviderHandle();
        if (handle == 0)
            return;
        std::wstring wide = Ostrel::Diagnostics::Text::Utf8ToWide(text);
        ::EventWriteString(handle, 0, 0, wide.c_str());
    };
}

} // namespace Ostrel::Peekora::Core::Hosting
