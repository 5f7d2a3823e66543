/*
 * Keeps the open document's path, zoom, maximum zoom and fit, and tells subscribers a property's
 * name once its value has really changed. A new path first resets zoom and fit, then announces the
 * path and what is derived from it. The preferred fit lives apart, as text in the settings store,
 * and is read again on each use. Current takes its store on first use, so SetSettings has to come
 * before that.
 */
#include "Quarnel/Pages/AppState.h"

#include <charconv>
#include <cmath>
#include <mutex>

#include "Ostrel.Peekora.Core/Localization.h"

namespace Quarnel {
namespace {
using Ostrel::Peekora::Core::Localization;

constexpr const char* FitModeSetting = "ViewerFitMode";

std::shared_ptr<IAppSettings>& SettingsSlot()
{
    static std::shared_ptr<IAppSettings> settings = std::make_shared<MemoryAppSettings>();
    return settings;
}
} // namespace

bool SameDouble(double a, double b) noexcept
{
    // NaN never equals itself, so without the second test setting NaN twice would notify twice.
    return a == b || (std::isnan(a) && std::isnan(b));
}

AppState::AppState(std::shared_ptr<IAppSettings> settings) : settings_(std::move(settings))
{
    scaleBy_ = PreferredFitMode();
}

AppState& AppState::Current()
{
    // Built once: a later SetSettings changes what Settings returns, but this instance keeps the
    // store it started with.
    static AppState state(Settings());
    return state;
}

std::shared_ptr<IAppSettings> AppState::Settings()
{
    return SettingsSlot();
}

void AppState::SetSettings(std::shared_ptr<IAppSettings> settings)
{
    // Null is ignored, so the slot always holds a usable store.
    if (settings)
        SettingsSlot() = std::move(settings);
}

void AppState::SetDocumentParsingName(const std::optional<std::string>& value)
{
    if (value == parsingName_)
        return;
    // Stored before the first notification, so a handler for the zoom or fit already reads the new
    // path.
    parsingName_ = value;
    if (zoom_ != 1) {
        zoom_ = 1;
        OnPropertyChanged("DocumentZoom");
    }
    SetDocumentScaleBy(PreferredFitMode());
    for (const char* name : {"DocumentParsingName", "DocumentName", "Title", "IsDocumentLoaded", "IsDocumentAbsent"})
        OnPropertyChanged(name);
}

void AppState::SetDocumentZoom(double value)
{
    if (SameDouble(value, zoom_))
        return;
    zoom_ = value;
    OnPropertyChanged("DocumentZoom");
}

void AppState::SetDocumentMaxZoom(double value)
{
    if (SameDouble(value, maxZoom_))
        return;
    maxZoom_ = value;
    OnPropertyChanged("DocumentMaxZoom");
}

void AppState::SetDocumentScaleBy(ScaleBy value)
{
    if (value == scaleBy_)
        return;
    scaleBy_ = value;
    OnPropertyChanged("DocumentScaleBy");
}

std::optional<std::string> AppState::DocumentName() const
{
    if (!parsingName_)
        return std::nullopt;
    auto slash = parsingName_->find_last_of("\\/");
    // Either separator counts: "C:\a/b.jp2" gives "b.jp2".
    return slash == std::string::npos ? *parsingName_ : parsingName_->substr(slash + 1);
}

std::string AppState::Title() const
{
    std::string title = Localization::GetString("AppDisplayName");
    if (auto name = DocumentName())
        title += " - " + *name;
    return title;
}

std::optional<ScaleBy> AppState::ParseScaleBy(const std::string& text)
{
    for (auto value : {ScaleBy::LongestSide, ScaleBy::SmallestSide, ScaleBy::Width, ScaleBy::Height, ScaleBy::None})
        if (text == ScaleByName(value))
            return value;
    std::string_view digits = text;
    while (!digits.empty() && digits.front() == ' ')
        digits.remove_prefix(1);
    while (!digits.empty() && digits.back() == ' ')
        digits.remove_suffix(1);
    // from_chars takes a minus sign but no plus, so the plus is removed first.
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    int32_t number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The number must use up the whole text: "3" is Height, while "3x" and a value beyond 32 bits
    // give none.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    // There is no range check: "7" becomes a value without a name, which ScaleByName writes back
    // as "7".
    return static_cast<ScaleBy>(number);
}

std::string AppState::ScaleByName(ScaleBy value)
{
    switch (value) {
    case ScaleBy::LongestSide:
        return "LongestSide";
    case ScaleBy::SmallestSide:
        return "SmallestSide";
    case ScaleBy::Width:
        return "Width";
    case ScaleBy::Height:
        return "Height";
    case ScaleBy::None:
        return "None";
    }
    return std::to_string(static_cast<int32_t>(value));
}

ScaleBy AppState::PreferredFitMode() const
{
    auto text = settings_->Properties().GetNullifiedValue(FitModeSetting);
    if (!text)
        return ScaleBy::None;
    return ParseScaleBy(*text).value_or(ScaleBy::None);
}

void AppState::SetPreferredFitMode(ScaleBy value)
{
    if (value == PreferredFitMode())
        return;
    settings_->Properties().SetPropertyValue(ScaleByName(value), FitModeSetting);
    // The delay lets quick changes in a row end in one save.
    settings_->Serialize(false, 300);
    OnPropertyChanged("PreferredFitMode");
}

} // namespace Quarnel
