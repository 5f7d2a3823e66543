/*
 * Writes and removes the registry entries of a COM handler, and answers whether the module may
 * unload. Registration sets up the class key and its server, then the associations of each file
 * extension; unregistration walks the same extensions. SetDefaultKeepingForeign keeps a foreign
 * default under a value named after our class id, where RestoreDefault finds it again. Unloading
 * depends on live objects, the server locks counted here and whether background work could be
 * stopped.
 */
#include "Ostrel.Peekora.Core/Hosting/ComRegistration.h"

#include <atomic>
#include <cctype>

#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/CommonEvents.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/Hosting/ModuleLifetime.h"

namespace Ostrel::Peekora::Core::Hosting {
namespace {
// Only numbers the queries for the log; it has no say in unloading.
std::atomic<int32_t> unloadQueries{0};
std::atomic<int32_t> serverLocks{0};

constexpr const char* ClsidRoot = "Software\\Classes\\CLSID";
constexpr const char* Associations = "Software\\Classes\\SystemFileAssociations\\";

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
} // namespace

// Builds a display name by splitting at underscores, before a capital that follows a non-capital,
// and where letters and digits meet. "svg_fileHandler" becomes "Svg File Handler" and "Mp3Preview"
// becomes "Mp 3 Preview".
std::string ComRegistration::Decamelize(const std::string& name)
{
    std::string out;
    bool wordStart = true;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == '_') {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
            wordStart = true;
            continue;
        }
        if (i > 0 && !out.empty() && out.back() != ' ') {
            char prev = name[i - 1];
            bool letterDigitChange = (IsDigit(c) && IsLetter(prev)) || (IsLetter(c) && IsDigit(prev));
            // Nothing is split off right after a capital, so "PDFHandler" and "H264" stay whole.
            if (!IsUpper(prev) && (IsUpper(c) || letterDigitChange)) {
                out += ' ';
                wordStart = true;
            }
        }
        out += wordStart && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        wordStart = false;
    }
    return out;
}

// Creates missing parents from the top down, then the key itself. The recursion stops at a parent
// that opens or at a path without one.
std::unique_ptr<RegistryKey> ComRegistration::EnsureWritableSubKey(Registry& registry, RegistryRoot root,
                                                                   const std::string& path)
{
    if (auto key = registry.OpenKey(root, path, true))
        return key;
    auto [parent, leaf] = SplitParent(path);
    if (!parent.empty())
        EnsureWritableSubKey(registry, root, parent);
    return registry.CreateKey(root, path);
}

// With "{A}" as default and "{B}" as clsid, the key ends up with a value "{B}" holding "{A}" and
// the default "{B}". Registering again finds its own id and leaves the saved value alone.
void ComRegistration::SetDefaultKeepingForeign(RegistryKey& key, const std::string& clsid)
{
    auto current = key.GetString("");
    if (current && *current != clsid)
        key.SetValue(clsid, *current);
    key.SetValue("", clsid);
}

// The empty-path check comes before anything is written. A type registered as None, or without
// extensions, gets only the class key and InprocServer32.
void ComRegistration::RegisterInProcessComObject(Registry& registry, RegistryRoot root, const ComType& type,
                                                 const std::string& modulePath,
                                                 const std::optional<std::string>& threadingModel)
{
    if (modulePath.empty())
        throw ArgumentNullException("assemblyPath");
    const std::string clsid = FormatClassId(type.ClassId());
    const std::string display = Decamelize(type.SimpleName());
    const std::string classKey = std::string(ClsidRoot) + "\\" + clsid;
    {
        auto key = EnsureWritableSubKey(registry, root, classKey);
        key->SetValue("", display);
        key->SetValue("AppID", std::string(PreviewHostAppId));
        key->SetValue("DisplayName", display);
    }
    {
        auto key = EnsureWritableSubKey(registry, root, classKey + "\\InprocServer32");
        key->SetValue("", modulePath);
        // No model means "Both"; a given one loses its outer spaces and tabs, and one made of
        // blanks alone is written as an empty string.
        std::string model = threadingModel ? *threadingModel : "Both";
        auto first = model.find_first_not_of(" \t");
        auto last = model.find_last_not_of(" \t");
        key->SetValue("ThreadingModel", first == std::string::npos ? std::string() : model.substr(first, last - first + 1));
    }
    for (const auto& ext : type.Extensions()) {
        switch (type.Registration()) {
        case HandlerRegistrationType::PreviewHandler: {
            auto key = EnsureWritableSubKey(registry, root, Associations + ext + "\\ShellEx\\" + IPreviewHandlerId);
            SetDefaultKeepingForeign(*key, clsid);
            // This list is keyed by class id, not by extension, so further extensions write the
            // same value again.
            auto list = EnsureWritableSubKey(registry, root, PreviewHandlersKey);
            list->SetValue(clsid, display);
            break;
        }
        case HandlerRegistrationType::ThumbnailHandler: {
            auto key = EnsureWritableSubKey(registry, root, Associations + ext + "\\ShellEx\\" + IThumbnailProviderId);
            SetDefaultKeepingForeign(*key, clsid);
            break;
        }
        case HandlerRegistrationType::PropertyHandler: {
            // Property handlers are keyed by extension under their own root; only the three
            // property lists go under the association.
            auto key = EnsureWritableSubKey(registry, root, std::string(PropertyHandlersKey) + "\\" + ext);
            SetDefaultKeepingForeign(*key, clsid);
            auto assoc = EnsureWritableSubKey(registry, root, Associations + ext);
            assoc->SetValue("PreviewDetails", std::string(PreviewDetails));
            assoc->SetValue("FullDetails", std::string(FullDetails));
            assoc->SetValue("InfoTip", std::string(InfoTip));
            break;
        }
        case HandlerRegistrationType::None:
            break;
        }
    }
}

