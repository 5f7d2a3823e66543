/*
 * Expands the progression orders of a tile into the sequence of its packets. The constructor turns
 * the coding parameters into grid steps per component and precinct figures per level, and makes
 * sure there is at least one progression segment. A Walker then runs the segments in turn, nesting
 * the loops over layer, resolution, component and position as the order asks. Candidates pass
 * through one SeenPackets per walk, so a packet covered by two segments reaches the visitor once.
 */
#include "Tarvo/Internal/Packets/PacketIterator.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "Tarvo/Internal/Common/CheckedMath.h"
#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Internal/Common/MathUtil.h"

namespace Tarvo::Internal {

std::string PacketIterator::Packet::ToString() const
{
    return "Packet { Compno = " + std::to_string(Compno) + ", Resno = " + std::to_string(Resno) +
           ", Precno = " + std::to_string(Precno) + ", Layno = " + std::to_string(Layno) + " }";
}

size_t PacketIterator::PacketHash::operator()(const Packet& p) const noexcept
{
    // The casts through uint32_t stop a negative number from sign-extending over the fields hashed
    // before it.
    uint64_t h = static_cast<uint32_t>(p.Compno);
    h = h * 0x9E3779B97F4A7C15ull + static_cast<uint32_t>(p.Resno);
    h = h * 0x9E3779B97F4A7C15ull + static_cast<uint32_t>(p.Precno);
    h = h * 0x9E3779B97F4A7C15ull + static_cast<uint32_t>(p.Layno);
    // Folds high bits into the low ones, since a hash table may pick its bucket from the low bits
    // alone.
    return static_cast<size_t>(h ^ (h >> 29));
}

PacketIterator::SeenPackets::SeenPackets(const TcdTile& tile, int32_t layers) : layers_(layers)
{
    // A counter holds the number of leading layers already emitted for its precinct, which is also
    // the next layer expected there; zero means none yet.
    next_.resize(tile.Components.size());
    for (size_t k = 0; k < tile.Components.size(); ++k) {
        const auto& levels = tile.Components[k].Resolutions;
        next_[k].resize(levels.size());
        for (size_t r = 0; r < levels.size(); ++r)
            next_[k][r].assign(static_cast<size_t>(levels[r].PrecinctCount()), 0);
    }
}

// Example for one precinct with three layers arriving as 0, 2, 1: layer 0 moves the counter to 1,
// layer 2 is ahead of it and goes to the set, layer 1 moves it to 2, and the loop then takes layer
// 2 out of the set and ends at 3.
bool PacketIterator::SeenPackets::Add(int32_t compno, int32_t resno, int32_t precno, int32_t layno)
{
    // The tests run left to right, so each index is known to be in range before the next one looks
    // inside that element.
    const bool inside =
        compno >= 0 && static_cast<size_t>(compno) < next_.size() && resno >= 0 &&
        static_cast<size_t>(resno) < next_[static_cast<size_t>(compno)].size() && precno >= 0 &&
        static_cast<size_t>(precno) < next_[static_cast<size_t>(compno)][static_cast<size_t>(resno)].size() &&
        layno >= 0 && layno < layers_;
    if (!inside)
        return overflow_.insert(Packet{compno, resno, precno, layno}).second;
    uint16_t& next = next_[static_cast<size_t>(compno)][static_cast<size_t>(resno)][static_cast<size_t>(precno)];
    // Below the counter means inside the prefix, so this packet was emitted before.
    if (layno < next)
        return false;
    if (layno > next)
        return overflow_.insert(Packet{compno, resno, precno, layno}).second;
    ++next;
    // Layers emitted out of order earlier join the prefix once the gap closes.
    while (!overflow_.empty() && next < layers_ && overflow_.erase(Packet{compno, resno, precno, next}) > 0)
        ++next;
    return true;
}

// The tile is kept by reference and must outlive the iterator. The image and the parameters are
// read only during construction. A negative layer count becomes 0.
PacketIterator::PacketIterator(const TcdTile& tile, const Image& image, const TileCodingParameters& tileParameters,
                               int32_t layers, CancellationToken token)
    : tile_(tile), layers_(std::max(layers, 0)), token_(std::move(token))
{
    // Components are matched by index across the three inputs, so the counts must agree before the
    // loop below uses k on all of them.
    FaultIf(tile.Components.size() != image.Components.size() ||
                tileParameters.ComponentCount() != static_cast<int32_t>(tile.Components.size()),
            FaultKind::Index, "component count mismatch");
    const std::vector<TileComponentCodingParameters> params = tileParameters.ResolveComponents();
    components_.resize(tile.Components.size());
    for (size_t k = 0; k < tile.Components.size(); ++k) {
        const TcdTileComponent& tc = tile.Components[k];
        const TileComponentCodingParameters& p = params[k];
        const uint64_t dx = static_cast<uint64_t>(image.Components[k].Dx);
        const uint64_t dy = static_cast<uint64_t>(image.Components[k].Dy);
        FaultIf(dx == 0 || dy == 0, FaultKind::Arithmetic, "component sub-sampling is zero");
        const int32_t R = tc.ResolutionCount;
        // With no more built levels than R, the shift s further down cannot become negative.
        FaultIf(R < 0 || R > MaxResolutions || tc.Resolutions.size() > static_cast<size_t>(R), FaultKind::Index,
                "resolution count out of range");
        ComponentInfo& info = components_[k];
        // Every level counts for the step, built or not; 64-bit products cannot wrap here.
        for (int32_t i = 0; i < R; ++i) {
            // Precinct exponent plus the halvings between level i and full size. With R = 3, i = 0
            // and an exponent of 7 this is 9, so a sub-sampling of 2 gives a step of 2 << 9 =
            // 1024.
            const int32_t ex = p.PrecinctWidthExp[static_cast<size_t>(i)] + R - 1 - i;
            const int32_t ey = p.PrecinctHeightExp[static_cast<size_t>(i)] + R - 1 - i;
            if (ex >= 0 && ex < 56) {
                const uint64_t sx = dx << ex;
                // Zero stands for no step found yet, so the first usable value has to replace it
                // before comparing makes sense.
                if (info.StepX == 0 || sx < info.StepX)
                    info.StepX = sx;
            }
            if (ey >= 0 && ey < 56) {
                const uint64_t sy = dy << ey;
                if (info.StepY == 0 || sy < info.StepY)
                    info.StepY = sy;
            }
        }
        for (size_t r = 0; r < tc.Resolutions.size(); ++r) {
            const int32_t s = R - 1 - static_cast<int32_t>(r);
            LevelInfo li;
            li.Ppx = p.PrecinctWidthExp[r];
            li.Ppy = p.PrecinctHeightExp[r];
            FaultIf(li.Ppx < 0 || li.Ppx > 15 || li.Ppy < 0 || li.Ppy > 15, FaultKind::InvalidArgument,
                    "invalid precinct size");
            li.Dx = dx << s;
            li.Dy = dy << s;
            // Tile edges in the level's own samples, rounded up: X0 = 5 with Dx = 4 gives 2.
            li.Trx0 = MathUtil::CeilDiv(tile.X0, static_cast<int64_t>(li.Dx));
            li.Trx1 = MathUtil::CeilDiv(tile.X1, static_cast<int64_t>(li.Dx));
            li.Try0 = MathUtil::CeilDiv(tile.Y0, static_cast<int64_t>(li.Dy));
            li.Try1 = MathUtil::CeilDiv(tile.Y1, static_cast<int64_t>(li.Dy));
            // Precincts start every 2^Ppx samples of the level, and each sample spans Dx grid
            // units: dx = 1, s = 1 and Ppx = 7 give 256.
            li.QualX = dx << (s + li.Ppx);
            li.QualY = dy << (s + li.Ppy);
            // (trx0 * 2^s) mod 2^(s + PPx) != 0, without the product.
            li.FirstColumnStarts = (li.Trx0 & ((int64_t{1} << li.Ppx) - 1)) != 0;
            li.FirstRowStarts = (li.Try0 & ((int64_t{1} << li.Ppy) - 1)) != 0;
            li.PrecinctsAcross = tc.Resolutions[r].PrecinctsAcross;
            li.PrecinctsDown = tc.Resolutions[r].PrecinctsDown;
            info.Levels.push_back(li);
        }
        // The largest level count bounds the resolution loops; components with fewer levels are
        // passed over inside them.
        maxLevels_ = std::max(maxLevels_, static_cast<int32_t>(tc.Resolutions.size()));
    }

    segments_ = tileParameters.ProgressionChanges();
    seenLayers_ = layers_;
    // A segment's layer end can lie above the tile's layer count, and the prefix counters have to
    // reach the highest one.
    for (const ProgressionOrderChange& poc : segments_)
        seenLayers_ = std::max(seenLayers_, poc.LayerEnd);
    // One segment spanning the whole tile stands in when there are no progression changes, so the
    // walker needs no separate path.
    if (segments_.empty()) {
        ProgressionOrderChange whole;
        whole.Order = tileParameters.ProgressionOrder;
        whole.CompStart = 0;
        whole.CompEnd = static_cast<int32_t>(tile.Components.size());
        whole.ResStart = 0;
        whole.ResEnd = maxLevels_;
        whole.LayerStart = 0;
        whole.LayerEnd = layers_;
        segments_.push_back(whole);
    }
    // SeenPackets stores prefix lengths in uint16_t, whose largest value is 65535.
    FaultIf(seenLayers_ > 65535, FaultKind::InvalidArgument, "too many layers");
}

std::pair<uint64_t, uint64_t> PacketIterator::StepFor(const TcdTile& tile, const Image& image,
                                                      const TileCodingParameters& tileParameters, int32_t component)
{
    // Steps do not depend on layers, so a temporary iterator with 0 layers is enough.
    PacketIterator it(tile, image, tileParameters, 0);
    FaultIf(component < 0 || static_cast<size_t>(component) >= it.components_.size(), FaultKind::Index,
            "component out of range");
    const ComponentInfo& c = it.components_[static_cast<size_t>(component)];
    return {c.StepX, c.StepY};
}

std::pair<uint64_t, uint64_t> PacketIterator::GlobalStep(const TcdTile& tile, const Image& image,
                                                         const TileCodingParameters& tileParameters)
{
    return PacketIterator(tile, image, tileParameters, 0).GlobalSteps();
}

// Holds the state of one walk: seen packets, the clamped segment and the candidate count. Keeping
// it outside the iterator lets Walk be const. In the bool methods that walk or emit, false means
// the visitor asked to stop, and every enclosing loop must pass it on at once. The iterator and
// the visitor are held by reference, so a walker must not outlive them.
class PacketIterator::Walker {
  public:
    Walker(const PacketIterator& it, const Visitor& visit) : it_(it), visit_(visit), seen_(it.tile_, it.seenLayers_) {}

