// Linked into every decoder test executable: a run that TARVO_KERNELS asks to take a set this
// processor lacks would only repeat the run on the best set, so its tests skip instead.
#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

#include "Tarvo/Internal/Transform/SampleKernels.h"

namespace {

class KernelSetCheck : public testing::Environment {
  public:
    void SetUp() override
    {
        const char* wanted = std::getenv("TARVO_KERNELS");
        const char* active = Tarvo::Internal::SampleKernels::Active().Name;
        if (wanted != nullptr && std::string_view(wanted) != active)
            GTEST_SKIP() << "TARVO_KERNELS=" << wanted << ": this processor lacks it (" << active << " in use)";
    }
};

const testing::Environment* const check = testing::AddGlobalTestEnvironment(new KernelSetCheck);

} // namespace
