/*
 * Converts settings and window positions to and from ordered JSON, and hands out the contract
 * objects through which settings and history are stored. GetTypeInfo leads to one shared instance
 * per type; the one for settings writes its members under fixed keys and reads by sending each key
 * found to the matching setter. The window position is a nested object, handled by two static
 * methods that the settings contract calls in both directions. Reading touches only the members
 * that are present, so an absent key leaves the target as it was.
 */
#include "Tarvo.Shell/JsonSourceNoDefaultGenerationContext.h"

#include <cmath>

#include "Ostrel.Peekora.Core/JsonConverters.h"
#include "Tarvo.Shell/Settings.h"

namespace Tarvo::Shell {

using Ostrel::Peekora::Core::History;
using Ostrel::Peekora::Core::HistoryJsonTypeInfo;
using Ostrel::Peekora::Core::JsonException;
using Ostrel::Peekora::Core::JsonTypeInfo;
using Ostrel::Peekora::Core::Utilities::WindowPosition;
namespace Json = Ostrel::Peekora::Core::Json;
namespace SettingsJson = Ostrel::Peekora::Core::SettingsJson;

namespace {

// Holds no state, so one instance can serve every caller. A new setting needs a line in both
// methods: a key that is written but not read would lose its value at the next load.
class SettingsTypeInfo final : public JsonTypeInfo<Settings> {
  public:
    // ordered_json keeps insertion order, so the order of these lines is the order of keys in the
    // file. Values come from the getters, so a setting that was never set is written with its
    // default, such as true for honorColorProfile.
    nlohmann::ordered_json Write(const Settings& s) const override
    {
        using SettingsJson::OptionalString;
        nlohmann::ordered_json o = nlohmann::ordered_json::object();
        o["disableRecentFiles"] = s.DisableRecentFiles();
        o["hideSisterProducts"] = s.HideSisterProducts();
        o["honorColorProfile"] = s.HonorColorProfile();
        o["maximumHistoryEntries"] = s.MaximumHistoryEntries();
        o["backupsMaxDays"] = SettingsJson::OptionalInt32(s.BackupsMaxDays());
        o["mainPosition"] = JsonSourceNoDefaultGenerationContext::WriteWindowPosition(s.MainPosition());
        o["theme"] = OptionalString(s.Theme());
        o["languageOverride"] = OptionalString(s.LanguageOverride());
        o["imageFormat"] = OptionalString(s.ImageFormat());
        o["viewerFitMode"] = OptionalString(s.ViewerFitMode());
        o["outputFolder"] = OptionalString(s.OutputFolder());
        o["outputFileNamePattern"] = OptionalString(s.OutputFileNamePattern());
        o["overwrite"] = s.Overwrite();
        o["preserveTransparency"] = s.PreserveTransparency();
        o["outputSizes"] = OptionalString(s.OutputSizes());
        return o;
    }

