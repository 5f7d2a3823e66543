/*
 * Resolves the coding parameters of a tile from layered records and computes component sizes on
 * the reference grid. A tile record points to the main header's record and keeps only its own
 * writes; lookups merge the layers on demand and return copies. Writes for one component and
 * writes for all components interact, so the order of the setter calls affects the result.
 */
#include "Tarvo/Internal/Codestream/CodingParameters.h"

#include "Tarvo/Internal/Common/CheckedMath.h"
#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Internal/Common/MathUtil.h"

namespace Tarvo::Internal {

// RoiShift belongs to neither this group nor the quantisation group, so writes for all components
// leave it as it was.
void TileComponentCodingParameters::CopyCodingFieldsFrom(const TileComponentCodingParameters& source)
{
    PrecinctWidthExp = source.PrecinctWidthExp;
    PrecinctHeightExp = source.PrecinctHeightExp;
    CodingStyle = source.CodingStyle;
    Resolutions = source.Resolutions;
    CodeBlockWidthExp = source.CodeBlockWidthExp;
    CodeBlockHeightExp = source.CodeBlockHeightExp;
    CodeBlockStyle = source.CodeBlockStyle;
    Transform = source.Transform;
}

void TileComponentCodingParameters::CopyQuantizationFieldsFrom(const TileComponentCodingParameters& source)
{
    StepSizes = source.StepSizes;
    QuantStyle = source.QuantStyle;
    GuardBits = source.GuardBits;
}

TileCodingParameters::TileCodingParameters(int32_t components) : componentCount_(components)
{
    FaultIf(components < 0, FaultKind::InvalidArgument, "negative component count");
}

std::shared_ptr<TileCodingParameters> TileCodingParameters::NewTcp(int32_t components)
{
    return std::make_shared<TileCodingParameters>(components);
}

std::shared_ptr<TileCodingParameters>
TileCodingParameters::DeriveFrom(std::shared_ptr<const TileCodingParameters> defaults)
{
    FaultIf(!defaults, FaultKind::InvalidArgument, "defaults");
    // Keep chains one level deep: a derived record is copied, not stacked upon.
    if (defaults->parent_)
        return defaults->Clone();
    auto tile = std::make_shared<TileCodingParameters>(defaults->componentCount_);
    // These four are plain public fields with no read-through, so their values must be copied at
    // derivation. The pointer is moved last because the copies still read through it.
    tile->CodingStyle = defaults->CodingStyle;
    tile->ProgressionOrder = defaults->ProgressionOrder;
    tile->Layers = defaults->Layers;
    tile->Mct = defaults->Mct;
    tile->parent_ = std::move(defaults);
    return tile;
}

std::shared_ptr<TileCodingParameters> TileCodingParameters::Clone() const
{
    return std::make_shared<TileCodingParameters>(*this);
}

// A component written singly wins outright. Otherwise the parent's effective values are the base,
// and this record's writes for all components go on top, even over what the parent set for that
// one component. If the parent gives 6 resolutions and 2 guard bits and this tile's coding write
// says 4 resolutions, the result is 4 and 2.
TileComponentCodingParameters TileCodingParameters::Component(int32_t c) const
{
    FaultIf(c < 0 || c >= componentCount_, FaultKind::Index, "component index out of range");
    if (auto it = own_.find(c); it != own_.end())
        return it->second;
    TileComponentCodingParameters m = parent_ ? parent_->Component(c) : TileComponentCodingParameters{};
    if (codingForAll_)
        m.CopyCodingFieldsFrom(*codingForAll_);
    if (quantizationForAll_)
        m.CopyQuantizationFieldsFrom(*quantizationForAll_);
    return m;
}

std::vector<TileComponentCodingParameters> TileCodingParameters::ResolveComponents() const
{
    std::vector<TileComponentCodingParameters> all;
    all.reserve(static_cast<size_t>(componentCount_));
    for (int32_t c = 0; c < componentCount_; ++c)
        all.push_back(Component(c));
    return all;
}

std::vector<ProgressionOrderChange> TileCodingParameters::ProgressionChanges() const
{
    std::vector<ProgressionOrderChange> all;
    all.reserve(ProgressionChangeCount());
    // Reading only the parent's own list is enough because chains made by DeriveFrom are never
    // deeper than one level.
    if (parent_)
        all.insert(all.end(), parent_->ownChanges_.begin(), parent_->ownChanges_.end());
    all.insert(all.end(), ownChanges_.begin(), ownChanges_.end());
    return all;
}

size_t TileCodingParameters::ProgressionChangeCount() const noexcept
{
    return ownChanges_.size() + (parent_ ? parent_->ownChanges_.size() : 0);
}

// Compares values, not writes: a plain field set to the value it already had still counts as
// shared. A record without a parent gives false.
bool TileCodingParameters::IsShared() const noexcept
{
    return parent_ && !codingForAll_ && !quantizationForAll_ && own_.empty() && ownChanges_.empty() &&
           CodingStyle == parent_->CodingStyle && ProgressionOrder == parent_->ProgressionOrder &&
           Layers == parent_->Layers && Mct == parent_->Mct;
}

void TileCodingParameters::SetComponent(int32_t c, const TileComponentCodingParameters& parameters)
{
    FaultIf(c < 0 || c >= componentCount_, FaultKind::Index, "component index out of range");
    // Stores a complete record that hides the inherited one, so a caller changing one field should
    // start from Component(c).
    own_[c] = parameters;
}

void TileCodingParameters::SetCodingForAllComponents(const TileComponentCodingParameters& source)
{
    codingForAll_ = source;
    // Component returns single entries without looking at codingForAll_, so they must be updated
    // here too. Their quantisation fields and RoiShift stay.
    for (auto& [c, m] : own_)
        m.CopyCodingFieldsFrom(source);
}

void TileCodingParameters::SetQuantizationForAllComponents(const TileComponentCodingParameters& source)
{
    quantizationForAll_ = source;
    for (auto& [c, m] : own_)
        m.CopyQuantizationFieldsFrom(source);
}

void TileCodingParameters::AddProgressionChange(const ProgressionOrderChange& change)
{
    ownChanges_.push_back(change);
}

namespace {

// Rounds both edges up and then subtracts, which can differ from dividing the width. For lo 1, hi
// 10, d 2 and reduce 1 the edges become 1 and 5, then 1 and 3, giving 2, whereas 9 / 4 rounded up
// would give 3.
int32_t ComponentExtent(uint32_t lo, uint32_t hi, int32_t d, int32_t reduce)
{
    FaultIf(d <= 0, FaultKind::Arithmetic, "component subsampling is zero");
    // Widened first, as adding d - 1 to an edge near 2^32 would wrap in 32 bits.
    const int64_t c0 = (int64_t{lo} + d - 1) / d;
    const int64_t c1 = (int64_t{hi} + d - 1) / d;
    return Checked::ToInt32(MathUtil::Int64CeilDivPow2(c1, reduce) - MathUtil::Int64CeilDivPow2(c0, reduce));
}

} // namespace

int32_t Image::GetWidth(int32_t reduce) const
{
    return ComponentWidth(0, reduce);
}

int32_t Image::GetHeight(int32_t reduce) const
{
    return ComponentHeight(0, reduce);
}

int32_t Image::ComponentWidth(size_t k, int32_t reduce) const
{
    FaultIf(k >= Components.size(), FaultKind::Index, "image has no components");
    return ComponentExtent(X0, X1, Components[k].Dx, reduce);
}

int32_t Image::ComponentHeight(size_t k, int32_t reduce) const
{
    FaultIf(k >= Components.size(), FaultKind::Index, "image has no components");
    return ComponentExtent(Y0, Y1, Components[k].Dy, reduce);
}

} // namespace Tarvo::Internal