    bool Run()
    {
        for (const ProgressionOrderChange& s : it_.segments_) {
            // Clamping works on a copy. A range that ends up inverted makes its loops run zero
            // times, which is not an error.
            segment_ = s;
            segment_.CompStart = std::max(segment_.CompStart, 0);
            segment_.CompEnd = std::min<int32_t>(segment_.CompEnd, static_cast<int32_t>(it_.components_.size()));
            segment_.ResStart = std::max(segment_.ResStart, 0);
            segment_.ResEnd = std::min(segment_.ResEnd, it_.maxLevels_);
            segment_.LayerStart = std::max(segment_.LayerStart, 0);
            candidates_ = 0;
            if (!RunSegment())
                return false;
        }
        return true;
    }

  private:
    int32_t Levels(int32_t k) const
    {
        return static_cast<int32_t>(it_.components_[static_cast<size_t>(k)].Levels.size());
    }

    void CountCandidate()
    {
        // True when the low 12 bits are zero, at 4096, 8192 and so on. Tested positions are
        // counted rather than emitted packets, so a stretch that yields nothing can still be
        // cancelled.
        if ((++candidates_ & 4095) == 0)
            it_.token_.ThrowIfCancellationRequested();
    }

    bool Add(int32_t k, int32_t r, int32_t p, int32_t l)
    {
        // A repeated packet is dropped, but the answer is true because the walk has to go on.
        if (!seen_.Add(k, r, p, l))
            return true;
        return visit_(Packet{k, r, p, l});
    }

