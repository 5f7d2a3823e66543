#pragma once
// How the app's batch commands read their arguments and write their dump; a malformed argument
// makes a command do nothing, so every reader answers none instead of raising.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrel.Peekora.WinUI/Ui/Theme.h"
#include "Quarnel/Pages/AppState.h"

namespace Quarnel {

class BatchArguments {
  public:
    // A real number in the invariant culture: blanks, sign, point, thousands commas, exponent.
    static std::optional<double> Real(std::optional<std::string_view> text);
    // Numbers separated by blanks or commas; empty when any part is unreadable.
    static std::vector<double> Numbers(std::optional<std::string_view> text);
    // A member name (ignoring case) or a number.
    static std::optional<ScaleBy> ParseScaleBy(std::optional<std::string_view> text);
    static std::optional<Ostrel::Peekora::WinUI::Ui::ElementTheme> ParseTheme(std::optional<std::string_view> text);
    static bool IsOn(std::optional<std::string_view> text);
    // Cut toward zero and saturated; NaN gives 0.
    static int32_t SaturateInt32(double value) noexcept;

    // The dump command's text: the viewer's state line or "no image", then the fit mode.
    static std::string DumpText(const std::optional<std::string>& viewerState, ScaleBy scaleBy);
    // The dumppane command's text: "pane:<tag> page:<kind> back:True|False".
    static std::string PaneText(std::string_view pane, std::string_view page, bool canGoBack);
};

} // namespace Quarnel
