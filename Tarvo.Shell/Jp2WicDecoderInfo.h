#pragma once
// The JPEG 2000 WIC decoder's description: container format, MIME types and the two
// signatures (the JP2 signature box, and SOC followed by SIZ of a raw codestream).
#include "Ostrel.Peekora.Core/Wic/WicDecoderInfo.h"

namespace Tarvo::Shell {

class Jp2WicDecoderInfo : public Ostrel::Peekora::Core::Wic::WicDecoderInfo {
  public:
    Jp2WicDecoderInfo();
    std::string FormatName() const override { return "JPEG 2000"; }
    static const Jp2WicDecoderInfo& Instance();
};

} // namespace Tarvo::Shell
