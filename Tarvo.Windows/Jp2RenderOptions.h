#pragma once
// Which road shades a picture and how large a part may be: the effect where Direct2D runs
// custom effects, else a Direct3D 11 pass, else the CPU. Tests and jp2render choose a road
// and a smaller maximum side to reach the tiled and CPU roads on small images.
#include <cstdint>
#include <optional>
#include <string_view>

namespace Tarvo::Windows {

enum class Jp2DisplayRoad {
    Auto,       // the first road that works: Effect, then Direct3D11, then Cpu
    Effect,     // the Direct2D custom effect "Jp2Display"
    Direct3D11, // the same shader as a plain Direct3D 11 pass
    Cpu,        // Jp2DisplayShading
};

struct Jp2RenderOptions {
    Jp2DisplayRoad Road = Jp2DisplayRoad::Auto;
    // Largest part side; 0 means the device's maximum bitmap side. Values below the tiled
    // bitmap's smallest side (768) are raised to it.
    uint32_t MaximumSide = 0;

    // The options of pictures made without explicit ones (Jp2Picture::ToBitmap,
    // WicJp2Utilities). Set at start-up or in tests, not while pictures are rendered.
    static Jp2RenderOptions Current();
    static void SetCurrent(const Jp2RenderOptions& options);

    // "effect", "d3d11", "cpu", "auto"; none for another text.
    static std::optional<Jp2DisplayRoad> ParseRoad(std::string_view text);
    static std::string_view RoadName(Jp2DisplayRoad road);
};

} // namespace Tarvo::Windows
