#pragma once
// The decoder's parameter model, filled from the SIZ, COD, COC, QCD, QCC, RGN and POC segments.
//
// Tiles share the main header's parameters: a tile's TileCodingParameters holds a pointer to the
// default record and stores only what its own tile-part headers wrote. Readers never see the
// difference: Component(c) and ProgressionChanges() give the effective values of the tile.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace Tarvo::Internal {

inline constexpr int MaxResolutions = 33;
inline constexpr int MaxStepSizes = 97; // LL, then HL/LH/HH of 32 levels

struct StepSize {
    int32_t Exponent = 0;
    int32_t Mantissa = 0; // 11 bits

    bool operator==(const StepSize&) const = default;
};

// One POC entry. Ends are exclusive.
struct ProgressionOrderChange {
    int32_t Order = 0;
    int32_t ResStart = 0;
    int32_t CompStart = 0;
    int32_t LayerStart = 0;
    int32_t ResEnd = 0;
    int32_t CompEnd = 0;
    int32_t LayerEnd = 0;

    bool operator==(const ProgressionOrderChange&) const = default;
};

// Code-block style bits of SPcod/SPcoc (TileComponentCodingParameters::CodeBlockStyle).
namespace CblkStyle {
inline constexpr int Bypass = 0x01;
inline constexpr int Reset = 0x02;
inline constexpr int TerminateAll = 0x04;
inline constexpr int StripeCausal = 0x08;
inline constexpr int PredictableTermination = 0x10;
inline constexpr int SegmentationSymbols = 0x20;
inline constexpr int HighThroughput = 0x40;
} // namespace CblkStyle

// Coding style and quantisation of one component in one tile (or in the main header).
struct TileComponentCodingParameters {
    std::array<int32_t, MaxResolutions> PrecinctWidthExp{};  // PPx per resolution
    std::array<int32_t, MaxResolutions> PrecinctHeightExp{}; // PPy per resolution
    std::array<StepSize, MaxStepSizes> StepSizes{};          // band order: LL, then HL, LH, HH per level
    int32_t CodingStyle = 0;                                 // bit 0: explicit precinct sizes
    int32_t Resolutions = 0;                                 // decomposition levels + 1; 0 until a COD/COC is read
    int32_t CodeBlockWidthExp = 0;                           // xcb
    int32_t CodeBlockHeightExp = 0;                          // ycb
    int32_t CodeBlockStyle = 0;                              // 0x01 bypass ... 0x40 HT
    int32_t Transform = 0;                                   // 1 reversible 5/3, otherwise 9/7
    int32_t QuantStyle = 0;                                  // 0 none, 1 scalar derived, 2 scalar expounded
    int32_t GuardBits = 0;
    int32_t RoiShift = 0;

    TileComponentCodingParameters Clone() const { return *this; }
    bool operator==(const TileComponentCodingParameters&) const = default;

    // Coding-style fields (what COD/COC set): CodingStyle, Resolutions, code-block size and
    // style, Transform and both precinct arrays.
    void CopyCodingFieldsFrom(const TileComponentCodingParameters& source);
    // Quantisation fields (what QCD/QCC set): QuantStyle, GuardBits and the step sizes.
    void CopyQuantizationFieldsFrom(const TileComponentCodingParameters& source);
};

// Parameters of one tile, or the main header's defaults.
// Thread-safety: const members may be called from any number of threads at once.
class TileCodingParameters {
  public:
    int32_t CodingStyle = 0;       // Scod: bit 0 precincts, bit 1 SOP, bit 2 EPH
    int32_t ProgressionOrder = -1; // 0 LRCP, 1 RLCP, 2 RPCL, 3 PCRL, 4 CPRL; -1 until a COD
    int32_t Layers = 0;
    int32_t Mct = 0;

    // A record for a codestream of the given number of components, all fresh.
    static std::shared_ptr<TileCodingParameters> NewTcp(int32_t components);
    // A record that reads through to defaults until it is written to. defaults must not change
    // afterwards (the main header's record is final once the main header has been read).
    static std::shared_ptr<TileCodingParameters> DeriveFrom(std::shared_ptr<const TileCodingParameters> defaults);
    // An independent record with the same effective values.
    std::shared_ptr<TileCodingParameters> Clone() const;

    int32_t ComponentCount() const noexcept { return componentCount_; }
    // The effective parameters of component c (a copy; take it once per component).
    // An out-of-range c raises an Index fault.
    TileComponentCodingParameters Component(int32_t c) const;
    // All components' effective parameters, in component order.
    std::vector<TileComponentCodingParameters> ResolveComponents() const;
    // Progression changes of the main header, then those of this tile's own headers.
    std::vector<ProgressionOrderChange> ProgressionChanges() const;
    size_t ProgressionChangeCount() const noexcept;
    // True while nothing has been written to this record beyond what it derives from.
    bool IsShared() const noexcept;

    // Writers (used by the header reader and by tests that build parameters by hand).
    void SetComponent(int32_t c, const TileComponentCodingParameters& parameters);
    // Every component takes the coding-style fields of source (COD).
    void SetCodingForAllComponents(const TileComponentCodingParameters& source);
    // Every component takes the quantisation fields of source (QCD).
    void SetQuantizationForAllComponents(const TileComponentCodingParameters& source);
    void AddProgressionChange(const ProgressionOrderChange& change);

    explicit TileCodingParameters(int32_t components);

  private:
    std::shared_ptr<const TileCodingParameters> parent_; // null for a main-header record
    int32_t componentCount_ = 0;
    std::optional<TileComponentCodingParameters> codingForAll_;
    std::optional<TileComponentCodingParameters> quantizationForAll_;
    std::map<int32_t, TileComponentCodingParameters> own_; // components written one by one
    std::vector<ProgressionOrderChange> ownChanges_;
};

struct ImageComponent {
    int32_t Dx = 0;        // XRsiz, 1..255
    int32_t Dy = 0;        // YRsiz, 1..255
    int32_t Precision = 0; // 1..31
    int32_t Signed = 0;    // 0 or 1

    bool operator==(const ImageComponent&) const = default;
};

// The image area on the reference grid. Edges may lie at or above 2^31 (only the area's size is
// bounded, to 2^24 per axis): do geometry in 64 bits.
struct Image {
    std::vector<ImageComponent> Components;
    uint32_t X0 = 0;
    uint32_t Y0 = 0;
    uint32_t X1 = 0; // exclusive
    uint32_t Y1 = 0; // exclusive
    int32_t ComponentCount = 0;

    // Size of component 0 at a reduce.
    int32_t GetWidth(int32_t reduce) const;
    int32_t GetHeight(int32_t reduce) const;
    // Size of component k at a reduce.
    int32_t ComponentWidth(size_t k, int32_t reduce) const;
    int32_t ComponentHeight(size_t k, int32_t reduce) const;
};

struct CodingParameters {
    uint32_t TileOriginX = 0;
    uint32_t TileOriginY = 0;
    uint32_t TileWidth = 0;
    uint32_t TileHeight = 0;
    int32_t TilesAcross = 0;
    int32_t TilesDown = 0;
    uint16_t Capabilities = 0; // Rsiz, as read

    int32_t TileCount() const noexcept { return TilesAcross * TilesDown; } // at most 65,535
};

} // namespace Tarvo::Internal
