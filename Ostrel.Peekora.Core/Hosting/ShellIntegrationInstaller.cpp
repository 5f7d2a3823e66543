/*
 * Registers the shell DLL machine-wide and removes it again. An install stages the DLL in a
 * protected folder and checks it there before the first registry entry names it; an uninstall
 * takes the entries away first and the files last. Both run through Record, which logs the outcome
 * and reads the finished registration back. Registry and file access go through the two interfaces
 * passed to the constructor, held by reference, so they must outlive the object. Cleanup steps
 * trace their errors and go on, while staging errors stop the install.
 */
#include "Ostrel.Peekora.Core/Hosting/ShellIntegrationInstaller.h"

#include <algorithm>
#include <mutex>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Peekora.Core/CommonEvents.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/Hosting/ComRegistration.h"
#include "Ostrel.Peekora.Core/Hosting/HostModule.h"
#include "Ostrel.Peekora.Core/Hosting/Sha256.h"
#include "Ostrel.Peekora.Core/ProductInfo.h"

namespace Ostrel::Peekora::Core::Hosting {
namespace {
using Ostrel::Diagnostics::ExceptionText;
using Ostrel::Diagnostics::Text::EqualsIgnoreAsciiCase;
constexpr RegistryRoot Machine = RegistryRoot::LocalMachine;
// Ends in a backslash so that a class id can be appended directly.
constexpr const char* ClsidRoot = "Software\\Classes\\CLSID\\";
constexpr const char* Associations = "Software\\Classes\\SystemFileAssociations\\";

// Guards only the pointer. Current hands out a shared copy, so an installer in use survives a
// later SetCurrent.
std::mutex currentLock;
std::shared_ptr<ShellIntegrationInstaller> current;

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualsIgnoreAsciiCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && EqualsIgnoreAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

std::string LeafName(const std::string& path)
{
    // Accepts both kinds of slash; a path without one is already the leaf.
    auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::vector<std::string>& items, const char* separator)
{
    std::string out;
    for (size_t i = 0; i < items.size(); ++i)
        out += (i ? separator : "") + items[i];
    return out;
}
} // namespace

ShellIntegrationInstaller::ShellIntegrationInstaller(Registry& registry, InstallerFileSystem& files)
    : registry_(registry), files_(files)
{
}

std::shared_ptr<ShellIntegrationInstaller> ShellIntegrationInstaller::Current()
{
    std::lock_guard guard(currentLock);
    return current;
}

void ShellIntegrationInstaller::SetCurrent(std::shared_ptr<ShellIntegrationInstaller> installer)
{
    std::lock_guard guard(currentLock);
    current = std::move(installer);
}

// Turns an exception into a traced error and false, so a caller that must not let exceptions out
// can test the result instead.
bool ShellIntegrationInstaller::Run(const std::string& name, const std::function<void()>& action) noexcept
{
    try {
        action();
        return true;
    } catch (const std::exception& e) {
        Diagnostics::TraceError(name + " failed: " + ExceptionText(e), "Run", "ShellIntegrationInstaller");
    } catch (...) {
        Diagnostics::TraceError(name + " failed: unknown exception", "Run", "ShellIntegrationInstaller");
    }
    return false;
}

// Has three outcomes that callers must keep apart: none when no such word is present, which skips
// the check; an empty string when the word is malformed or contradicted, which makes the check
// fail; otherwise the digest in lower case.
std::optional<std::string> ShellIntegrationInstaller::ExpectedSha256(std::string_view commandLine)
{
    constexpr std::string_view key = "sha256=";
    std::optional<std::string> expected;
    size_t at = 0;
    while (at < commandLine.size()) {
        size_t start = commandLine.find_first_not_of(" \t", at);
        if (start == std::string_view::npos)
            break;
        // The last word has no blank after it; the minimum turns npos into the end of the line.
        size_t end = std::min(commandLine.find_first_of(" \t", start), commandLine.size());
        auto word = commandLine.substr(start, end - start);
        at = end;
        if (!StartsWithIgnoringCase(word, key))
            continue;
        std::string value(word.substr(key.size()));
        // Emptied rather than ignored: a mistyped digest must not look like no digest at all,
        // since that would switch the check off.
        if (!Sha256::IsDigestText(value))
            value.clear();
        std::transform(value.begin(), value.end(), value.begin(),
                       [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; });
        // The same digest twice is accepted, two different ones give the empty string. An empty
        // result then stays empty, because it differs from each valid digest that follows.
        if (expected && !EqualsIgnoreAsciiCase(*expected, value))
            value.clear();
        expected = value;
    }
    return expected;
}

std::string ShellIntegrationInstaller::ProductVersion()
{
    auto version = files_.ModuleVersion();
    // A module without version information still needs a version for its file name and registry
    // entries.
    if (!version)
        return "1.0.0";
    // major.minor.build of "a.b.c.d".
    size_t dots = 0;
    for (size_t i = 0; i < version->size(); ++i) {
        if ((*version)[i] == '.' && ++dots == 3)
            return version->substr(0, i);
    }
    return *version;
}

std::string ShellIntegrationInstaller::PersistentDir()
{
    return files_.CommonAppData() + "\\" + ProductInfo::Current().CompanyName() + "\\" +
           ProductInfo::Current().ApplicationName() + "Shell";
}

std::string ShellIntegrationInstaller::PersistentDll()
{
    // With the version in the name, a new version is staged beside an old one that may still be
    // loaded. Builds that differ only in the fourth number share one path.
    return PersistentDir() + "\\Tarvo.Shell." + ProductVersion() + ".dll";
}

std::string ShellIntegrationInstaller::ThumbnailHandlerDisplayName() const
{
    return ProductInfo::Current().ApplicationName() + " Thumbnail Handler";
}

std::string ShellIntegrationInstaller::PreviewHandlerDisplayName() const
{
    return ProductInfo::Current().ApplicationName() + " Preview Handler";
}

std::string ShellIntegrationInstaller::UninstallDisplayName() const
{
    return ProductInfo::Current().DisplayName() + " Shell Integration";
}

std::string ShellIntegrationInstaller::WicInstanceKey() const
{
    // This entry under the decoder category is what WIC enumerates to find codecs. It is separate
    // from the codec's own class key, so both have to be written and removed.
    return std::string(ClsidRoot) + WicBitmapDecodersCategory + "\\Instance\\" + WicDecoderClsid;
}

std::vector<std::string> ShellIntegrationInstaller::ExtensionsFor(FileTypeRoles roles) const
{
    return ProductInfo::Current().ExtensionsFor(roles);
}

void ShellIntegrationInstaller::Install(const std::optional<std::string>& expectedSha256)
{
    Record([&] { InstallRegistration(expectedSha256); }, CommonEvents::ShellInstalled,
           CommonEvents::ShellInstallFailed);
}

void ShellIntegrationInstaller::Uninstall()
{
    Record([this] { UninstallRegistration(); }, CommonEvents::ShellUninstalled, CommonEvents::ShellUninstallFailed);
}

// Runs the action and logs one of the two events. A failed action is logged and rethrown, so the
// caller still learns of it.
void ShellIntegrationInstaller::Record(const std::function<void()>& action,
                                       const Ostrel::Diagnostics::DiagnosticsEvent& success,
                                       const Ostrel::Diagnostics::DiagnosticsEvent& failure)
{
    try {
        action();
    } catch (const std::exception& e) {
        Diagnostics::Failure(failure, e);
        throw;
    }
    // The action has already succeeded here, so a failure to read the registration back is only
    // traced and does not turn the result into an error.
    try {
        auto values = RegistrationValues();
        // Relies on RegistrationValues returning exactly five values in the order the event
        // expects; change both together.
        if (Diagnostics::Log() != nullptr)
            Diagnostics::Event(success, {values[0], values[1], values[2], values[3], values[4]});
    } catch (const std::exception& e) {
        Diagnostics::TraceWarning("Cannot read the shell integration back: " + ExceptionText(e), "Record",
                                  "ShellIntegrationInstaller");
    }
}

// Leaves the DLL at its staged path or throws before a registry entry is written. The order
// matters: first the folder's owner, then the copy, then the hash of what lies in the folder.
void ShellIntegrationInstaller::StageDll(const std::optional<std::string>& expectedSha256)
{
    const std::string folder = PersistentDir();
    const std::string dll = PersistentDll();
    // A folder that a standard user could have made holds nothing we register machine-wide.
    if (files_.DirectoryExists(folder) && !files_.IsOwnedByAdministrators(folder))
        throw InvalidOperationException("The folder '" + folder +
                                        "' is not owned by Administrators or SYSTEM; nothing is staged there.");
    files_.CreateProtectedDirectory(folder);

    auto source = HostModule::Path();
    if (!source)
        throw InvalidOperationException("ShellHostInfo.ModulePath has not been set.");
    const std::string from = source->string();
    bool copied = false;
    // The running module is the staged file itself, so there is nothing to copy, but its owner is
    // still checked.
    if (EqualsIgnoreAsciiCase(from, dll)) {
        if (!files_.IsOwnedByAdministrators(dll))
            throw InvalidOperationException("The staged '" + dll + "' is not owned by Administrators or SYSTEM.");
    } else if (!(files_.FileExists(dll) && files_.IsOwnedByAdministrators(dll) && files_.SameContent(from, dll))) {
        // Always our own bytes: an existing file is kept only when it is ours and equal to the
        // source (it may be loaded by Explorer and then cannot be replaced).
        files_.CopyTo(from, dll);
        // Tells VerifyStaged that this run wrote the file and may delete it on a mismatch.
        copied = true;
    }
    // Tests for presence, not for content: an empty digest still goes into the check and fails
    // there.
    if (expectedSha256)
        VerifyStaged(dll, *expectedSha256, copied);
}

void ShellIntegrationInstaller::VerifyStaged(const std::string& dll, const std::string& expectedSha256, bool copied)
{
    // The source sat in a folder the user can write to until the elevated process read it; only
    // the copy in the protected folder is what gets registered, so that is what is checked.
    auto actual = files_.FileSha256(dll);
    // An unreadable file and an empty expected digest both count as a mismatch.
    if (actual && !expectedSha256.empty() && EqualsIgnoreAsciiCase(*actual, expectedSha256))
        return;
    // A file that was already there is left in place, because an earlier registration may depend
    // on it.
    if (copied) {
        // An older registration may name this very path: it must not load the unchecked bytes.
        try {
            files_.DeleteOne(dll);
        } catch (const std::exception& e) {
            Diagnostics::TraceWarning("Cannot delete the unverified '" + dll + "': " + ExceptionText(e), "VerifyStaged",
                                      "ShellIntegrationInstaller");
        }
    }
    throw InvalidOperationException("The staged '" + dll + "' does not have the expected SHA-256 " +
                                    (expectedSha256.empty() ? std::string("(none valid given)") : expectedSha256) +
                                    " but " + actual.value_or("(unreadable)") + "; nothing is registered.");
}

// Creates the entry that Windows shows in its list of installed programs.
void ShellIntegrationInstaller::WriteUninstallEntry(const std::string& dll)
{
    auto key = registry_.CreateKey(Machine, UninstallKey);
    key->SetValue("DisplayName", UninstallDisplayName());
    key->SetValue("Publisher", ProductInfo::Current().CompanyName());
    key->SetValue("DisplayVersion", ProductVersion());
    key->SetValue("DisplayIcon", dll);
    key->SetValue("InstallLocation", PersistentDir());
    // The path is quoted because it can contain spaces; the comma and the name of the exported
    // function stay outside the quotes, as rundll32 expects.
    key->SetValue("UninstallString", "rundll32.exe \"" + dll + "\",UninstallShell");
    key->SetValue("NoModify", uint32_t{1});
    key->SetValue("NoRepair", uint32_t{1});
    // The size is only informative, so failing to get it does not stop the install.
    try {
        // Windows expects KiB in a DWORD. 1500000 bytes give 1464, and a file below 1024 bytes
        // gives 0, which is raised to 1.
        uint64_t kib = files_.FileSize(dll) / 1024;
        key->SetValue("EstimatedSize", static_cast<uint32_t>(std::clamp<uint64_t>(kib, 1, UINT32_MAX)));
    } catch (const std::exception& e) {
        Diagnostics::TraceWarning("Cannot write the estimated size of '" + dll + "': " + ExceptionText(e),
                                  "InstallRegistration", "ShellIntegrationInstaller");
    }
}

// Staging comes first because it is the step that refuses an unsuitable file. The uninstall entry
// follows, so an install that breaks off later can still be removed through it.
void ShellIntegrationInstaller::InstallRegistration(const std::optional<std::string>& expectedSha256)
{
    StageDll(expectedSha256);
    const std::string dll = PersistentDll();
    WriteUninstallEntry(dll);
    RegisterHandlerClsid(ThumbnailHandlerClsid, ThumbnailHandlerDisplayName(), dll, std::nullopt, false);
    // Unlike the thumbnail handler, the preview handler gets an AppID and an entry in the preview
    // handler list.
    RegisterHandlerClsid(PreviewHandlerClsid, PreviewHandlerDisplayName(), dll, ComRegistration::PreviewHostAppId,
                         true);
    WriteFallbackHandlers();
    // Property handler and WIC decoder are optional; without one its registration is skipped.
    if (auto property = PropertyHandlerType())
        ComRegistration::RegisterInProcessComObject(registry_, Machine, *property, dll, "Both");
    if (const auto* wic = WicDecoder())
        RegisterWicCodec(*wic, dll, true);
    CleanupLegacyExtensionKeys();
    // Old copies go only after the class entries name the new path, otherwise a registration could
    // point at a deleted file.
    RemoveStagedDlls(dll);
    // Comes last so that the shell rereads its associations when the entries are complete.
    files_.NotifyAssociationsChanged();
}

// Works from the entries to the files: once the class keys are gone, no new process is led to the
// DLL, which improves the chance that it can be deleted. The key deletions of this class trace
// their errors and continue, so one stuck key does not keep the rest installed.
void ShellIntegrationInstaller::UninstallRegistration()
{
    UnregisterHandlerClsid(ThumbnailHandlerClsid, false);
    UnregisterHandlerClsid(PreviewHandlerClsid, true);
    DeleteFallbackHandlers();
    if (auto property = PropertyHandlerType())
        ComRegistration::UnregisterComObject(registry_, Machine, *property);
    if (WicDecoder() != nullptr)
        UnregisterWicCodec();
    CleanupLegacyExtensionKeys();
    DeleteSubKeyTree(UninstallKey);
    files_.NotifyAssociationsChanged();
    // No file is kept, in contrast to the install, which spares the current one.
    RemoveStagedDlls(std::nullopt);
    // Also removes files in the folder that do not match the staged DLL name.
    TryDeleteFolder(PersistentDir());
}

void ShellIntegrationInstaller::RegisterHandlerClsid(const std::string& clsid, const std::string& displayName,
                                                     const std::string& dll, const std::optional<std::string>& appId,
                                                     bool inPreviewList)
{
    const std::string path = ClsidRoot + clsid;
    {
        auto key = registry_.CreateKey(Machine, path);
        // The empty name writes the key's default value, which COM takes as the class description.
        key->SetValue("", displayName);
        key->SetValue("DisplayName", displayName);
        // InstalledVersion reads this value back from the thumbnail handler's key.
        key->SetValue("Version", ProductVersion());
        if (appId)
            key->SetValue("AppID", *appId);
    }
    {
        auto key = registry_.CreateKey(Machine, path + "\\InprocServer32");
        // The default value is the path COM loads; RegisteredDll reads it back for the
        // diagnostics.
        key->SetValue("", dll);
        // "Both" lets COM create the object directly in the caller's apartment, whether
        // single-threaded or multithreaded.
        key->SetValue("ThreadingModel", std::string("Both"));
    }
    if (inPreviewList) {
        auto key = registry_.CreateKey(Machine, ComRegistration::PreviewHandlersKey);
        // The class id is the name of the value here, not of a subkey.
        key->SetValue(clsid, displayName);
    }
}

void ShellIntegrationInstaller::UnregisterHandlerClsid(const std::string& clsid, bool inPreviewList)
{
    // The handler is one value in the list, so only that value is deleted and the key stays for
    // the others. A failure here is traced and does not keep the class key from being removed.
    if (inPreviewList) {
        try {
            if (auto key = registry_.OpenKey(Machine, ComRegistration::PreviewHandlersKey, true))
                key->DeleteValue(clsid);
        } catch (const std::exception& e) {
            Diagnostics::TraceError("unregister preview list '" + clsid + "' failed: " + ExceptionText(e),
                                    "UnregisterHandlerClsid", "ShellIntegrationInstaller");
        }
    }
    DeleteSubKeyTree(ClsidRoot + clsid);
}

void ShellIntegrationInstaller::WriteShellExValue(const std::string& path, const std::string& clsid)
{
    // Errors are caught for each entry, so one locked extension does not cost the others their
    // handler.
    try {
        registry_.CreateKey(Machine, path)->SetValue("", clsid);
    } catch (const std::exception& e) {
        Diagnostics::TraceError("shellex '" + path + "' failed: " + ExceptionText(e), "WriteShellExValue",
                                "ShellIntegrationInstaller");
    }
}

// Writes below SystemFileAssociations, which the shell consults when the program that owns the
// extension has no handler of its own. The handler of another program's file type is therefore not
// replaced.
void ShellIntegrationInstaller::WriteFallbackHandlers()
{
    for (const auto& ext : ExtensionsFor(FileTypeRoles::Thumbnail))
        WriteShellExValue(Associations + ext + "\\ShellEx\\" + ComRegistration::IThumbnailProviderId,
                          ThumbnailHandlerClsid);
    for (const auto& ext : ExtensionsFor(FileTypeRoles::Preview))
        WriteShellExValue(Associations + ext + "\\ShellEx\\" + ComRegistration::IPreviewHandlerId, PreviewHandlerClsid);
}

void ShellIntegrationInstaller::DeleteFallbackHandlers()
{
    // Collects both roles into one list without repeats, ignoring case, so that an extension with
    // thumbnail and preview is handled once.
    std::vector<std::string> extensions;
    auto add = [&](const std::vector<std::string>& list) {
        for (const auto& ext : list) {
            bool seen = std::any_of(extensions.begin(), extensions.end(),
                                    [&](const std::string& e) { return EqualsIgnoreAsciiCase(e, ext); });
            if (!seen)
                extensions.push_back(ext);
        }
    };
    add(ExtensionsFor(FileTypeRoles::Thumbnail));
    add(ExtensionsFor(FileTypeRoles::Preview));
    for (const auto& ext : extensions) {
        const std::string shellEx = Associations + ext + "\\ShellEx";
        // Both interface keys are deleted whichever role the extension has; a missing one is no
        // error.
        DeleteSubKeyTree(shellEx + "\\" + ComRegistration::IThumbnailProviderId);
        DeleteSubKeyTree(shellEx + "\\" + ComRegistration::IPreviewHandlerId);
        // ShellEx may hold handlers of other software, so it goes only when nothing is left in it.
        TryDeleteIfEmpty(shellEx);
    }
}

// Describes the decoder in its class key and then lists it under the decoder category.
void ShellIntegrationInstaller::RegisterWicCodec(const Wic::WicDecoderInfo& info, const std::string& dll, bool lossless)
{
    const std::string path = std::string(ClsidRoot) + WicDecoderClsid;
    const std::string friendly = info.FriendlyName();
    {
        auto key = registry_.CreateKey(Machine, path);
        key->SetValue("", friendly);
        key->SetValue("FriendlyName", friendly);
        key->SetValue("Author", ProductInfo::Current().CompanyName());
        key->SetValue("Description", friendly);
        key->SetValue("Version", ProductVersion());
        key->SetValue("ContainerFormat", FormatClassId(info.ContainerFormat));
        key->SetValue("Vendor", FormatClassId(Wic::WicCodecInfo::Vendor()));
        key->SetValue("MimeTypes", Join(info.MimeTypes, ","));
        // The extensions come from the product's WIC role, not from the decoder description that
        // supplies the other details.
        key->SetValue("FileExtensions", Join(ExtensionsFor(FileTypeRoles::WicDecode), ","));
        key->SetValue("ArbitrationPriority", uint32_t{0});
        key->SetValue("SupportAnimation", uint32_t{0});
        key->SetValue("SupportChromaKey", uint32_t{0});
        key->SetValue("SupportLossless", uint32_t{lossless ? 1u : 0u});
        key->SetValue("SupportMultiframe", uint32_t{0});
    }
    {
        auto key = registry_.CreateKey(Machine, path + "\\InprocServer32");
        key->SetValue("", dll);
        key->SetValue("ThreadingModel", std::string("Both"));
    }
    // The key name alone carries the pixel format, so the new key is closed again without a value.
    for (const auto& format : info.PixelFormats)
        registry_.CreateKey(Machine, path + "\\Formats\\" + FormatClassId(format));
    // Each signature gets a subkey named by its index, "0", "1" and so on. WIC compares these
    // bytes with the start of a file to choose a decoder.
    for (size_t i = 0; i < info.Patterns.size(); ++i) {
        const auto& pattern = info.Patterns[i];
        auto key = registry_.CreateKey(Machine, path + "\\Patterns\\" + std::to_string(i));
        key->SetValue("Position", pattern.Position);
        key->SetValue("Length", static_cast<uint32_t>(pattern.Bytes.size()));
        key->SetValue("Pattern", pattern.Bytes);
        // One 0xFF for each pattern byte makes every bit count: a 4-byte pattern gets a 4-byte
        // mask of FF FF FF FF.
        key->SetValue("Mask", std::vector<uint8_t>(pattern.Bytes.size(), 0xFF));
    }
    // Written last, so that WIC finds the decoder only when its description is complete.
    auto instance = registry_.CreateKey(Machine, WicInstanceKey());
    instance->SetValue("", friendly);
    instance->SetValue("CLSID", std::string(WicDecoderClsid));
    instance->SetValue("FriendlyName", friendly);
}

void ShellIntegrationInstaller::UnregisterWicCodec()
{
    // The reverse of registering: the listing goes first, so WIC is not led to a class that is
    // already gone.
    DeleteSubKeyTree(WicInstanceKey());
    DeleteSubKeyTree(std::string(ClsidRoot) + WicDecoderClsid);
}

void ShellIntegrationInstaller::DeleteSubKeyTree(const std::string& path)
{
    try {
        // A key is deleted through its parent: "Software\Classes\X" opens "Software\Classes" and
        // deletes "X" there. When the parent is missing there is nothing to do.
        auto [parent, leaf] = SplitParent(path);
        if (auto key = registry_.OpenKey(Machine, parent, true))
            key->DeleteSubKeyTree(leaf);
    } catch (const std::exception& e) {
        Diagnostics::TraceError("delete '" + path + "' failed: " + ExceptionText(e), "DeleteSubKeyTree",
                                "ShellIntegrationInstaller");
    }
}

void ShellIntegrationInstaller::TryDeleteIfEmpty(const std::string& path)
{
    try {
        auto key = registry_.OpenKey(Machine, path, false);
        // Values count as content too, since a key without subkeys may still hold settings of
        // other software.
        if (key && key->SubKeyNames().empty() && key->ValueNames().empty()) {
            // Closes the read handle first; Windows keeps a deleted key pending while a handle to
            // it is open.
            key.reset();
            DeleteSubKeyTree(path);
        }
    } catch (const std::exception& e) {
        Diagnostics::TraceError("prune '" + path + "' failed: " + ExceptionText(e), "TryDeleteIfEmpty",
                                "ShellIntegrationInstaller");
    }
}

std::vector<std::string> ShellIntegrationInstaller::EnumerateStagedDlls()
{
    std::vector<std::string> staged;
    const std::string folder = PersistentDir();
    // No folder means nothing was staged, and the listing call is not reached.
    if (!files_.DirectoryExists(folder))
        return staged;
    for (const auto& file : files_.ListFiles(folder)) {
        std::string name = LeafName(file);
        // Matches by prefix and ending, so copies of other versions, such as
        // "Tarvo.Shell.1.2.0.dll", are found as well.
        if (StartsWithIgnoringCase(name, "Tarvo.Shell") && EndsWithIgnoringCase(name, ".dll"))
            staged.push_back(file);
    }
    return staged;
}

// Deletes the staged DLLs except the one to keep; with no name given it deletes each of them.
void ShellIntegrationInstaller::RemoveStagedDlls(const std::optional<std::string>& keep)
{
    std::vector<std::string> staged;
    try {
        staged = EnumerateStagedDlls();
    } catch (const std::exception& e) {
        Diagnostics::TraceError("remove DLLs failed: " + ExceptionText(e), "RemoveStagedDlls",
                                "ShellIntegrationInstaller");
        return;
    }
    for (const auto& file : staged) {
        if (keep && EqualsIgnoreAsciiCase(file, *keep))
            continue;
        // A DLL still loaded by Explorer cannot be deleted. It is handed to the system for the
        // next restart, and the loop goes on with the other files.
        try {
            files_.DeleteOne(file);
        } catch (const std::exception& e) {
            Diagnostics::TraceWarning("Cannot delete the staged '" + file +
                                          "', it is scheduled for the next reboot: " + ExceptionText(e),
                                      "RemoveStagedDlls", "ShellIntegrationInstaller");
            ScheduleDeleteOnReboot(file);
        }
    }
}

void ShellIntegrationInstaller::ScheduleDeleteOnReboot(const std::string& file)
{
    // The delete may have failed because the file was already gone, and then there is nothing to
    // schedule.
    if (!files_.FileExists(file))
        return;
    // The returned optional holds an error code on failure and is empty on success.
    if (auto error = files_.ScheduleDeleteOnReboot(file))
        Diagnostics::TraceError("schedule-delete '" + file + "' failed: " + std::to_string(*error),
                                "ScheduleDeleteOnReboot", "ShellIntegrationInstaller");
}

// A file that cannot be deleted is traced and skipped. The folder then still has content, and a
// failure to remove it ends in the outer handler without reaching the caller.
void ShellIntegrationInstaller::TryDeleteFolder(const std::string& folder)
{
    try {
        for (const auto& file : files_.ListFiles(folder)) {
            try {
                files_.DeleteOne(file);
            } catch (const std::exception& e) {
                Diagnostics::TraceWarning("Cannot delete '" + file + "': " + ExceptionText(e), "TryDeleteFolder",
                                          "ShellIntegrationInstaller");
            }
        }
        files_.RemoveFolder(folder);
    } catch (const std::exception& e) {
        Diagnostics::TraceWarning("Cannot delete the folder '" + folder + "': " + ExceptionText(e), "TryDeleteFolder",
                                  "ShellIntegrationInstaller");
    }
}

// None covers both "not installed" and "could not be read"; the trace tells the second case.
std::optional<std::string> ShellIntegrationInstaller::InstalledVersion()
{
    try {
        auto key = registry_.OpenKey(Machine, ClsidRoot + std::string(ThumbnailHandlerClsid), false);
        return key ? key->GetString("Version") : std::nullopt;
    } catch (const std::exception& e) {
        Diagnostics::TraceWarning("Cannot read the installed shell integration version: " + ExceptionText(e),
                                  "InstalledVersion", "ShellIntegrationInstaller");
        return std::nullopt;
    }
}

std::optional<std::string> ShellIntegrationInstaller::RegisteredDll(const std::string& clsid)
{
    // Registry errors pass through to the caller here, unlike in InstalledVersion.
    auto key = registry_.OpenKey(Machine, ClsidRoot + clsid + "\\InprocServer32", false);
    return key ? key->GetString("") : std::nullopt;
}

// True only when the extension's entry names exactly our class; a missing entry and one of another
// handler both give false.
bool ShellIntegrationInstaller::FallsThrough(const std::string& extension, const std::string& interfaceId,
                                             const std::string& clsid)
{
    auto key = registry_.OpenKey(Machine, Associations + extension + "\\ShellEx\\" + interfaceId, false);
    auto value = key ? key->GetString("") : std::nullopt;
    return value && EqualsIgnoreAsciiCase(*value, clsid);
}

// Tells which copy of the module is running: "staged" for the registered path, "package" for one
// below the package folder, "other" for the rest, and none when the module path is unknown.
std::optional<std::string> ShellIntegrationInstaller::LoadedCopy()
{
    auto module = files_.RunningModulePath();
    if (!module)
        return std::nullopt;
    auto registered = RegisteredDll(ThumbnailHandlerClsid);
    // Tested before the package folder, so a registered copy counts as "staged" wherever it lies.
    if (registered && EqualsIgnoreAsciiCase(*module, *registered))
        return "staged";
    auto package = files_.PackagePath();
    if (!package)
        return "other";
    // Trailing slashes are cut and one backslash is added, so the match ends at a folder boundary:
    // "C:\App" does not match "C:\App2\x.dll".
    std::string prefix = *package;
    while (!prefix.empty() && (prefix.back() == '\\' || prefix.back() == '/'))
        prefix.pop_back();
    return StartsWithIgnoringCase(*module, prefix + "\\") ? "package" : "other";
}

// Reads the state back from the registry rather than from what the install meant to write. Record
// uses the values by position.
std::vector<Ostrel::Diagnostics::DiagnosticsValue> ShellIntegrationInstaller::RegistrationValues()
{
    // Gives text such as "3/4": three of the four extensions of that role lead to our class.
    auto count = [this](FileTypeRoles role, const char* iid, const char* clsid) {
        auto extensions = ExtensionsFor(role);
        size_t n = std::count_if(extensions.begin(), extensions.end(),
                                 [&](const std::string& ext) { return FallsThrough(ext, iid, clsid); });
        return std::to_string(n) + "/" + std::to_string(extensions.size());
    };
    auto thumbnailDll = RegisteredDll(ThumbnailHandlerClsid);
    // Needs both handler classes; a half-finished registration counts as not installed.
    bool installed = thumbnailDll && RegisteredDll(PreviewHandlerClsid);
    auto version = InstalledVersion();
    bool dllExists = thumbnailDll && files_.FileExists(*thumbnailDll);
    // A missing version is passed as an empty value, so the later ones keep their positions.
    return {installed,
            version ? Ostrel::Diagnostics::DiagnosticsValue(*version) : Ostrel::Diagnostics::DiagnosticsValue(),
            dllExists, count(FileTypeRoles::Thumbnail, ComRegistration::IThumbnailProviderId, ThumbnailHandlerClsid),
            count(FileTypeRoles::Preview, ComRegistration::IPreviewHandlerId, PreviewHandlerClsid)};
}

std::vector<Ostrel::Diagnostics::DiagnosticsValue> ShellIntegrationInstaller::DiagnosticsValues()
{
    auto values = RegistrationValues();
    auto loaded = LoadedCopy();
    // Adds a sixth value in both cases, empty when the module path is unknown, so the number of
    // values stays the same.
    if (loaded)
        values.emplace_back(*loaded);
    else
        values.emplace_back();
    return values;
}

} // namespace Ostrel::Peekora::Core::Hosting
