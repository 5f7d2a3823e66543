/*
 * Reads the system facts from the Windows machine that runs the tests. Values that differ between
 * machines are checked only for being present or plausible, and failures are gathered through the
 * context's callback. The theme and remote session tests change the user's registry or the process
 * environment to force a known answer. They read the context again after each change, so they also
 * require that it does not keep earlier answers.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <set>

#include "Ostrel.Diagnostics/DiagnosticsContext.h"

using namespace Ostrel::Diagnostics;

namespace {

const wchar_t* PersonalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Sets (or with no value deletes) a value under HKCU Personalize for the length of a test.
class PersonalizeValue {
  public:
    // Creates the key if it is missing, then deletes the value, so a test begins with the value
    // absent.
    explicit PersonalizeValue(const wchar_t* name) : name_(name)
    {
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, PersonalizeKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        key_ = key;
        RegDeleteValueW(key_, name_);
    }
    ~PersonalizeValue()
    {
        RegDeleteValueW(key_, name_);
        RegCloseKey(key_);
    }
    void SetDword(DWORD value)
    {
        RegSetValueExW(key_, name_, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    void SetString(const wchar_t* value)
    {
        // The size is in bytes and must include the terminating null: L"0" is two characters, so 4
        // bytes.
        RegSetValueExW(key_, name_, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                       static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
    }
    void Delete() { RegDeleteValueW(key_, name_); }

  private:
    HKEY key_ = nullptr;
    // Only the pointer is kept, so the name must outlive this object; a string literal does.
    const wchar_t* name_;
};

} // namespace

TEST(DiagnosticsContextWindows, EveryFactReadsWithoutFailingTheCaller)
{
    std::set<std::string> failed;
    // The callback may run during any of the reads below, so the names are judged at the very end.
    // A set is enough because only the names matter.
    DiagnosticsContext context([&](const std::string& name, const std::exception&) { failed.insert(name); });
    auto version = context.OSVersion();
    ASSERT_TRUE(version.has_value());
    // Three dots mean four parts in the version number.
    EXPECT_EQ(std::count(version->begin(), version->end(), '.'), 3) << *version;
    EXPECT_TRUE(context.IsAheadOfTime());
    EXPECT_GE(context.MonitorCount(), 1);
    auto scales = context.MonitorScales();
    EXPECT_TRUE(scales.has_value());
    auto memory = context.PhysicalMemory();
    ASSERT_TRUE(memory.has_value());
    EXPECT_GT(*memory, 0u);
    EXPECT_EQ(context.PackageFullName(), std::nullopt) << "a test process has no package identity";
    EXPECT_TRUE(context.SessionId().has_value());
    EXPECT_TRUE(context.Pen().has_value());
    // The rest must answer something or nothing, never throw.
    (void)context.OSRelease(), (void)context.OSEdition(), (void)context.KernelVersion();
    (void)context.ElevationType(), (void)context.IntegrityLevel(), (void)context.IsAppContainer();
    (void)context.DpiAwareness(), (void)context.ProcessorName(), (void)context.VirtualMachineType();
    (void)context.SystemDpi(), (void)context.IsHighContrast(), (void)context.IsDigitizerReady();
    (void)context.MaximumTouches(), (void)context.Touch();
    // A std::string can hold null characters, so this finds padding that was copied along from a
    // fixed-size buffer.
    for (const auto& adapter : context.Adapters())
        EXPECT_EQ(adapter.Description.find('\0'), std::string::npos);

    // A failed fact reaches the callback under its property's name.
    static const std::set<std::string> properties = {"OSVersion",      "OSRelease",
                                                     "OSEdition",      "KernelVersion",
                                                     "ElevationType",  "IntegrityLevel",
                                                     "IsAppContainer", "PackageFullName",
                                                     "SessionId",      "IsRemoteSession",
                                                     "DpiAwareness",   "ProcessorName",
                                                     "PhysicalMemory", "AvailablePhysicalMemory",
                                                     "MemoryLoad",     "VirtualMachineType",
                                                     "SystemDpi",      "MonitorCount",
                                                     "MonitorScales",  "Pen",
                                                     "Touch",          "IsDigitizerReady",
                                                     "MaximumTouches", "AppsTheme",
                                                     "SystemTheme",    "IsHighContrast",
                                                     "Adapters"};
    // A name outside the list means that a property reports its failure under a different word
    // than its own.
    for (const auto& name : failed)
        EXPECT_TRUE(properties.count(name)) << name;
}

TEST(DiagnosticsContextWindows, ThemeIsDarkOnlyForADwordZero)
{
    PersonalizeValue apps(L"AppsUseLightTheme");
    // The failure callback is optional. One context serves all the steps, so each call has to read
    // the registry anew.
    DiagnosticsContext context;
    EXPECT_EQ(context.AppsTheme(), "light"); // missing
    apps.SetDword(0);
    EXPECT_EQ(context.AppsTheme(), "dark");
    apps.SetDword(1);
    EXPECT_EQ(context.AppsTheme(), "light");
    apps.Delete();
    apps.SetString(L"0");
    EXPECT_EQ(context.AppsTheme(), "light"); // a string is not a DWORD
}

TEST(DiagnosticsContextWindows, CitrixSessionNameMeansRemote)
{
    DiagnosticsContext context;
    // In a real remote session the "Console" case below could not be expected to answer false.
    if (GetSystemMetrics(SM_REMOTESESSION) != 0)
        GTEST_SKIP() << "a real remote session";
    wchar_t previous[256];
    // The return value is 0 when the variable does not exist. Passing nullptr later then removes
    // it again instead of leaving the test's value behind.
    DWORD had = GetEnvironmentVariableW(L"SESSIONNAME", previous, 256);
    SetEnvironmentVariableW(L"SESSIONNAME", L"ica-tcp#0");
    // Both answers are stored first and checked only after the variable has been put back.
    bool ica = context.IsRemoteSession();
    SetEnvironmentVariableW(L"SESSIONNAME", L"Console");
    bool console = context.IsRemoteSession();
    SetEnvironmentVariableW(L"SESSIONNAME", had ? previous : nullptr);
    EXPECT_TRUE(ica);
    EXPECT_FALSE(console);
}
