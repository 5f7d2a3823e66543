#pragma once
// Shared helpers of the core tests: a scratch folder and the test product identity.
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "Tarvo.Shell/Jp2ProductInfo.h"
#include "Support/TestFiles.h"

namespace CoreTests {

// Named after the library so a leftover folder tells whose test left it.
class ScratchFolder : public TestSupport::ScratchFolder {
  public:
    ScratchFolder() : TestSupport::ScratchFolder("ostrel-core-") {}
};

using TestSupport::ReadAll;
using TestSupport::WriteAll;

// The product's identity with its configuration folder in a scratch folder of this process.
class TestProductInfo : public Tarvo::Shell::Jp2ProductInfo {
  public:
    std::filesystem::path ResolveConfigurationDirectoryPath() const override
    {
        static const std::filesystem::path folder = [] {
            std::random_device rd;
            auto p = std::filesystem::temp_directory_path() / ("ostrel-core-config-" + std::to_string(rd()));
            std::filesystem::create_directories(p);
            return p;
        }();
        return folder;
    }
};

// Installs the test product once per process (when nothing else did) and answers the current one.
inline Ostrel::Peekora::Core::ProductInfo& EnsureTestProduct()
{
    if (Ostrel::Peekora::Core::ProductInfo::TryGetCurrent() == nullptr)
        Ostrel::Peekora::Core::ProductInfo::SetCurrent(std::make_shared<TestProductInfo>());
    return Ostrel::Peekora::Core::ProductInfo::Current();
}

} // namespace CoreTests
