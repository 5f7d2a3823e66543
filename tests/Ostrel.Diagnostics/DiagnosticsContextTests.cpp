/*
 * Pins the text forms in which system facts appear in a log, then checks that a new log file
 * really opens with them. The first three tests call static functions that turn raw numbers and
 * strings into names, so they need no particular machine. The last one enables a log in a scratch
 * folder and reads the file back, where values depend on the machine and only the order of the
 * marks and a few fields are fixed.
 */
#include <gtest/gtest.h>

#include <map>

#include "DiagnosticsTestSupport.h"
#include "Ostrel.Diagnostics/DiagnosticsContext.h"
#include "Ostrel.Diagnostics/DiagnosticsLog.h"

using namespace Ostrel::Diagnostics;
using namespace DiagnosticsTests;

// Several vendor strings also contain the word "Virtual", as in "VirtualBox", yet get their own
// name, so the specific vendors must be tried before the generic one. Letter case does not matter,
// and the sandbox flag turns a Hyper-V match into "Windows Sandbox".
TEST(DiagnosticsContextTests, VirtualMachineVendorsInTableOrder)
{
    struct Case {
        const char* smbios;
        bool sandbox;
        std::optional<std::string> want;
    } cases[] = {
        {"Microsoft Hyper-V Virtual Machine", false, "Hyper-V"},
        {"Microsoft hyper-v Virtual Machine", true, "Windows Sandbox"},
        {"vmware, inc. VMware7,1", false, "VMWare"},
        {"innotek GmbH VirtualBox VBOX", false, "Virtual Box"},
        {"QEMU Standard PC Bochs", false, "Bochs"},
        {"Xen HVM domU", false, "Xen"},
        {"Some Virtual Platform", false, "Generic Virtual Machine"},
        {"Dell Inc. Latitude", false, std::nullopt},
        {"", false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DiagnosticsContext::VirtualMachineName(c.smbios, c.sandbox), c.want) << c.smbios;
}

TEST(DiagnosticsContextTests, NamingRules)
{
    EXPECT_EQ(DiagnosticsContext::IntegrityLevelName(0x2000), "Medium");
    EXPECT_EQ(DiagnosticsContext::IntegrityLevelName(0x2100), "MediumPlus");
    EXPECT_EQ(DiagnosticsContext::IntegrityLevelName(0), "Untrusted");
    // Names belong to exact values, not ranges: 0x1500 has none and comes out as eight hex digits.
    EXPECT_EQ(DiagnosticsContext::IntegrityLevelName(0x1500), "0x00001500");
    EXPECT_EQ(DiagnosticsContext::ElevationTypeName(3), "Limited");
    EXPECT_EQ(DiagnosticsContext::ElevationTypeName(7), "7");
    // A true first argument decides the name, whatever the number says. Without it the number is
    // looked up, and an unknown one is printed in decimal.
    EXPECT_EQ(DiagnosticsContext::DpiAwarenessName(true, 0), "PerMonitorV2");
    EXPECT_EQ(DiagnosticsContext::DpiAwarenessName(false, 2), "PerMonitor");
    EXPECT_EQ(DiagnosticsContext::DpiAwarenessName(false, -1), "-1");

    EXPECT_EQ(DiagnosticsContext::ThemeName(0u), "dark");
    EXPECT_EQ(DiagnosticsContext::ThemeName(1u), "light");
    // A missing setting counts as light; only a zero means dark.
    EXPECT_EQ(DiagnosticsContext::ThemeName(std::nullopt), "light");

    // The second and third arguments are the integrated and external bits. Here 4 and 8 are both
    // set, and the extra 0x80 is ignored.
    EXPECT_EQ(DiagnosticsContext::DigitizerName(4 | 8 | 0x80, 4, 8), "both");
    EXPECT_EQ(DiagnosticsContext::DigitizerName(1, 1, 2), "integrated");
    EXPECT_EQ(DiagnosticsContext::DigitizerName(2, 1, 2), "external");
    EXPECT_EQ(DiagnosticsContext::DigitizerName(0x80, 1, 2), "none");

    EXPECT_EQ(DiagnosticsContext::ScalePercent(96), 100);
    EXPECT_EQ(DiagnosticsContext::ScalePercent(120), 125);
    EXPECT_EQ(DiagnosticsContext::ScalePercent(144), 150);
    // 96 DPI is 100 percent, so 120 gives 120 * 100 / 96 = 125. This input would give about 4.47
    // billion, which is held at the largest int.
    EXPECT_EQ(DiagnosticsContext::ScalePercent(0xFFFFFFFFu), 2147483647);

    // The test is for the prefix "ica" in either case, so the bare "ICA" passes and the shorter
    // "IC" does not.
    EXPECT_TRUE(DiagnosticsContext::IsIcaSessionName("ica-tcp#0"));
    EXPECT_TRUE(DiagnosticsContext::IsIcaSessionName("ICA"));
    EXPECT_FALSE(DiagnosticsContext::IsIcaSessionName("Console"));
    EXPECT_FALSE(DiagnosticsContext::IsIcaSessionName("IC"));
    EXPECT_FALSE(DiagnosticsContext::IsIcaSessionName(std::nullopt));
}

TEST(DiagnosticsContextTests, GigabytesAndHexIds)
{
    EXPECT_EQ(DiagnosticsLog::Gigabytes(std::nullopt), std::nullopt);
    EXPECT_EQ(DiagnosticsLog::Gigabytes(0), "0.0GB");
    // A gigabyte is 2^30 bytes here, and the result has one decimal.
    EXPECT_EQ(DiagnosticsLog::Gigabytes(uint64_t{34037615820}), "31.7GB");
    // Exactly 1.05 GiB rounds away from zero; one byte less stays at 1.0.
    EXPECT_EQ(DiagnosticsLog::Gigabytes(uint64_t{1127428915} + 1), "1.1GB");
    // 1.05 times 2^30 is 1127428915.2, so this count lies just below the midpoint and the next one
    // just above it.
    EXPECT_EQ(DiagnosticsLog::Gigabytes(uint64_t{1127428915}), "1.0GB");
    EXPECT_EQ(DiagnosticsLog::Gigabytes(UINT64_MAX), "17179869184.0GB");
    EXPECT_EQ(DiagnosticsLog::HexId(0x10DE), "0x10DE");
    // Hex ids are padded to four digits, but longer ones are not cut.
    EXPECT_EQ(DiagnosticsLog::HexId(0x1), "0x0001");
    EXPECT_EQ(DiagnosticsLog::HexId(0x10005), "0x10005");
}

// Every new log file starts with the system marks, in order; facts the system cannot give are "-".
TEST(DiagnosticsContextTests, ANewFileStartsWithTheContextMarks)
{
    ScratchFolder folder;
    auto clock = std::make_shared<ManualClock>();
    DiagnosticsLog::Options options;
    options.Clock = clock;
    options.ProcessName = "Quarnel";
    options.ProcessId = 21;
    auto log = DiagnosticsLog::Create(folder.Path(), "Quarnel Preview", "1.4.0.0", options);
    log->Enable(DiagnosticsLevel::Detailed);
    auto lines = Lines(ReadAll(log->LogPath()));
    std::vector<std::string> words;
    std::map<std::string, std::string> byWord;
    for (const auto& line : lines) {
        // The header line begins with "#" and has no space before it, so it is passed over here.
        auto mark = line.find(" # ");
        if (mark == std::string::npos)
            continue;
        std::string rest = line.substr(mark + 3);
        std::string word = rest.substr(0, rest.find(' '));
        // How many "failed" and "adapter" marks appear depends on the machine, so they stay out of
        // the order check.
        if (word != "failed" && word != "adapter")
            words.push_back(word);
        byWord[word] = line;
        // Every value is one token: the line never breaks and never carries a tab.
        EXPECT_EQ(line.find('\t'), std::string::npos) << line;
    }
    EXPECT_EQ(words, (std::vector<std::string>{"start", "system", "process", "machine", "display", "input"}));
    std::string process = byWord["process"];
    EXPECT_NE(process.find(" # process arch=X64 runtime="), std::string::npos) << process;
    EXPECT_NE(process.find(" aot=True "), std::string::npos) << process;
    EXPECT_NE(process.find(" package=- "), std::string::npos) << process;
#ifndef _WIN32
    EXPECT_NE(byWord["machine"].find(" vm=-"), std::string::npos) << byWord["machine"];
#endif
}
