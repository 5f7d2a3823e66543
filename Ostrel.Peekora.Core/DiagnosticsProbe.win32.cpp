/*
 * Times how long COM takes to create the preview handler in a local server process and logs the
 * result as an event, with the error code if it failed. The clock stops before Log() is called, so
 * logging is not part of the measured time.
 */
#include <windows.h>

#include <objbase.h>

#include "Ostrel.Diagnostics/DiagnosticsLog.h"
#include "Ostrel.Peekora.Core/CommonEvents.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/ProductInfo.h"

namespace Ostrel::Peekora::Core {
namespace {
// The JPEG 2000 preview handler; created out of process so that COM starts the preview host.
const CLSID previewHandlerClass = {0x2f67eacb, 0x839c, 0x4804, {0xbc, 0x7c, 0x8f, 0x85, 0x02, 0xec, 0x40, 0x77}};
} // namespace

void Diagnostics::ProbePreviewHost() noexcept
{
    LARGE_INTEGER frequency{}, start{}, end{};
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&start);
    ProductInfo::TryGetCurrent();
    // Fails if the thread already has a different apartment type; COM is usable then, so the probe
    // carries on.
    HRESULT init = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IUnknown* object = nullptr;
    HRESULT hr = ::CoCreateInstance(previewHandlerClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                    reinterpret_cast<void**>(&object));
    if (SUCCEEDED(hr) && object == nullptr)
        hr = E_FAIL;
    ::QueryPerformanceCounter(&end);
    // Ticks to milliseconds: 25,000,000 ticks at 10,000,000 per second give 2500.
    int64_t elapsed = frequency.QuadPart > 0 ? (end.QuadPart - start.QuadPart) * 1000 / frequency.QuadPart : 0;
    try {
        if (auto* log = Log()) {
            if (SUCCEEDED(hr) && object != nullptr)
                log->Event(CommonEvents::PreviewHostProbed, {elapsed});
            else
                log->Event(CommonEvents::PreviewHostProbeFailed,
                           {Ostrel::Diagnostics::DiagnosticsLog::Hex(hr < 0 ? hr : static_cast<int32_t>(0x80004002)),
                            elapsed});
        }
    } catch (...) {
    }
    // The object must be released before COM is uninitialized. CoUninitialize has to balance
    // successful initializations alone, S_FALSE included.
    if (object != nullptr)
        object->Release();
    if (SUCCEEDED(init))
        ::CoUninitialize();
}

} // namespace Ostrel::Peekora::Core
