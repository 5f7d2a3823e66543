#pragma once
// Windows only. Conversion of 8-bit display values from an embedded ICC profile to sRGB
// through the Windows colour system (mscms), where Direct2D has no colour-management effect.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tarvo::Windows {

class IccTransform {
  public:
    // A transform from the profile to sRGB, or null with the reason in why (a malformed
    // profile, or no colour system).
    static std::unique_ptr<IccTransform> TryCreate(const std::vector<uint8_t>& profile, std::string& why);
    ~IccTransform();

    // Converts R, G, B of count straight RGBA pixels in place; alpha stays. Throws HResultError.
    void Apply(uint8_t* rgba, size_t count) const;

  private:
    IccTransform() = default;
    void* transform_ = nullptr;
};

} // namespace Tarvo::Windows
