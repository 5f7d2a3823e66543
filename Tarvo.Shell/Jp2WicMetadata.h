#pragma once
// What the JPEG 2000 WIC decoder's frame offers as metadata: the XMP packet, the Exif UUID
// boxes, the ICC profile and the flat facts of the file.
#include <vector>

#include "Ostrel.Peekora.Core/Wic/WicMetadata.h"
#include "Tarvo/Jp2Metadata.h"

namespace Tarvo::Shell {

class Jp2WicMetadata {
  public:
    static Ostrel::Peekora::Core::Wic::WicMetadata Create(const Jp2Metadata& metadata);
    // "/jp2/Width" ... "/jp2/Rating", each only when it has a value.
    static std::vector<Ostrel::Peekora::Core::Wic::WicFact> Facts(const Jp2Metadata& metadata);
};

} // namespace Tarvo::Shell
