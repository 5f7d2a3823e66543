#pragma once
// The JPEG 2000 product's identity: names, firm, store identity and handled file types; the
// base derives everything else from these.
#include "Ostrel.Peekora.Core/ProductInfo.h"

namespace Tarvo::Shell {

class Jp2ProductInfo : public Ostrel::Peekora::Core::ProductInfo {
  public:
    std::string ApplicationName() const override { return "Quarnel"; }
    std::string ExecutableName() const override { return "Quarnel.exe"; }
    std::string DisplayName() const override { return "Quarnel Preview"; }
    std::string CompanyName() const override { return "Ostrel Kemdale"; }
    std::string StoreAppUserModelId() const override;
    std::vector<Ostrel::Peekora::Core::FileTypeInfo> FileTypes() const override;
    std::vector<Ostrel::Peekora::Core::SisterProduct> SisterProducts() const override;
    std::string Version() const override;
};

} // namespace Tarvo::Shell
