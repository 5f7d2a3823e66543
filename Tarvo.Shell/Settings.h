#pragma once
// The product's user settings, "settings.json" in the configuration folder. Every process reads
// it; only the app writes it. Shell processes read it again when the app pulses the refresh event.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Ostrel.Peekora.Core/JsonBasedSettings.h"
#include "Ostrel.Peekora.Core/Utilities/WindowPosition.h"

namespace Tarvo::Shell {

class Settings : public Ostrel::Peekora::Core::JsonBasedSettings<Settings> {
  public:
    using WindowPosition = Ostrel::Peekora::Core::Utilities::WindowPosition;

    Settings();

    bool DisableRecentFiles() const { return GetPropertyValue<bool>("DisableRecentFiles", false); }
    void SetDisableRecentFiles(bool value) { SetPropertyValue(value, "DisableRecentFiles"); }
    bool HideSisterProducts() const { return GetPropertyValue<bool>("HideSisterProducts", false); }
    void SetHideSisterProducts(bool value) { SetPropertyValue(value, "HideSisterProducts"); }
    bool HonorColorProfile() const { return GetPropertyValue<bool>("HonorColorProfile", true); }
    void SetHonorColorProfile(bool value) { SetPropertyValue(value, "HonorColorProfile"); }
    int32_t MaximumHistoryEntries() const { return GetPropertyValue<int32_t>("MaximumHistoryEntries", 0); }
    void SetMaximumHistoryEntries(int32_t value) { SetPropertyValue(value, "MaximumHistoryEntries"); }
    std::optional<int32_t> BackupsMaxDays() const;
    void SetBackupsMaxDays(std::optional<int32_t> value);
    WindowPosition MainPosition() const { return GetPropertyValue<WindowPosition>("MainPosition", {}); }
    void SetMainPosition(const WindowPosition& value) { SetPropertyValue(value, "MainPosition"); }
    std::optional<std::string> Theme() const { return GetNullifiedValue("Theme"); }
    void SetTheme(std::optional<std::string> value) { SetText("Theme", std::move(value)); }
    std::optional<std::string> LanguageOverride() const { return GetNullifiedValue("LanguageOverride"); }
    void SetLanguageOverride(std::optional<std::string> value) { SetText("LanguageOverride", std::move(value)); }
    std::optional<std::string> ImageFormat() const { return GetNullifiedValue("ImageFormat"); }
    void SetImageFormat(std::optional<std::string> value) { SetText("ImageFormat", std::move(value)); }
    std::optional<std::string> ViewerFitMode() const { return GetNullifiedValue("ViewerFitMode"); }
    void SetViewerFitMode(std::optional<std::string> value) { SetText("ViewerFitMode", std::move(value)); }
    std::optional<std::string> OutputFolder() const { return GetNullifiedValue("OutputFolder"); }
    void SetOutputFolder(std::optional<std::string> value) { SetText("OutputFolder", std::move(value)); }
    std::optional<std::string> OutputFileNamePattern() const { return GetNullifiedValue("OutputFileNamePattern"); }
    void SetOutputFileNamePattern(std::optional<std::string> value)
    {
        SetText("OutputFileNamePattern", std::move(value));
    }
    bool Overwrite() const { return GetPropertyValue<bool>("Overwrite", true); }
    void SetOverwrite(bool value) { SetPropertyValue(value, "Overwrite"); }
    bool PreserveTransparency() const { return GetPropertyValue<bool>("PreserveTransparency", true); }
    void SetPreserveTransparency(bool value) { SetPropertyValue(value, "PreserveTransparency"); }
    std::optional<std::string> OutputSizes() const { return GetNullifiedValue("OutputSizes"); }
    void SetOutputSizes(std::optional<std::string> value) { SetText("OutputSizes", std::move(value)); }

    static constexpr std::array<float, 14> ZoomPresets{0.1f, 0.25f, 0.5f, 0.75f, 1.0f,  1.25f, 1.5f,
                                                       2.0f, 4.0f,  8.0f, 16.0f, 24.0f, 32.0f, 64.0f};
    static const std::filesystem::path& ConfigurationDirectoryPath();
    static const std::filesystem::path& ConfigurationFilePath();
    static Settings& Current();
    static std::shared_ptr<Settings> CurrentShared();
    static bool IsAllowedToWriteFiles();

    // Re-reads the file into Current in shell processes; nothing in the app.
    static void Reload();
    // Saves through the engine when this process may write files.
    void Serialize(bool force, int32_t delay);

    // Reads the file at path into this object without a moment in which a key is missing: the
    // file is read into a new object, whose values then replace these one by one. False when
    // the file cannot be read (the values stay).
    bool ReloadFrom(const std::filesystem::path& path);

    std::vector<std::string> PropertiesKeptOnReset() const override;

    // Settings from a file as the static initialisation reads it (a new object when none).
    static std::shared_ptr<Settings> LoadFrom(const std::filesystem::path& filePath);

  private:
    void SetText(const char* name, std::optional<std::string> value);
};

} // namespace Tarvo::Shell
