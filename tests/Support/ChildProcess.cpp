/*
 * Runs a child through ChildProcess with a 120-second limit and folds every negative result into
 * -1.
 */
#include "ChildProcess.h"

namespace TestSupport {

int SpawnSelf(const std::string& gtestFilter, const std::string& envName, const std::string& envValue)
{
    ChildProcess child;
    if (!child.Start(gtestFilter, envName, envValue))
        return -1;
    int code = child.Wait(120000);
    return code < 0 ? -1 : code;
}

} // namespace TestSupport