    // Used by the position orders, where the layer is the innermost loop.
    bool Emit(int32_t k, int32_t r, int32_t p)
    {
        for (int32_t l = segment_.LayerStart; l < segment_.LayerEnd; ++l)
            if (!Add(k, r, p, l))
                return false;
        return true;
    }

    // Precinct of component k, level r that starts at (x, y) on the reference grid, or -1.
    int32_t Prc(int32_t k, int32_t r, uint64_t x, uint64_t y)
    {
        CountCandidate();
        const LevelInfo& li = it_.components_[static_cast<size_t>(k)].Levels[static_cast<size_t>(r)];
        // A row also starts a precinct when it is the tile's first one and the tile cuts into a
        // precinct there; columns work alike. With Dx = 1, Ppx = 7 and X0 = 100, columns start at
        // 100, then 128, then 256.
        const bool yStarts = y % li.QualY == 0 || (y == static_cast<uint64_t>(it_.tile_.Y0) && li.FirstRowStarts);
        const bool xStarts = x % li.QualX == 0 || (x == static_cast<uint64_t>(it_.tile_.X0) && li.FirstColumnStarts);
        if (!yStarts || !xStarts)
            return -1;
        // An empty level can pass the grid test above and still has no precinct to return.
        if (li.PrecinctsAcross == 0 || li.PrecinctsDown == 0 || li.Trx0 == li.Trx1 || li.Try0 == li.Try1)
            return -1;
        const int64_t cx = MathUtil::CeilDiv(static_cast<int64_t>(x), static_cast<int64_t>(li.Dx));
        const int64_t cy = MathUtil::CeilDiv(static_cast<int64_t>(y), static_cast<int64_t>(li.Dy));
        // Counted from the precinct that holds the tile's first sample. Continuing the example, x
        // = 128 gives (128 >> 7) - (100 >> 7) = 1; with 3 precincts across and py = 2 the number
        // is 1 + 3 * 2 = 7.
        const int64_t px = (cx >> li.Ppx) - (li.Trx0 >> li.Ppx);
        const int64_t py = (cy >> li.Ppy) - (li.Try0 >> li.Ppy);
        return Checked::ToInt32(px + int64_t{li.PrecinctsAcross} * py);
    }

