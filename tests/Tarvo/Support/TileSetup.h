/*
 * Describes an image, its tile grid and its coding parameters in one struct whose defaults already
 * form a small valid case, so a test sets only what it is about. MakeImage, MakeCoding and
 * MakeTile each derive one decoder structure from the fields without changing them, so they can be
 * called in any order, but fields must be set before the calls that use them.
 */
#pragma once
// Hand-made parameter sets for tile-structure, packet-iterator and tier-2 tests.
#include <cstdint>
#include <memory>
#include <vector>

#include "Tarvo/Internal/Codestream/CodingParameters.h"

namespace TarvoTests {

struct TileSetup {
    struct Component {
        int Dx = 1;
        int Dy = 1;
        int Precision = 8;
    };
    uint32_t X0 = 0, Y0 = 0, X1 = 64, Y1 = 64; // image area
    uint32_t TileX0 = 0, TileY0 = 0;           // tile grid origin
    uint32_t TileWidth = 0, TileHeight = 0;    // 0: one tile
    std::vector<Component> Components = {Component{}};
    int Levels = 2; // decomposition levels
    int CodeBlockWidthExp = 6, CodeBlockHeightExp = 6;
    std::vector<int> PrecinctExps;       // per resolution, PPx = PPy; empty = 15
    std::vector<int> PrecinctHeightExps; // overrides PPy when not empty
    int CodeBlockStyle = 0;
    int Transform = 1;
    int CodingStyle = 0; // Scod
    int Order = 0;
    int Layers = 1;
    int Exponent = 8, GuardBits = 2;
    std::vector<Tarvo::Internal::ProgressionOrderChange> Pocs;

    Tarvo::Internal::Image MakeImage() const
    {
        Tarvo::Internal::Image image;
        image.X0 = X0;
        image.Y0 = Y0;
        image.X1 = X1;
        image.Y1 = Y1;
        for (const Component& c : Components)
            image.Components.push_back({c.Dx, c.Dy, c.Precision, 0});
        image.ComponentCount = static_cast<int32_t>(Components.size());
        return image;
    }

    Tarvo::Internal::CodingParameters MakeCoding() const
    {
        Tarvo::Internal::CodingParameters c;
        c.TileOriginX = TileX0;
        c.TileOriginY = TileY0;
        // A zero size stretches the tile from the grid origin to the image edge, which gives one
        // tile in that direction.
        c.TileWidth = TileWidth != 0 ? TileWidth : X1 - TileX0;
        c.TileHeight = TileHeight != 0 ? TileHeight : Y1 - TileY0;
        // Rounds up so that a partial last tile counts: 64 samples in tiles of 30 give 93 / 30 =
        // 3. The 64-bit sum keeps large coordinates from wrapping.
        c.TilesAcross = static_cast<int32_t>((int64_t{X1} - TileX0 + c.TileWidth - 1) / c.TileWidth);
        c.TilesDown = static_cast<int32_t>((int64_t{Y1} - TileY0 + c.TileHeight - 1) / c.TileHeight);
        return c;
    }

    std::shared_ptr<Tarvo::Internal::TileCodingParameters> MakeTile() const
    {
        using namespace Tarvo::Internal;
        auto tile = TileCodingParameters::NewTcp(static_cast<int32_t>(Components.size()));
        tile->CodingStyle = CodingStyle;
        tile->ProgressionOrder = Order;
        tile->Layers = Layers;
        TileComponentCodingParameters p;
        p.Resolutions = Levels + 1;
        p.CodeBlockWidthExp = CodeBlockWidthExp;
        p.CodeBlockHeightExp = CodeBlockHeightExp;
        p.CodeBlockStyle = CodeBlockStyle;
        p.Transform = Transform;
        // Signals explicit precinct sizes. Only PrecinctExps decides this, so fill it as well when
        // giving heights.
        p.CodingStyle = PrecinctExps.empty() ? 0 : 1;
        for (int r = 0; r < MaxResolutions; ++r) {
            const size_t i = static_cast<size_t>(r);
            p.PrecinctWidthExp[i] = i < PrecinctExps.size() ? PrecinctExps[i] : 15;
            // The fallback works per resolution, not per list: widths {7, 8} with heights {6} give
            // exponents 7 and 6, then 8 and 8, then 15 and 15 for the rest.
            p.PrecinctHeightExp[i] = i < PrecinctHeightExps.size() ? PrecinctHeightExps[i]
                                     : i < PrecinctExps.size()     ? PrecinctExps[i]
                                                                   : 15;
        }
        p.GuardBits = GuardBits;
        // Every subband gets the same exponent, so the number of bit planes does not vary between
        // bands.
        for (auto& s : p.StepSizes)
            s = {Exponent, 0};
        tile->SetCodingForAllComponents(p);
        tile->SetQuantizationForAllComponents(p);
        for (const auto& poc : Pocs)
            tile->AddProgressionChange(poc);
        return tile;
    }
};

} // namespace TarvoTests
