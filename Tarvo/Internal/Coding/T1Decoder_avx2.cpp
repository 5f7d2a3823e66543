// The tier-1 passes for AVX2 processors, with BMI2 and LZCNT (checked by T1PassesFor).
#include <algorithm>
#include <array>

#include "Tarvo/Internal/Codestream/CodingParameters.h"
#include "Tarvo/Internal/Coding/T1Passes.h"

#pragma GCC target("avx2,bmi2,lzcnt")

namespace Tarvo::Internal {

namespace {

#include "Tarvo/Internal/Coding/T1Passes.inl"

} // namespace

void KernelSets::T1PassesAvx2(const T1PassesJob& job)
{
    RunPasses(job);
}

} // namespace Tarvo::Internal