    // The position walk: the tile's first row and column, then the multiples of the step.
    // 64-bit positions: an edge near 2^32 must not wrap.
    template <typename Body> bool Positions(uint64_t stepX, uint64_t stepY, Body body)
    {
        const uint64_t x0 = static_cast<uint64_t>(it_.tile_.X0), x1 = static_cast<uint64_t>(it_.tile_.X1);
        const uint64_t y0 = static_cast<uint64_t>(it_.tile_.Y0), y1 = static_cast<uint64_t>(it_.tile_.Y1);
        // The increment leads to the next multiple of the step: from 100 with step 64 the walk
        // visits 100, 128, 192. A zero step would divide by zero, so callers rule it out first.
        for (uint64_t y = y0; y < y1; y += stepY - y % stepY)
            for (uint64_t x = x0; x < x1; x += stepX - x % stepX)
                if (!body(x, y))
                    return false;
        return true;
    }

    // The two layer-led orders go through precincts by number; the other three go through grid
    // positions and ask which precinct starts there.
    bool RunSegment()
    {
        const ProgressionOrderChange& s = segment_;
        switch (s.Order) {
        case 0: // LRCP
            for (int32_t l = s.LayerStart; l < s.LayerEnd; ++l)
                for (int32_t r = s.ResStart; r < s.ResEnd; ++r)
                    for (int32_t k = s.CompStart; k < s.CompEnd; ++k)
                        if (!LayerPrecincts(k, r, l))
                            return false;
            return true;
        case 1: // RLCP
            for (int32_t r = s.ResStart; r < s.ResEnd; ++r)
                for (int32_t l = s.LayerStart; l < s.LayerEnd; ++l)
                    for (int32_t k = s.CompStart; k < s.CompEnd; ++k)
                        if (!LayerPrecincts(k, r, l))
                            return false;
            return true;
        case 2: { // RPCL
            const auto [sx, sy] = it_.GlobalSteps();
            // No component has a usable step, so there is nothing to visit.
            if (sx == 0 || sy == 0)
                return true;
            for (int32_t r = s.ResStart; r < s.ResEnd; ++r) {
                const bool go = Positions(sx, sy, [&](uint64_t x, uint64_t y) {
                    // The shared step is fine enough for all components and levels, so many
                    // positions start no precinct for this one and At lets them pass.
                    for (int32_t k = s.CompStart; k < s.CompEnd; ++k)
                        if (r < Levels(k) && !At(k, r, x, y))
                            return false;
                    return true;
                });
                if (!go)
                    return false;
            }
            return true;
        }
        case 4: // CPRL
            for (int32_t k = s.CompStart; k < s.CompEnd; ++k) {
                const ComponentInfo& c = it_.components_[static_cast<size_t>(k)];
                // Only this component lacks a step; the ones after it still have to be walked.
                if (c.StepX == 0 || c.StepY == 0)
                    continue;
                // Components are walked one at a time here, so each can use its own step and its
                // own level count.
                const int32_t rEnd = std::min(s.ResEnd, Levels(k));
                const bool go = Positions(c.StepX, c.StepY, [&](uint64_t x, uint64_t y) {
                    for (int32_t r = s.ResStart; r < rEnd; ++r)
                        if (!At(k, r, x, y))
                            return false;
                    return true;
                });
                if (!go)
                    return false;
            }
            return true;
        default: { // PCRL, and any other value
            const auto [sx, sy] = it_.GlobalSteps();
            if (sx == 0 || sy == 0)
                return true;
            return Positions(sx, sy, [&](uint64_t x, uint64_t y) {
                // At one position the packets come out component by component, and within a
                // component from low to high resolution.
                for (int32_t k = s.CompStart; k < s.CompEnd; ++k) {
                    const int32_t rEnd = std::min(s.ResEnd, Levels(k));
                    for (int32_t r = s.ResStart; r < rEnd; ++r)
                        if (!At(k, r, x, y))
                            return false;
                }
                return true;
            });
        }
        }
    }

