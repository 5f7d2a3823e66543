/*
 * Holds the process-wide rendering options under a mutex and translates roads to and from their
 * text names. Current answers a copy, so a later SetCurrent does not reach pictures already made.
 */
#include "Tarvo.Windows/Jp2RenderOptions.h"

#include <mutex>

namespace Tarvo::Windows {

namespace {
std::mutex optionsLock;
Jp2RenderOptions currentOptions;
} // namespace

Jp2RenderOptions Jp2RenderOptions::Current()
{
    std::lock_guard guard(optionsLock);
    return currentOptions;
}

void Jp2RenderOptions::SetCurrent(const Jp2RenderOptions& options)
{
    std::lock_guard guard(optionsLock);
    currentOptions = options;
}

std::optional<Jp2DisplayRoad> Jp2RenderOptions::ParseRoad(std::string_view text)
{
    // Matching goes through RoadName, so the names stand in one place. It is exact: "CPU" gives
    // none. A new road must be added to this list too.
    for (auto road : {Jp2DisplayRoad::Auto, Jp2DisplayRoad::Effect, Jp2DisplayRoad::Direct3D11, Jp2DisplayRoad::Cpu})
        if (RoadName(road) == text)
            return road;
    return std::nullopt;
}

std::string_view Jp2RenderOptions::RoadName(Jp2DisplayRoad road)
{
    switch (road) {
    case Jp2DisplayRoad::Effect:
        return "effect";
    case Jp2DisplayRoad::Direct3D11:
        return "d3d11";
    case Jp2DisplayRoad::Cpu:
        return "cpu";
    default:
        return "auto";
    }
}

} // namespace Tarvo::Windows
