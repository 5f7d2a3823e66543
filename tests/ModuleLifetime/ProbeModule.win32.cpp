// Uses the core and the decoder as the shell DLL does: a product identity (which creates the
// diagnostics log and its exit hook), decodes on the shared pool, system timers, pool tasks and
// the refresh listener.
#include <windows.h>

#include <memory>
#include <mutex>
#include <vector>

#include "Ostrel.Peekora.Core/BackgroundWork.h"
#include "Ostrel.Peekora.Core/OneShotTimer.h"
#include "Ostrel.Peekora.Core/PreviewRefreshSignal.h"
#include "Ostrel.Peekora.Core/ProductInfo.h"
#include "Ostrel.Threading/ThreadPool.h"
#include "Tarvo/Jp2ImageDecoder.h"

using namespace Ostrel::Peekora::Core;

namespace {

class ProbeProduct : public ProductInfo {
  public:
    std::string ApplicationName() const override { return "LifetimeProbe"; }
    std::string ExecutableName() const override { return "LifetimeProbe.exe"; }
    std::string DisplayName() const override { return "Lifetime Probe"; }
    std::string CompanyName() const override { return "Ostrel"; }
    std::string StoreAppUserModelId() const override { return {}; }
    std::vector<FileTypeInfo> FileTypes() const override { return {}; }
};

std::once_flag productSet;
std::mutex armedLock;
std::vector<std::shared_ptr<IOneShotTimer>> armed; // left for the shutdown to drop

} // namespace

// Decodes the file and starts background work; 0 when everything worked.
extern "C" __declspec(dllexport) int ProbeUse(const wchar_t* fixture) noexcept
{
    try {
        std::call_once(productSet, [] { ProductInfo::SetCurrent(std::make_shared<ProbeProduct>()); });
        PreviewRefreshSignal::Listen();

        auto decoder = Tarvo::Jp2ImageDecoder::Open(fixture);
        const Tarvo::Jp2Metadata& metadata = decoder->Metadata();
        const Tarvo::Jp2Samples samples = decoder->DecodeRegion(0, {0, 0, metadata.Width, metadata.Height});

        HANDLE fired = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (fired == nullptr)
            return 3;
        auto clock = ITimerScheduler::System();
        auto now = clock->CreateTimer([fired] { SetEvent(fired); });
        now->Start(0);
        auto later = clock->CreateTimer([] {});
        later->Start(3600 * 1000);
        {
            std::lock_guard guard(armedLock);
            armed.push_back(later);
        }
        Ostrel::Threading::ThreadPool::Shared().Submit([] {
            Ostrel::Threading::ThreadPool::Shared().ParallelFor(0, 64, [](int64_t) {});
        });
        const bool seen = WaitForSingleObject(fired, 30000) == WAIT_OBJECT_0;
        CloseHandle(fired);
        if (!seen)
            return 4;
        return samples.Width == metadata.Width && samples.Height == metadata.Height ? 0 : 2;
    } catch (...) {
        return 1;
    }
}

extern "C" __declspec(dllexport) int ProbeIsRunning() noexcept
{
    return BackgroundWork::IsRunning() ? 1 : 0;
}

// 0 when the shutdown ran and left no work behind.
extern "C" __declspec(dllexport) int ProbeShutdown() noexcept
{
    try {
        BackgroundWork::Shutdown();
        std::lock_guard guard(armedLock);
        armed.clear();
        return BackgroundWork::IsRunning() ? 2 : 0;
    } catch (...) {
        return 1;
    }
}