    bool LayerPrecincts(int32_t k, int32_t r, int32_t l)
    {
        // Components may have different numbers of levels, so a missing level is passed over and
        // does not stop the walk.
        if (r >= Levels(k))
            return true;
        const LevelInfo& li = it_.components_[static_cast<size_t>(k)].Levels[static_cast<size_t>(r)];
        // The product is formed in 64 bits because two 32-bit counts could overflow.
        const int64_t count = int64_t{li.PrecinctsAcross} * li.PrecinctsDown;
        for (int64_t p = 0; p < count; ++p) {
            CountCandidate();
            if (!Add(k, r, static_cast<int32_t>(p), l))
                return false;
        }
        return true;
    }

    bool At(int32_t k, int32_t r, uint64_t x, uint64_t y)
    {
        const int32_t p = Prc(k, r, x, y);
        // A negative number means no precinct starts here, which counts as success.
        return p < 0 || Emit(k, r, p);
    }

    const PacketIterator& it_;
    const Visitor& visit_;
    SeenPackets seen_;
    ProgressionOrderChange segment_;
    int64_t candidates_ = 0;
};

std::pair<uint64_t, uint64_t> PacketIterator::GlobalSteps() const
{
    // The common divisor of the components' steps, not the smallest one: with sub-sampling such
    // as 3 next to 1 or 2 the smallest step misses precinct rows of the other components.
    uint64_t sx = 0, sy = 0;
    // Starting from 0 works because gcd(0, s) is s. For steps 768 and 512 the result is 256;
    // walking in steps of 512 would miss position 768.
    for (const ComponentInfo& c : components_) {
        if (c.StepX != 0)
            sx = std::gcd(sx, c.StepX);
        if (c.StepY != 0)
            sy = std::gcd(sy, c.StepY);
    }
    return {sx, sy};
}

bool PacketIterator::Walk(const Visitor& visit) const
{
    Walker walker(*this, visit);
    return walker.Run();
}

int64_t PacketIterator::Count() const
{
    // Costs as much as a full walk, and can be cancelled like one.
    int64_t n = 0;
    Walk([&](const Packet&) {
        ++n;
        return true;
    });
    return n;
}

std::vector<PacketIterator::Packet> PacketIterator::Generate(const TcdTile& tile, const Image& image,
                                                             const TileCodingParameters& tileParameters, int32_t layers,
                                                             const CancellationToken& token)
{
    std::vector<Packet> list;
    PacketIterator(tile, image, tileParameters, layers, token).Walk([&](const Packet& p) {
        list.push_back(p);
        return true;
    });
    return list;
}

} // namespace Tarvo::Internal
