/*
 * Turns the current scale into menu items and a chosen command back into a scale. An item's
 * command is 200 plus its whole percentage, and ZoomMenu and ScaleOf must agree on that: 1.257
 * gives 125 % and command 325, which ScaleOf reads as 1.25.
 */
#include "Tarvo.Shell/Jp2PreviewCommands.h"

#include <cmath>

#include "Ostrel.Peekora.Core/ProductInfo.h"
#include "Tarvo.Shell/Settings.h"

namespace Tarvo::Shell {

std::vector<Jp2PreviewCommands::ZoomEntry> Jp2PreviewCommands::ZoomEntries(float scale)
{
    std::vector<ZoomEntry> entries;
    for (float preset : Settings::ZoomPresets)
        entries.push_back({preset, false});
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        // Within 0.01 a preset counts as the current scale: 1.005 checks a preset of 1 instead of
        // adding a second entry beside it.
        if (std::fabs(scale - it->Scale) < 0.01f) {
            it->IsChecked = true;
            break;
        }
        // Relies on ascending presets: with 1 and 2, a scale of 1.5 goes in before 2. The insert
        // invalidates the iterators, so the loop must end here.
        if (it->Scale > scale) {
            entries.insert(it, ZoomEntry{scale, true});
            break;
        }
    }
    return entries;
}

std::vector<Jp2PreviewCommands::MenuItem> Jp2PreviewCommands::ZoomMenu(float scale, float maxScale)
{
    std::vector<MenuItem> items;
    for (const auto& entry : ZoomEntries(scale)) {
        if (!(entry.Scale <= maxScale))
            continue;
        float percent = std::trunc(entry.Scale * 100.0f);
        // A command id holds at most 65534 - 200; a 0 % item would set a scale the setter refuses.
        if (!(percent >= 1.0f && percent < 65335.0f))
            continue;
        auto p = static_cast<int32_t>(percent);
        items.push_back({p, FirstZoomCommand + static_cast<uint32_t>(p), entry.IsChecked, std::to_string(p) + " %"});
    }
    return items;
}

std::optional<float> Jp2PreviewCommands::ScaleOf(uint32_t command)
{
    if (command < FirstZoomCommand || command > LastZoomCommand)
        return std::nullopt;
    return static_cast<float>(command - FirstZoomCommand) / 100.0f;
}

std::optional<std::string> Jp2PreviewCommands::OpenArgument(const std::optional<std::string>& parsingName)
{
    if (!parsingName)
        return std::nullopt;
    return Ostrel::Peekora::Core::ProductInfo::QuotedArgument(parsingName);
}

} // namespace Tarvo::Shell
