#pragma once
// Fills a Jp2Metadata without decoding pixels: resolutions, XML, uuid payloads, the
// intellectual property box and the colour specification from the JP2 boxes; size,
// components, depths, levels and comments from the codestream's main header.
#include <cstdint>
#include <string>
#include <vector>

#include "Tarvo/Internal/Codestream/CodestreamSource.h"
#include "Tarvo/Jp2Metadata.h"

namespace Tarvo::Internal {

class Jp2MetadataReader {
  public:
    // Nesting of superboxes followed; deeper ones are ignored so that a small crafted file
    // cannot exhaust the stack.
    static constexpr int MaxBoxDepth = 32;
    // All box contents one read copies (XML, colour profiles, IPR, uuid payloads) together; as
    // the sample budget bounds pixels, this bounds what a crafted file makes a property handler
    // allocate. Checked before each box is read.
    static constexpr int64_t MaxMetadataBytes = 64 << 20;

    struct Boxes {
        Jp2Metadata Metadata;
        std::vector<std::string> XmlBoxes;
        std::vector<Jp2UuidBox> UuidBoxes;
        int64_t CodestreamOffset = -1;
        int64_t CodestreamLength = 0;
        int64_t BudgetLeft = MaxMetadataBytes;
    };

    // kind is the FormatDetection result: 2 JP2 file, anything else a raw codestream.
    // Raises DecoderFault for malformed boxes (the entry point reports "malformed JPEG 2000
    // metadata."); an unreadable codestream header only costs the header facts, with a warning.
    static Jp2Metadata Read(const CodestreamSource& source, int32_t kind);

    static void WalkBoxes(const CodestreamSource& source, int64_t start, int64_t end, Boxes& state, int depth = 0);
    static void ReadColr(const CodestreamSource& source, int64_t position, int64_t length, Jp2Metadata& metadata);
    static Jp2Resolution ReadResolution(const CodestreamSource& source, int64_t position);
    static Jp2UuidBox ReadUuid(const CodestreamSource& source, int64_t position, int64_t length);

    // UTF-8 with every ill-formed sequence replaced by U+FFFD, NUL characters trimmed at both ends.
    static std::string DecodeUtf8TrimNul(const std::vector<uint8_t>& bytes);

    // Takes a box's content length from the budget; throws the refusal when it does not fit.
    static void Spend(Boxes& state, int64_t length);
};

} // namespace Tarvo::Internal