    // A key that matches no branch is ignored without an error. A key whose value equals the
    // default still goes through its setter and is stored, which lets Settings::ReloadFrom tell it
    // from a key that is absent.
    void Read(const nlohmann::ordered_json& token, Settings& s) const override
    {
        using SettingsJson::NameIs;
        using SettingsJson::ReadBool;
        using SettingsJson::ReadOptionalString;
        SettingsJson::ForEachMember(token, "Settings", [&](const std::string& name, const nlohmann::ordered_json& v) {
            if (NameIs(name, "disableRecentFiles"))
                s.SetDisableRecentFiles(ReadBool(v, "disableRecentFiles"));
            else if (NameIs(name, "hideSisterProducts"))
                s.SetHideSisterProducts(ReadBool(v, "hideSisterProducts"));
            else if (NameIs(name, "honorColorProfile"))
                s.SetHonorColorProfile(ReadBool(v, "honorColorProfile"));
            else if (NameIs(name, "maximumHistoryEntries"))
                s.SetMaximumHistoryEntries(SettingsJson::ReadInt32(v, "maximumHistoryEntries"));
            else if (NameIs(name, "backupsMaxDays"))
                s.SetBackupsMaxDays(SettingsJson::ReadOptionalInt32(v, "backupsMaxDays"));
            else if (NameIs(name, "mainPosition"))
                s.SetMainPosition(JsonSourceNoDefaultGenerationContext::ReadWindowPosition(v));
            else if (NameIs(name, "theme"))
                s.SetTheme(ReadOptionalString(v, "theme"));
            else if (NameIs(name, "languageOverride"))
                s.SetLanguageOverride(ReadOptionalString(v, "languageOverride"));
            else if (NameIs(name, "imageFormat"))
                s.SetImageFormat(ReadOptionalString(v, "imageFormat"));
            else if (NameIs(name, "viewerFitMode"))
                s.SetViewerFitMode(ReadOptionalString(v, "viewerFitMode"));
            else if (NameIs(name, "outputFolder"))
                s.SetOutputFolder(ReadOptionalString(v, "outputFolder"));
            else if (NameIs(name, "outputFileNamePattern"))
                s.SetOutputFileNamePattern(ReadOptionalString(v, "outputFileNamePattern"));
            else if (NameIs(name, "overwrite"))
                s.SetOverwrite(ReadBool(v, "overwrite"));
            else if (NameIs(name, "preserveTransparency"))
                s.SetPreserveTransparency(ReadBool(v, "preserveTransparency"));
            else if (NameIs(name, "outputSizes"))
                s.SetOutputSizes(ReadOptionalString(v, "outputSizes"));
        });
    }
};

// JSON has no notation for NaN or infinity, and nlohmann prints such numbers as null, so they are
// stopped before they enter the document.
nlohmann::ordered_json FiniteFloat(float value)
{
    if (!std::isfinite(value))
        throw std::invalid_argument("\".NaN\", \"Infinity\" and \"-Infinity\" are not valid JSON numbers.");
    return Json::FloatJson(value);
}

} // namespace

// The exception for a bad bound is not caught here or in SettingsTypeInfo::Write, so a single NaN
// edge stops the whole settings document from being produced, not just this member.
nlohmann::ordered_json JsonSourceNoDefaultGenerationContext::WriteWindowPosition(const WindowPosition& p)
{
    nlohmann::ordered_json bounds = nlohmann::ordered_json::object();
    bounds["left"] = FiniteFloat(p.MonitorBounds.left);
    bounds["top"] = FiniteFloat(p.MonitorBounds.top);
    bounds["right"] = FiniteFloat(p.MonitorBounds.right);
    bounds["bottom"] = FiniteFloat(p.MonitorBounds.bottom);
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["dipsOffsetX"] = p.DipsOffsetX;
    o["dipsOffsetY"] = p.DipsOffsetY;
    o["dipsWidth"] = p.DipsWidth;
    o["dipsHeight"] = p.DipsHeight;
    // The finished bounds are moved in at this point to keep their place between the size and the
    // maximized flag.
    o["monitorBounds"] = std::move(bounds);
    o["maximized"] = p.Maximized;
    return o;
}

WindowPosition JsonSourceNoDefaultGenerationContext::ReadWindowPosition(const nlohmann::ordered_json& token)
{
    // Null is not an object either, so "mainPosition": null is refused just as a number or a text
    // is, and the exception leaves the settings read as well.
    if (!token.is_object())
        throw JsonException("The JSON value could not be converted to WindowPosition.");
    // Starts from the type's own defaults, not from the position stored before. An object with
    // only "maximized" therefore yields that flag plus defaults, and the caller replaces the old
    // position with it as a whole.
    WindowPosition p;
    using SettingsJson::NameIs;
    SettingsJson::ForEachMember(token, "WindowPosition", [&](const std::string& name, const nlohmann::ordered_json& v) {
        if (NameIs(name, "dipsOffsetX"))
            p.DipsOffsetX = SettingsJson::ReadInt32(v, "dipsOffsetX");
        else if (NameIs(name, "dipsOffsetY"))
            p.DipsOffsetY = SettingsJson::ReadInt32(v, "dipsOffsetY");
        else if (NameIs(name, "dipsWidth"))
            p.DipsWidth = SettingsJson::ReadInt32(v, "dipsWidth");
        else if (NameIs(name, "dipsHeight"))
            p.DipsHeight = SettingsJson::ReadInt32(v, "dipsHeight");
        else if (NameIs(name, "monitorBounds"))
            p.MonitorBounds = Json::ReadRectF<Json::RectF>(v);
        else if (NameIs(name, "maximized"))
            p.Maximized = SettingsJson::ReadBool(v, "maximized");
    });
    return p;
}

// The header declares this specialization so that other sources do not instantiate the general
// template, which returns null. The object is a local static built on first use; callers must not
// delete it.
template <> const JsonTypeInfo<Settings>* JsonSourceNoDefaultGenerationContext::GetTypeInfo<Settings>()
{
    static const SettingsTypeInfo info;
    return &info;
}

// History has its contract elsewhere; this only makes it reachable through the same lookup.
template <> const JsonTypeInfo<History>* JsonSourceNoDefaultGenerationContext::GetTypeInfo<History>()
{
    return &HistoryJsonTypeInfo::Instance();
}

} // namespace Tarvo::Shell
