/*
 * Looks up the calling thread's name through pthreads; a failed lookup or an empty name falls back
 * to the kernel thread id.
 */
#include "Tarvo.Windows/Jp2DisplayTrace.h"

#include <pthread.h>
#include <unistd.h>

#include <sys/syscall.h>

namespace Tarvo::Windows {

std::string Jp2DisplayTrace::CurrentThreadName()
{
    char name[64] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) == 0 && name[0] != 0)
        return name;
    return std::to_string(static_cast<long>(syscall(SYS_gettid)));
}

} // namespace Tarvo::Windows
