#pragma once
// The JPEG 2000 preview's context menu as data: the zoom entries around the current scale and
// the commands its items carry.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Tarvo::Shell {

struct Jp2PreviewCommands {
    static constexpr uint32_t OpenAppCommand = 100;
    static constexpr uint32_t FirstZoomCommand = 200;
    static constexpr uint32_t LastZoomCommand = 65534;

    struct ZoomEntry {
        float Scale = 0;
        bool IsChecked = false;
        bool operator==(const ZoomEntry&) const = default;
    };
    struct MenuItem {
        int32_t Percent = 0;
        uint32_t Command = 0;
        bool Checked = false;
        std::string Text;
        bool operator==(const MenuItem&) const = default;
    };

    // The presets with the current scale merged in (checked or inserted).
    static std::vector<ZoomEntry> ZoomEntries(float scale);
    // The items offered: entries up to maxScale, percentages truncated in single precision, none of 0 %.
    static std::vector<MenuItem> ZoomMenu(float scale, float maxScale);
    // The scale a zoom command sets, none for other ids.
    static std::optional<float> ScaleOf(uint32_t command);
    // What the open command hands to the app: the quoted item, none when nothing is loaded.
    static std::optional<std::string> OpenArgument(const std::optional<std::string>& parsingName);
};

} // namespace Tarvo::Shell
