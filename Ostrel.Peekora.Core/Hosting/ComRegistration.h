#pragma once
// Registry keys of one COM class of the shell DLL, per user or per machine, and the module's
// unload answer. Registration catches nothing: a registry failure reaches the caller.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Ostrel.Peekora.Core/Hosting/ComType.h"
#include "Ostrel.Peekora.Core/Hosting/Registry.h"

struct _GUID;

namespace Ostrel::Peekora::Core::Hosting {

class ComRegistration {
  public:
    static constexpr const char* IPreviewHandlerId = "{8895b1c6-b41f-4c1c-a562-0d564250836f}";
    static constexpr const char* IThumbnailProviderId = "{e357fccd-a995-4576-b01f-234630154e96}";
    static constexpr const char* PreviewHostAppId = "{6d2b5079-2f0b-48dd-ab7f-97cec514d30b}";
    static constexpr const char* PreviewHandlersKey = "Software\\Microsoft\\Windows\\CurrentVersion\\PreviewHandlers";
    static constexpr const char* PropertyHandlersKey =
        "Software\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers";
    static constexpr const char* PreviewDetails =
        "prop:System.Image.Dimensions;System.Image.BitDepth;System.Title;System.Author;System.Comment;"
        "System.ApplicationName";
    static constexpr const char* FullDetails =
        "prop:System.PropGroup.Image;System.Image.Dimensions;System.Image.HorizontalSize;System.Image.VerticalSize;"
        "System.Image.BitDepth;System.Image.CompressionText;System.Image.HorizontalResolution;"
        "System.Image.VerticalResolution;System.PropGroup.Description;System.Title;System.Subject;System.Comment;"
        "System.Keywords;System.Rating;System.PropGroup.Origin;System.Author;System.Copyright;"
        "System.ApplicationName;System.Photo.DateTaken;System.PropGroup.Camera;System.Photo.CameraManufacturer;"
        "System.Photo.CameraModel";
    static constexpr const char* InfoTip = "prop:System.Image.Dimensions;System.Image.BitDepth;System.Comment";

    // "Jp2ThumbnailHandler" -> "Jp 2 Thumbnail Handler".
    static std::string Decamelize(const std::string& name);

    static std::unique_ptr<RegistryKey> EnsureWritableSubKey(Registry& registry, RegistryRoot root,
                                                             const std::string& path);
    // threadingModel none -> "Both".
    static void RegisterInProcessComObject(Registry& registry, RegistryRoot root, const ComType& type,
                                           const std::string& modulePath,
                                           const std::optional<std::string>& threadingModel);
    static void UnregisterComObject(Registry& registry, RegistryRoot root, const ComType& type);

    // Counts the calls and logs C006 with the count; answers S_FALSE unless the module is idle
    // (no live objects, no server locks) and its background work has been stopped.
    static int32_t CanUnloadNow();

    // IClassFactory::LockServer locks; live objects count themselves (ComObject).
    static void Lock(bool lock) noexcept;
    static int32_t Locks() noexcept;

    // Windows: the class factory of the matching descriptor for IID_IClassFactory or IID_IUnknown,
    // else null (one reference for the caller).
    static IUnknown* GetClassObject(const std::vector<ComType>& types, const _GUID& clsid, const _GUID& iid);
    // Windows: the full path of the module holding the address; none when it cannot be resolved.
    static std::optional<std::string> GetModuleFilePath(const void* address);

  private:
    static void SetDefaultKeepingForeign(RegistryKey& key, const std::string& clsid);
    static void RestoreDefault(Registry& registry, RegistryRoot root, const std::string& path,
                               const std::string& clsid);
};

} // namespace Ostrel::Peekora::Core::Hosting
