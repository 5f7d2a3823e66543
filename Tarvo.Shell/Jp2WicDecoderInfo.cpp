/*
 * Fills in the decoder's description once and hands out one constant, shared instance.
 */
#include "Tarvo.Shell/Jp2WicDecoderInfo.h"

#include "Ostrel.Peekora.Core/Hosting/ComType.h"

namespace Tarvo::Shell {

Jp2WicDecoderInfo::Jp2WicDecoderInfo()
{
    ContainerFormat = Ostrel::Peekora::Core::Hosting::ClassIdOf("{7E65D296-C4A2-498C-8E57-D00BC430C449}");
    MimeTypes = {"image/jp2", "image/jpeg2000", "image/jpx", "image/jph"};
    Patterns = {{{0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A}, 0},
                {{0xFF, 0x4F, 0xFF, 0x51}, 0}};
}

const Jp2WicDecoderInfo& Jp2WicDecoderInfo::Instance()
{
    // Built on the first call, with C++ guarding against concurrent construction; the reference
    // stays valid until the process exits.
    static const Jp2WicDecoderInfo info;
    return info;
}

} // namespace Tarvo::Shell
