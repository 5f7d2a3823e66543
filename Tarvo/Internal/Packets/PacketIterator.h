#pragma once
// Lists the packets of one tile in codestream order: the five progression orders, one
// progression segment after another when POC entries are present, each packet at most once.
//
// The walk is lazy: packets are handed to a visitor one by one and the walk stops as soon as the
// visitor says so, so a reader that runs out of data never pays for the rest of the list.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Tarvo/Threading.h"
#include "Tarvo/Internal/Codestream/CodingParameters.h"
#include "Tarvo/Internal/Tile/TcdTile.h"

namespace Tarvo::Internal {

class PacketIterator {
  public:
    struct Packet {
        int32_t Compno = 0;
        int32_t Resno = 0;
        int32_t Precno = 0;
        int32_t Layno = 0;

        bool operator==(const Packet&) const = default;
        std::string ToString() const;
    };

    struct PacketHash {
        size_t operator()(const Packet& p) const noexcept;
    };

    // Packets emitted so far. Every progression segment covers layers from 0 (LayerStart is 0 in
    // POC entries), so per precinct the emitted layers normally form a prefix: one counter per
    // precinct holds it, and only packets out of that pattern or outside the structure go to a set.
    class SeenPackets {
      public:
        SeenPackets(const TcdTile& tile, int32_t layers);
        // True when the packet was not in the set yet (it is now).
        bool Add(int32_t compno, int32_t resno, int32_t precno, int32_t layno);

      private:
        std::vector<std::vector<std::vector<uint16_t>>> next_; // [component][level][precinct]
        std::unordered_set<Packet, PacketHash> overflow_;
        int32_t layers_;
    };

    using Visitor = std::function<bool(const Packet&)>;

    // layers is the tile's layer count.
    PacketIterator(const TcdTile& tile, const Image& image, const TileCodingParameters& tileParameters, int32_t layers,
                   CancellationToken token = {});

    // Hands every packet to visit in order; returns false when visit returned false (the walk
    // stopped there), true when the list was exhausted. Throws the operation-cancelled exception
    // when cancellation is requested (polled once per 4096 candidates). Each walk starts afresh.
    bool Walk(const Visitor& visit) const;

    // Number of packets a full walk yields (walks without storing them).
    int64_t Count() const;

    // The whole list; meant for small tiles (tests, diagnostics). Readers use Walk.
    static std::vector<Packet> Generate(const TcdTile& tile, const Image& image,
                                        const TileCodingParameters& tileParameters, int32_t layers,
                                        const CancellationToken& token = {});

    // Smallest precinct step of a component on the reference grid, 0 when there is none.
    static std::pair<uint64_t, uint64_t> StepFor(const TcdTile& tile, const Image& image,
                                                 const TileCodingParameters& tileParameters, int32_t component);
    // The step of the walk over all components: the greatest common divisor of their steps.
    static std::pair<uint64_t, uint64_t> GlobalStep(const TcdTile& tile, const Image& image,
                                                    const TileCodingParameters& tileParameters);

  private:
    struct LevelInfo {
        uint64_t Dx = 0, Dy = 0;       // component sub-sampling times 2^(levels below)
        uint64_t QualX = 0, QualY = 0; // grid steps at which this level's precincts start
        int64_t Trx0 = 0, Trx1 = 0, Try0 = 0, Try1 = 0;
        int32_t Ppx = 0, Ppy = 0;
        int32_t PrecinctsAcross = 0, PrecinctsDown = 0;
        bool FirstColumnStarts = false, FirstRowStarts = false;
    };
    struct ComponentInfo {
        std::vector<LevelInfo> Levels; // built levels
        uint64_t StepX = 0, StepY = 0;
    };
    class Walker;
    std::pair<uint64_t, uint64_t> GlobalSteps() const;

    const TcdTile& tile_;
    int32_t layers_;
    int32_t maxLevels_ = 0;
    CancellationToken token_;
    std::vector<ComponentInfo> components_;
    std::vector<ProgressionOrderChange> segments_;
    int32_t seenLayers_ = 0;
};

} // namespace Tarvo::Internal
