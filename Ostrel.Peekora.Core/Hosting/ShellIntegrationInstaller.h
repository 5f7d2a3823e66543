#pragma once
// The per-machine shell integration: a versioned copy of the shell DLL in a protected folder
// under %ProgramData%, its COM classes and shell keys under HKEY_LOCAL_MACHINE, the WIC decoder
// in its category and the entry in the list of installed programs. Runs in an elevated
// rundll32; its read members serve the app and the diagnostics log.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrel.Diagnostics/DiagnosticsEvent.h"
#include "Ostrel.Diagnostics/DiagnosticsValue.h"
#include "Ostrel.Peekora.Core/Hosting/ComType.h"
#include "Ostrel.Peekora.Core/Hosting/InstallerFileSystem.h"
#include "Ostrel.Peekora.Core/Hosting/Registry.h"
#include "Ostrel.Peekora.Core/Wic/WicDecoderInfo.h"

namespace Ostrel::Peekora::Core::Hosting {

class ShellIntegrationInstaller {
  public:
    static constexpr const char* ThumbnailHandlerClsid = "{3f412179-69d2-41e8-95b6-ec04769b024a}";
    static constexpr const char* PreviewHandlerClsid = "{2f67eacb-839c-4804-bc7c-8f8502ec4077}";
    static constexpr const char* WicDecoderClsid = "{bb2ed6e8-7b0a-445f-9349-084df0773af7}";
    static constexpr const char* WicBitmapDecodersCategory = "{7ed96837-96f0-4812-b211-f13c24117ed3}";
    static constexpr const char* UninstallKey =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\OstrelKemdale.JPEG2000ShellIntegration";

    ShellIntegrationInstaller(Registry& registry, InstallerFileSystem& files);
    virtual ~ShellIntegrationInstaller() = default;

    // The process's installer; null until process set-up installs the product's.
    static std::shared_ptr<ShellIntegrationInstaller> Current();
    static void SetCurrent(std::shared_ptr<ShellIntegrationInstaller> installer);

    // Runs the action; a failure is logged as "<name> failed: <failure>" and swallowed. True
    // when the action completed.
    static bool Run(const std::string& name, const std::function<void()>& action) noexcept;

    // The "sha256=<hex>" word of an elevated export's command line in lower case: none when absent,
    // and an empty text (which matches no file) when it is not 64 hex digits or given twice differently.
    static std::optional<std::string> ExpectedSha256(std::string_view commandLine);

    // With an expected hash, the staged DLL is registered only when it has that hash.
    void Install(const std::optional<std::string>& expectedSha256 = std::nullopt);
    void Uninstall();
    void InstallRegistration(const std::optional<std::string>& expectedSha256 = std::nullopt);
    void UninstallRegistration();

    std::optional<std::string> InstalledVersion();
    std::optional<std::string> RegisteredDll(const std::string& clsid);
    bool FallsThrough(const std::string& extension, const std::string& interfaceId, const std::string& clsid);
    std::optional<std::string> LoadedCopy();
    std::vector<Ostrel::Diagnostics::DiagnosticsValue> RegistrationValues();
    std::vector<Ostrel::Diagnostics::DiagnosticsValue> DiagnosticsValues();

    std::string ProductVersion();
    std::string PersistentDir();
    std::string PersistentDll();
    std::string ThumbnailHandlerDisplayName() const;
    std::string PreviewHandlerDisplayName() const;
    std::string UninstallDisplayName() const;
    std::string WicInstanceKey() const;
    std::vector<std::string> EnumerateStagedDlls();

    // What the product adds.
    virtual std::optional<ComType> PropertyHandlerType() const { return std::nullopt; }
    virtual void CleanupLegacyExtensionKeys() {}
    virtual const Wic::WicDecoderInfo* WicDecoder() const { return nullptr; }
    virtual std::optional<std::string> PropertySchemaPath() const { return std::nullopt; }

  protected:
    Registry& registry_;
    InstallerFileSystem& files_;

    void Record(const std::function<void()>& action, const Ostrel::Diagnostics::DiagnosticsEvent& success,
                const Ostrel::Diagnostics::DiagnosticsEvent& failure);
    void StageDll(const std::optional<std::string>& expectedSha256);
    void VerifyStaged(const std::string& dll, const std::string& expectedSha256, bool copied);
    void WriteUninstallEntry(const std::string& dll);
    void RegisterHandlerClsid(const std::string& clsid, const std::string& displayName, const std::string& dll,
                              const std::optional<std::string>& appId, bool inPreviewList);
    void UnregisterHandlerClsid(const std::string& clsid, bool inPreviewList);
    void WriteFallbackHandlers();
    void WriteShellExValue(const std::string& path, const std::string& clsid);
    void DeleteFallbackHandlers();
    void RegisterWicCodec(const Wic::WicDecoderInfo& info, const std::string& dll, bool lossless);
    void UnregisterWicCodec();
    void DeleteSubKeyTree(const std::string& path);
    void TryDeleteIfEmpty(const std::string& path);
    void RemoveStagedDlls(const std::optional<std::string>& keep);
    void ScheduleDeleteOnReboot(const std::string& file);
    void TryDeleteFolder(const std::string& folder);
    std::vector<std::string> ExtensionsFor(FileTypeRoles roles) const;
};

} // namespace Ostrel::Peekora::Core::Hosting
