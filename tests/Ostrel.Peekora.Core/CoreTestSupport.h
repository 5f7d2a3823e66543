#pragma once
// Shared helpers of the core tests: a scratch folder and the test product identity.
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "Ostrel.Peekora.Core/Jp2ProductInfo.h"

namespace CoreTests {

class ScratchFolder {
  public:
    ScratchFolder()
    {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("ostrel-core-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteAll(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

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
