#pragma once
// Windows only. The WIC bitmap decoder for JPEG 2000: one premultiplied BGRA frame rendered by
// the display layer, with the ICC profile as its colour context and the file's metadata.
#include "Ostrel.Peekora.Core/Wic/WicComObjects.h"
#include "Tarvo/Jp2Metadata.h"

namespace Tarvo::Shell {

class Jp2WicDecoder final : public Ostrel::Peekora::Core::Wic::BaseWicDecoder {
  public:
    // {BB2ED6E8-7B0A-445F-9349-084DF0773AF7}
    static constexpr GUID CLSID = {0xbb2ed6e8, 0x7b0a, 0x445f, {0x93, 0x49, 0x08, 0x4d, 0xf0, 0x77, 0x3a, 0xf7}};

    static std::vector<Ostrel::Peekora::Core::Wic::WicFact> Facts(const Jp2Metadata& metadata);

  protected:
    const Ostrel::Peekora::Core::Wic::WicDecoderInfo& Info() const override;
    Microsoft::WRL::ComPtr<Ostrel::Peekora::Core::Wic::WicFrame> Decode(IStream* stream) override;
    HRESULT ErrorCode(const std::exception& failure) const override;
};

} // namespace Tarvo::Shell
