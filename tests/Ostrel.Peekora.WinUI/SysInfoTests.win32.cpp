/*
 * Reads the whole fact table on a real Windows system with a real window, once through the dump
 * and once fact by fact. The values depend on the machine, so most checks look for names and
 * absence of exceptions; the architecture and bitness checks need a 64-bit x64 build.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "Ostrel.Peekora.WinUI/Utilities/AppSysInfo.h"

using Ostrel::Peekora::WinUI::Utilities::AppSysInfo;

namespace {

TEST(AppSysInfoOnWindows, EveryFactIsListedWithAWindowAndNoneThrows)
{
    // STATIC is a system window class, so nothing has to be registered first. The window is
    // created without WS_VISIBLE and never appears on screen.
    HWND window = CreateWindowExW(0, L"STATIC", L"probe", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    AppSysInfo info;
    // The handle is passed as an integer, so the window must exist until the last fact has been
    // read.
    info.Window = reinterpret_cast<uintptr_t>(window);
    info.Separator = " | ";
    std::string dump;
    ASSERT_NO_THROW(dump = info.ToString());
    for (const auto& fact : AppSysInfo::Facts())
        EXPECT_NE(dump.find(std::string(fact.Name) + ": "), std::string::npos) << fact.Name;
    EXPECT_NE(dump.find("OSVersion: Microsoft Windows NT "), std::string::npos);
    EXPECT_NE(dump.find("ProcessArchitecture: X64\r\n"), std::string::npos);
    EXPECT_NE(dump.find("Bitness: 64-bit\r\n"), std::string::npos);
    // Every fact is read directly too, each on its own.
    for (const auto& fact : AppSysInfo::Facts())
        EXPECT_NO_THROW(fact.Read(info)) << fact.Name;
    // Puts the machine's actual values into the test log.
    std::cout << dump;
    DestroyWindow(window);
}

} // namespace
