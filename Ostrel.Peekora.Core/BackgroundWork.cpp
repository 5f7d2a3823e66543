#include "Ostrel.Peekora.Core/BackgroundWork.h"

#include "Ostrel.Peekora.Core/OneShotTimer.h"
#include "Ostrel.Peekora.Core/PreviewRefreshSignal.h"
#include "Ostrel.Threading/ThreadPool.h"

namespace Ostrel::Peekora::Core {

void BackgroundWork::Shutdown()
{
    // In the order in which each may start work of the next: refreshes arm timers, timers
    // submit pool tasks, and tasks drained from the pool may arm timers once more.
    PreviewRefreshSignal::StopListening();
    ITimerScheduler::ShutdownSystem();
    Ostrel::Threading::ThreadPool::ShutdownShared();
    ITimerScheduler::ShutdownSystem();
}

bool BackgroundWork::IsRunning() noexcept
{
    return Ostrel::Threading::ThreadPool::SharedHasWork() || ITimerScheduler::SystemHasWork() ||
           PreviewRefreshSignal::IsRefreshing();
}

} // namespace Ostrel::Peekora::Core
