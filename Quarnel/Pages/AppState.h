#pragma once
// The app's one observable view model of the open document. UI thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Ostrel.Peekora.Core/NotifyPropertyChanged.h"
#include "Quarnel/Pages/AppSettings.h"

namespace Quarnel {

enum class ScaleBy : int32_t { LongestSide = 0, SmallestSide = 1, Width = 2, Height = 3, None = 4 };

// The largest of the shared zoom presets; the maximum zoom never drops below it.
inline constexpr double LargestZoomPreset = 64;

class AppState : public Ostrel::Peekora::Core::NotifyPropertyChanged {
  public:
    explicit AppState(std::shared_ptr<IAppSettings> settings);

    static AppState& Current();
    // The settings behind Current and behind the viewer's reads; set by the app at start.
    static std::shared_ptr<IAppSettings> Settings();
    static void SetSettings(std::shared_ptr<IAppSettings> settings);

    const std::optional<std::string>& DocumentParsingName() const noexcept { return parsingName_; }
    void SetDocumentParsingName(const std::optional<std::string>& value);
    double DocumentZoom() const noexcept { return zoom_; }
    void SetDocumentZoom(double value);
    double DocumentMaxZoom() const noexcept { return maxZoom_; }
    void SetDocumentMaxZoom(double value);
    ScaleBy DocumentScaleBy() const noexcept { return scaleBy_; }
    void SetDocumentScaleBy(ScaleBy value);

    std::optional<std::string> DocumentName() const;
    std::string Title() const;
    bool IsDocumentLoaded() const noexcept { return parsingName_.has_value(); }
    bool IsDocumentAbsent() const noexcept { return !parsingName_.has_value(); }

    ScaleBy PreferredFitMode() const;
    void SetPreferredFitMode(ScaleBy value);

    // Member name in its exact capitals, or an integer; none otherwise.
    static std::optional<ScaleBy> ParseScaleBy(const std::string& text);
    static std::string ScaleByName(ScaleBy value);

  private:
    std::shared_ptr<IAppSettings> settings_;
    std::optional<std::string> parsingName_;
    double zoom_ = 1;
    double maxZoom_ = LargestZoomPreset;
    ScaleBy scaleBy_ = ScaleBy::None;
};

// Doubles differ unless equal, with NaN equal to NaN.
bool SameDouble(double a, double b) noexcept;

} // namespace Quarnel
