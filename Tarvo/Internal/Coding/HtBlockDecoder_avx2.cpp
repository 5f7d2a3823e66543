// The HT cleanup pass for AVX2 processors, with BMI2 and LZCNT (checked by HtCleanupFor).
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "Tarvo/Internal/Coding/HtCleanup.h"
#include "Tarvo/Internal/Coding/HtVlcTables.h"
#include "Tarvo/Jp2DecodeException.h"

#pragma GCC target("bmi2,lzcnt")

namespace Tarvo::Internal {

namespace {

#include "Tarvo/Internal/Coding/HtCleanup.inl"

} // namespace

void KernelSets::HtCleanupAvx2(const HtCleanupJob& job)
{
    RunCleanup(job);
}

} // namespace Tarvo::Internal
