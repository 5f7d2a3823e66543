/*
 * Checks how IOUtilities behaves on Windows with real files: locked and read-only files, paths
 * beyond MAX_PATH and device names. Tests prepare a state inside a ScratchFolder, partly through
 * direct Win32 calls, then compare the returned flags with what is on disk. The lock test also
 * routes Diagnostics through a sink that refers to a local vector, so the sink has to be cleared
 * before that vector goes away.
 */
#include <fstream>

#include <gtest/gtest.h>

#include <windows.h>

#include "CoreTestSupport.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/IOUtilities.h"

using namespace Ostrel::Peekora::Core;
using CoreTests::ScratchFolder;

namespace {

// Owns the handle and closes it at scope end, also when an ASSERT returns early. Declared after
// the ScratchFolder, it is destroyed first, so the lock is gone before the folder's own cleanup.
struct Handle {
    HANDLE Value;
    ~Handle()
    {
        if (Value != INVALID_HANDLE_VALUE)
            ::CloseHandle(Value);
    }
};

TEST(IOUtilitiesWin32Tests, SharingViolationsAreWarnings)
{
    ScratchFolder folder;
    auto file = folder.Path() / "locked.txt";
    auto source = folder.Path() / "source.txt";
    CoreTests::WriteAll(file, "x");
    CoreTests::WriteAll(source, "y");
    // Share mode 0 refuses any other open of the file, including one for deletion, for as long as
    // this handle lives.
    Handle lock{::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)};
    ASSERT_NE(lock.Value, INVALID_HANDLE_VALUE);
    std::vector<std::string> warnings;
    Diagnostics::SetSink([&](TraceLevel, const std::string& text) { warnings.push_back(text); });
    EXPECT_FALSE(IOUtilities::FileDelete(file, true, false));
    EXPECT_FALSE(IOUtilities::FileOverwrite(source, file, false, false));
    Diagnostics::SetSink(nullptr);
    EXPECT_EQ(CoreTests::ReadAll(source), "y");
    ASSERT_EQ(warnings.size(), 2u);
    // The code is the HRESULT form of Win32 error 32: 0x80070000 plus 0x20.
    EXPECT_NE(warnings[0].find("0x80070020"), std::string::npos) << warnings[0]; // ERROR_SHARING_VIOLATION
    EXPECT_NE(warnings[1].find("0x80070020"), std::string::npos) << warnings[1];
    // A locked source: the copy fails and the destination keeps its content.
    auto kept = folder.Path() / "kept.txt";
    CoreTests::WriteAll(kept, "old");
    EXPECT_FALSE(IOUtilities::FileOverwrite(file, kept, true, false));
    EXPECT_EQ(CoreTests::ReadAll(kept), "old");
    try {
        // With the last argument true the same failure is thrown instead of traced, and the
        // message names the failing API call.
        IOUtilities::FileDelete(file, false, true);
        ADD_FAILURE() << "deleted a file held without sharing";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("DeleteFileW"), std::string::npos);
    }
}

TEST(IOUtilitiesWin32Tests, ReadOnlyAttributeIsTheSystemsOwn)
{
    ScratchFolder folder;
    auto file = folder.Path() / "ro.txt";
    CoreTests::WriteAll(file, "x");
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_FALSE(IOUtilities::FileDelete(file, false, false));
    // The second argument is what lets a read-only file be deleted; the call above passed false
    // and failed.
    EXPECT_TRUE(IOUtilities::FileDelete(file, true, false));
    EXPECT_EQ(::GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(IOUtilitiesWin32Tests, LongPathsAndDeviceNames)
{
    ScratchFolder folder;
    // A folder chain well past MAX_PATH.
    auto deep = folder.Path();
    // Eight folders of 41 characters, separator included, add 328 to the path, so the check for
    // more than 300 holds wherever the scratch folder is.
    for (int i = 0; i < 8; ++i)
        deep /= std::wstring(40, static_cast<wchar_t>(L'a' + i));
    auto file = deep / L"file.txt";
    ASSERT_GT(file.wstring().size(), 300u);
    // Creating the chain may succeed or fail depending on the system; the returned flag only has
    // to match what is on disk.
    bool made = IOUtilities::FileEnsureDirectory(file, false);
    EXPECT_EQ(made, IOUtilities::PathIsDirectory(deep));
    EXPECT_TRUE(IOUtilities::PathIsValid(file));
    EXPECT_FALSE(IOUtilities::PathIsValid(std::wstring(L"C:\\") + std::wstring(33000, L'x')));

    // Device names are not files a user chose: never a file, and a name made from one is escaped.
    EXPECT_FALSE(IOUtilities::PathIsDirectory(folder.Path() / L"NUL"));
    EXPECT_EQ(IOUtilities::NameToValidFileName("nul", U'_'), std::string("_006E_0075_006C"));
    // An export named "nul.x" must land in a real file, not in the NUL device.
    auto exportName = IOUtilities::NameToValidFileName("nul.x", U'_');
    ASSERT_TRUE(exportName);
    EXPECT_EQ(*exportName, "_006E_0075_006C.x");
    auto exportPath = folder.Path() / PathFromUtf8(*exportName);
    {
        std::ofstream out(exportPath, std::ios::binary);
        out << "data";
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(exportPath));

    auto compact = IOUtilities::PathCompact(L"C:\\a very long folder name\\another long folder\\file.jp2", 20);
    ASSERT_TRUE(compact);
    // A limit of 20 leaves at most 19 characters of text.
    EXPECT_LE(compact->size(), 19u);
    EXPECT_NE(compact->find("..."), std::string::npos) << *compact;
}

} // namespace
