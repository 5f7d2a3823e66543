#pragma once
// What support staff need to know about the machine, the process and the app's window.
//
// Each fact has a name, a category word and optionally a fixed display name; the page lists them
// in declaration order, the text dump by name. A fact that cannot be read shows "?".
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Ostrel::Peekora::WinUI::Utilities {

class AppSysInfo;

struct SysInfoFact {
    const char* Name;
    const char* Category;    // the word before "Category" of the resource key
    const char* DisplayName; // fixed text, or null for the name split into words
    std::function<std::optional<std::string>(const AppSysInfo&)> Read;
};

class AppSysInfo {
  public:
    // The settings as (property name, value text) pairs; none adds nothing.
    using SettingsProvider = std::function<std::optional<std::vector<std::pair<std::string, std::string>>>()>;

    uintptr_t Window = 0;                  // the app window (HWND); 0 for none
    std::optional<std::string> Separator;  // none: "\r\n"
    std::optional<std::filesystem::path> Module; // none: the running executable

    static const std::vector<SysInfoFact>& Facts();
    // A fact's value text, or none for a fact whose value is null; throws when reading fails.
    std::optional<std::string> Read(const std::string& factName) const;

    std::string ToString() const;
    // Throws ArgumentNullException("provider") for an empty function.
    static void SetSettingsProvider(SettingsProvider provider);

    // Shared rules.
    static std::string Bytes(std::optional<int64_t> count);
    static std::string SplitWords(std::string_view name);
    static std::string DisplayNameOf(const SysInfoFact& fact);
    static std::string CategoryOf(const SysInfoFact& fact);
    static std::string GetVideoMemory(const std::optional<std::string>& separator);
    static std::string GetAdapters(const std::optional<std::string>& separator);
    static std::string GetBitness() { return "64-bit"; }
    // The name of a DPI-awareness context handle.
    static std::string AwarenessContextName(std::optional<uintptr_t> context, bool predefinedKnown);
    static std::string InteropKitName() { return "Ostrel UI layer"; }
    static std::string InteropKitVersionText() { return "1.0"; }

    std::string EffectiveSeparator() const { return Separator.value_or("\r\n"); }
};

} // namespace Ostrel::Peekora::WinUI::Utilities
