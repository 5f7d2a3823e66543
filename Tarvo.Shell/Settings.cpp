/*
 * Keeps one process-wide settings object, loads it from its file, refreshes it in place and saves
 * it. The first use of a static accessor builds the shared state: paths, write permission and the
 * loaded object. That permission splits the roles: a process that may write saves and ignores
 * Reload, while the others re-read and ignore Serialize. A reload changes the existing object
 * instead of swapping it, so references from Current stay valid.
 */
#include "Tarvo.Shell/Settings.h"

#include <set>

#include "Tarvo.Shell/Jp2ProductInfo.h"
#include "Tarvo.Shell/JsonSourceNoDefaultGenerationContext.h"

namespace Tarvo::Shell {
namespace {

const Ostrel::Peekora::Core::JsonTypeInfo<Settings>* Contract()
{
    return JsonSourceNoDefaultGenerationContext::GetTypeInfo<Settings>();
}

struct StaticState {
    std::filesystem::path Directory;
    std::filesystem::path File;
    bool AllowedToWrite = false;
    std::shared_ptr<Settings> Current;

    StaticState()
    {
        // An identity of its own: the process set-up may not have installed one yet, and this
        // one starts no diagnostics log.
        Jp2ProductInfo product;
        Directory = product.ConfigurationDirectoryPath();
        File = Directory / "settings.json";
        AllowedToWrite = product.IsAllowedToWriteFiles();
        // Needs File, set above. Nothing called from here may use State(), because re-entering the
        // initialisation of a local static is undefined.
        Current = Settings::LoadFrom(File);
    }
};

// Property names match ignoring case.
std::string Folded(std::string name)
{
    // Only a to z change, whatever the locale: "theme" and "Theme" both become "THEME".
    for (auto& c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return name;
}

StaticState& State()
{
    static StaticState state;
    return state;
}

} // namespace

Settings::Settings()
{
    SetPropertyValue(int32_t{100}, "MaximumHistoryEntries");
    SetPropertyValue(true, "Overwrite");
    // Comes last, so that storing the defaults does not count as a change to be saved.
    SetHasChanged(false);
}

std::optional<int32_t> Settings::BackupsMaxDays() const
{
    return GetRawPropertyValue("BackupsMaxDays").ConvertTo<int32_t>();
}

void Settings::SetBackupsMaxDays(std::optional<int32_t> value)
{
    SetPropertyValue(Ostrel::Peekora::Core::PropertyValue::Of(value), "BackupsMaxDays");
}

void Settings::SetText(const char* name, std::optional<std::string> value)
{
    SetPropertyValue(Ostrel::Peekora::Core::PropertyValue::Of(std::move(value)), name);
}

std::shared_ptr<Settings> Settings::LoadFrom(const std::filesystem::path& filePath)
{
    std::shared_ptr<Settings> settings;
    if (Ostrel::Peekora::Core::IOUtilities::PathIsFile(filePath))
        settings = Deserialize(filePath, Contract(), true);
    // A missing file and a null result both end in a fresh object, so callers never get null. The
    // path is set in either case, as Reload needs it.
    if (!settings)
        settings = std::make_shared<Settings>();
    settings->SetFilePath(filePath);
    return settings;
}

const std::filesystem::path& Settings::ConfigurationDirectoryPath()
{
    return State().Directory;
}

const std::filesystem::path& Settings::ConfigurationFilePath()
{
    return State().File;
}

Settings& Settings::Current()
{
    return *State().Current;
}

std::shared_ptr<Settings> Settings::CurrentShared()
{
    return State().Current;
}

bool Settings::IsAllowedToWriteFiles()
{
    return State().AllowedToWrite;
}

void Settings::Reload()
{
    // A process that may write can hold changes not yet saved, which a re-read would overwrite.
    if (IsAllowedToWriteFiles())
        return;
    auto& current = Current();
    if (auto path = current.FilePath())
        current.ReloadFrom(*path);
}

bool Settings::ReloadFrom(const std::filesystem::path& path)
{
    // A missing file gives no trace; only one that is there but cannot be read is warned about.
    if (!Ostrel::Peekora::Core::IOUtilities::PathIsFile(path))
        return false;
    auto read = Deserialize(path, Contract(), true);
    if (!read) {
        Ostrel::Peekora::Core::Diagnostics::TraceWarning("Cannot read '" + Ostrel::Peekora::Core::PathToUtf8(path) +
                                                         "' again");
        return false;
    }
    // Values are replaced in place and only then are keys the file lacks removed, so that a
    // thumbnail made meanwhile never sees a default that the file contradicts.
    std::set<std::string> names;
    for (auto& [name, value] : read->Snapshot()) {
        names.insert(Folded(name));
        SetPropertyValue(std::move(value), name);
    }
    // If this object holds OutputFolder and the one just read does not, "OUTPUTFOLDER" is not
    // among the names and the property is removed.
    RemoveProperties([&](const std::string& name) { return names.count(Folded(name)) == 0; });
    SetHasChanged(false);
    return true;
}

void Settings::Serialize(bool force, int32_t delay)
{
    if (!IsAllowedToWriteFiles())
        return;
    JsonBasedSettings<Settings>::Serialize(Contract(), force, delay);
}

std::vector<std::string> Settings::PropertiesKeptOnReset() const
{
    // These are the property names used by the setters, not the keys in the JSON file.
    return {"MainPosition", "Theme", "LanguageOverride"};
}

} // namespace Tarvo::Shell
