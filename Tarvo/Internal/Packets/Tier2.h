#pragma once
// Reads the packets of one tile: packet headers (from the packet data or from packed PPM/PPT
// headers), then copies each body into the code-blocks, records where it lies (index mode) or
// skips it.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Tarvo/Threading.h"
#include "Tarvo/Internal/Common/BitReader.h"
#include "Tarvo/Internal/Codestream/CodingParameters.h"
#include "Tarvo/Internal/Packets/PacketIterator.h"
#include "Tarvo/Internal/Tile/TcdTile.h"

namespace Tarvo::Internal {

class Tier2 {
  public:
    using Packet = PacketIterator::Packet;
    using Bytes = std::span<const uint8_t>;

    // What tier-2 needs of the coding parameters, resolved once per tile.
    struct Context {
        int32_t CodingStyle = 0;              // bit 1 SOP, bit 2 EPH
        std::vector<int32_t> CodeBlockStyles; // per component
        std::vector<int32_t> Transforms;      // per component

        static Context From(const TileCodingParameters& tileParameters);
    };

    // Reads every packet of the tile from data[start, start + length). Returns true when every
    // packet was processed, false when the data (or the packed headers) ended first; then, when
    // progress is given, it receives the fraction of the packet list that was completed. In a
    // resolution-major order (ResolutionMajor) the packets above the decoded resolutions are not
    // read, so data may end before them.
    static bool DecodePackets(TcdTile& tile, const Image& image, const TileCodingParameters& tileParameters, Bytes data,
                              int64_t start, int64_t length, int32_t layersToDecode, bool precinctFilter,
                              std::optional<Bytes> packedHeaders, bool indexMode, const CancellationToken& token = {},
                              double* progress = nullptr);

    // RLCP or RPCL without progression changes: all packets of a resolution come before the next's.
    static bool ResolutionMajor(const TileCodingParameters& tileParameters);
    // The most resolutions any component of the tile decodes.
    static int32_t MaxDecodedResolutions(const TcdTile& tile);

    // Bytes the packet used (header and body), or -1 when it does not fit.
    static int64_t DecodePacket(TcdTile& tile, const Context& context, const Packet& packet, Bytes data,
                                int64_t position, int64_t available, bool skip, bool indexMode);
    // Bytes the header used in source (SOP, header bits, EPH).
    static int64_t ReadPacketHeader(TcdTile& tile, const Context& context, const Packet& packet, Bytes source,
                                    int64_t position, int64_t available, bool& present, bool& overrun);
    // Bytes of data the body used.
    static int64_t ReadPacketData(TcdTile& tile, const Packet& packet, Bytes data, int64_t position, int64_t available,
                                  bool& truncated, bool sopPossible, bool indexMode);
    // The body length, with the pass bookkeeping done as if it had been read; INT64_MAX when a
    // length is invalid.
    static int64_t SkipPacketData(TcdTile& tile, const Packet& packet);
    static bool PrecinctOfInterest(const TcdTile& tile, const Context& context, const Packet& packet);

    // The codeword-segment lengths of an HT block's new passes.
    static void ReadHtLengths(BitReader& reader, TcdCodeBlock& block, int32_t codeBlockStyle);
    static void AppendData(TcdCodeBlock& block, Bytes source, int64_t offset, int32_t count);
    static void InitSeg(TcdCodeBlock& block, int32_t segment, int32_t codeBlockStyle, bool first);
    static int32_t SkipEph(const Context& context, Bytes source, int64_t position, int64_t end);
    static int32_t GetCommaCode(BitReader& reader);
    static int32_t GetNumPasses(BitReader& reader);
};

} // namespace Tarvo::Internal
