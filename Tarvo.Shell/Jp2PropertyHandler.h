#pragma once
// Windows only. Property values of JPEG 2000 files for File Explorer, read once from the headers.
#include <memory>
#include <optional>
#include <string>

#include "Ostrel.Peekora.Core/Handlers/BasePropertyHandler.h"
#include "Tarvo/Jp2Metadata.h"
#include "Tarvo/Jp2Stream.h"

namespace Tarvo::Shell {

class Jp2PropertyHandler : public Ostrel::Peekora::Core::Handlers::BasePropertyHandler {
  public:
    // {A7F3C921-6D48-4E2B-9F5C-1B8E3D07A264}
    static constexpr GUID CLSID = {0xa7f3c921, 0x6d48, 0x4e2b, {0x9f, 0x5c, 0x1b, 0x8e, 0x3d, 0x07, 0xa2, 0x64}};

    Jp2PropertyHandler() = default;

  protected:
    void ResetItem() override;
    bool InitializeWithStream(IStream* stream) override;
    bool InitializeWithFile(const std::string& path) override;
    bool WriteProperties() override;

  private:
    bool Load(const std::shared_ptr<Jp2Stream>& stream);

    std::optional<Jp2Metadata> metadata_;
    std::optional<std::string> error_;
};

} // namespace Tarvo::Shell
