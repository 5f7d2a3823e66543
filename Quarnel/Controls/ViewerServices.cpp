/*
 * Passes the viewer's work on to the process's shared thread pool.
 */
#include "Quarnel/Controls/ViewerServices.h"

#include "Ostrel.Threading/ThreadPool.h"

namespace Quarnel {
namespace {
class SharedPool : public IWorkPool {
  public:
    void Run(std::function<void()> work) override { Ostrel::Threading::ThreadPool::Shared().Submit(std::move(work)); }
};
} // namespace

std::shared_ptr<IWorkPool> IWorkPool::Shared()
{
    // Built on the first call, thread-safely, then shared.
    static auto pool = std::make_shared<SharedPool>();
    return pool;
}

} // namespace Quarnel