// Undoes SetDefaultKeepingForeign. A saved id goes back into the default only if the default is
// absent or still ours, and the saved copy is deleted either way; with nothing saved, a default of
// our own is removed.
void ComRegistration::RestoreDefault(Registry& registry, RegistryRoot root, const std::string& path,
                                     const std::string& clsid)
{
    auto key = registry.OpenKey(root, path, true);
    if (!key)
        return;
    auto saved = key->GetString(clsid);
    auto current = key->GetString("");
    // Another product may have taken the key since we registered: leave its value alone.
    bool ours = !current || *current == clsid;
    if (saved) {
        if (ours)
            key->SetValue("", *saved);
        key->DeleteValue(clsid);
    } else if (ours && key->GetValue("")) {
        key->DeleteValue("");
    }
}

void ComRegistration::UnregisterComObject(Registry& registry, RegistryRoot root, const ComType& type)
{
    const std::string clsid = FormatClassId(type.ClassId());
    // Takes InprocServer32 along with the class key.
    if (auto classes = registry.OpenKey(root, ClsidRoot, true))
        classes->DeleteSubKeyTree(clsid);
    for (const auto& ext : type.Extensions()) {
        switch (type.Registration()) {
        case HandlerRegistrationType::PreviewHandler:
            RestoreDefault(registry, root, Associations + ext + "\\ShellEx\\" + IPreviewHandlerId, clsid);
            if (auto list = registry.OpenKey(root, PreviewHandlersKey, true))
                list->DeleteValue(clsid);
            break;
        case HandlerRegistrationType::ThumbnailHandler:
            RestoreDefault(registry, root, Associations + ext + "\\ShellEx\\" + IThumbnailProviderId, clsid);
            break;
        case HandlerRegistrationType::PropertyHandler:
            RestoreDefault(registry, root, std::string(PropertyHandlersKey) + "\\" + ext, clsid);
            if (auto assoc = registry.OpenKey(root, Associations + ext, true)) {
                assoc->DeleteValue("PreviewDetails");
                assoc->DeleteValue("FullDetails");
                assoc->DeleteValue("InfoTip");
            }
            break;
        case HandlerRegistrationType::None:
            break;
        }
    }
}

int32_t ComRegistration::CanUnloadNow()
{
    int32_t count = unloadQueries.fetch_add(1) + 1;
    if (Diagnostics::Log() != nullptr)
        Diagnostics::Event(CommonEvents::CanUnloadNow, {static_cast<int64_t>(count)});
    constexpr int32_t Yes = 0;
    constexpr int32_t No = 1;
    if (ModuleLifetime::LiveObjects() != 0 || serverLocks.load() != 0)
        return No;
    // Asked last, because it stops the work: while objects or locks remain, the module stays
    // loaded and its background work goes on.
    return ModuleLifetime::StopBackgroundWork() ? Yes : No;
}

// Calls must come in pairs, as any count other than 0, even a negative one, keeps the module
// loaded.
void ComRegistration::Lock(bool lock) noexcept
{
    if (lock)
        serverLocks.fetch_add(1);
    else
        serverLocks.fetch_sub(1);
}

int32_t ComRegistration::Locks() noexcept
{
    return serverLocks.load();
}

} // namespace Ostrel::Peekora::Core::Hosting
