#pragma once
// The decoder runs on the process's shared pool and honours its cancellation tokens;
// these are their names inside the decoder.
#include "Ostrel.Threading/Cancellation.h"
#include "Ostrel.Threading/ThreadPool.h"

namespace Tarvo {
using Ostrel::Threading::CancellationSource;
using Ostrel::Threading::CancellationToken;
using Ostrel::Threading::OperationCanceledException;
using Ostrel::Threading::ThreadPool;
} // namespace Tarvo
