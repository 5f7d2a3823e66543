/*
 * Checks the file and path helpers on real files in scratch folders: making names valid, testing,
 * deleting and copying files, creating folders and shortening paths. Several tests go through two
 * failure styles: without throw-on-error a refused delete, copy or folder answers false and writes
 * one warning, with it the same kind of failure throws. The warnings are caught by a recorder that
 * takes the place of the trace sink.
 */
#include <gtest/gtest.h>

#include "CoreTestSupport.h"
#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/IOUtilities.h"

using namespace Ostrel::Peekora::Core;
using CoreTests::ScratchFolder;

namespace {

// Keeps the texts of warnings and ignores other levels. The sink points to this object, so it is
// cleared in the destructor. Tests that go on afterwards put the recorder in a block of its own,
// so that the count covers one call.
struct WarningRecorder {
    std::vector<std::string> Texts;
    WarningRecorder()
    {
        Diagnostics::SetSink([this](TraceLevel level, const std::string& text) {
            if (level == TraceLevel::Warning)
                Texts.push_back(text);
        });
    }
    ~WarningRecorder() { Diagnostics::SetSink(nullptr); }
};

void MakeReadOnly(const std::filesystem::path& p)
{
    // Removes the write bits and leaves the others alone; on Windows this sets the read-only
    // attribute.
    std::filesystem::permissions(p,
                                 std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
}

TEST(IOUtilitiesTests, NameToValidFileName)
{
    const std::u32string diamond = U"\u2666";
    // A forbidden character becomes the escape character and four hex digits, so a colon turns
    // into 003A behind the mark. Outer spaces and trailing dots are cut, runs of spaces shrink to
    // one, tabs, U+0085 and U+00A0 become spaces, and a control character such as 0x01 vanishes.
    // If nothing is left, there is no name. The literals are split after \xA6 because a hex escape
    // would swallow the digits that follow.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"  a:b  c. . ", "a\xE2\x99\xA6"
                         "003Ab c"},
        {"CON", "\xE2\x99\xA6"
                "0043\xE2\x99\xA6"
                "004F\xE2\x99\xA6"
                "004E"},
        // A device name before the first dot still opens the device: it is escaped too.
        {"con.txt", "\xE2\x99\xA6"
                    "0063\xE2\x99\xA6"
                    "006F\xE2\x99\xA6"
                    "006E.txt"},
        {"nul .tar.gz", "\xE2\x99\xA6"
                        "006E\xE2\x99\xA6"
                        "0075\xE2\x99\xA6"
                        "006C\xE2\x99\xA6"
                        "0020.tar.gz"},
        {"console.txt", "console.txt"},
        {"a.nul", "a.nul"},
        {"...", std::nullopt},
        {"one\ttwo", "one two"},
        {"a\x01"
         "b",
         "ab"},
        {"x\xC2\x85y\xC2\xA0z", "x y z"},
        {"a<b>|\"?*/\\", "a\xE2\x99\xA6"
                         "003Cb\xE2\x99\xA6"
                         "003E\xE2\x99\xA6"
                         "007C\xE2\x99\xA6"
                         "0022\xE2\x99\xA6"
                         "003F\xE2\x99\xA6"
                         "002A\xE2\x99\xA6"
                         "002F\xE2\x99\xA6"
                         "005C"},
        {"lpt9", "\xE2\x99\xA6"
                 "006C\xE2\x99\xA6"
                 "0070\xE2\x99\xA6"
                 "0074\xE2\x99\xA6"
                 "0039"},
        {" \t ", std::nullopt},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(IOUtilities::NameToValidFileName(input, U'\u2666'), expected) << input;
    EXPECT_EQ(IOUtilities::NameToValidFileName(std::string(300, 'a'), U'_'), std::string(254, 'a'));
    // 254 counts UTF-16 units; a pair is never split.
    std::string emoji = "\xF0\x9F\x98\x80";
    std::string many;
    // 128 characters of two units each make 256, so one has to go: 127 remain, with 4 bytes each
    // in UTF-8.
    for (int i = 0; i < 128; ++i)
        many += emoji;
    auto cut = IOUtilities::NameToValidFileName(many, U'_');
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), 127u * 4);
}

TEST(IOUtilitiesTests, IsPathRooted)
{
    // A drive letter is enough, even without a slash after it.
    EXPECT_TRUE(IOUtilities::IsPathRooted("C:x"));
    EXPECT_TRUE(IOUtilities::IsPathRooted("\\\\server\\share"));
    EXPECT_TRUE(IOUtilities::IsPathRooted("/x"));
    EXPECT_FALSE(IOUtilities::IsPathRooted("dir\\file"));
    EXPECT_FALSE(IOUtilities::IsPathRooted(""));
    // The cast gives the null a string type; the answer is false, as for empty text.
    EXPECT_FALSE(IOUtilities::IsPathRooted(static_cast<const char*>(nullptr)));
}

TEST(IOUtilitiesTests, ExistenceTests)
{
    ScratchFolder folder;
    auto file = folder.Path() / "a.txt";
    CoreTests::WriteAll(file, "x");
    EXPECT_TRUE(IOUtilities::PathIsFile(file));
    EXPECT_FALSE(IOUtilities::PathIsDirectory(file));
    EXPECT_FALSE(IOUtilities::PathIsFile(folder.Path()));
    EXPECT_TRUE(IOUtilities::PathIsDirectory(folder.Path()));
    EXPECT_FALSE(IOUtilities::PathIsDirectory(folder.Path() / "missing"));
    // A missing parent folder gives an empty result, not an error.
    EXPECT_FALSE(IOUtilities::PathGetAttributes(folder.Path() / "missing" / "deeper").has_value());
    EXPECT_FALSE(IOUtilities::PathIsValid(""));
    EXPECT_FALSE(IOUtilities::PathIsValid("  \t"));
    EXPECT_TRUE(IOUtilities::PathIsValid(file));
    // An empty path is a mistake of the caller and throws even though throw-on-error is off.
    EXPECT_THROW(IOUtilities::FileDelete("", false, false), ArgumentNullException);
    EXPECT_THROW(IOUtilities::FileEnsureDirectory("", false), ArgumentNullException);
    EXPECT_THROW(IOUtilities::DirectoryCheckCanWrite(""), ArgumentNullException);
    EXPECT_THROW(IOUtilities::FileOverwrite("", file, false, false), ArgumentNullException);
    EXPECT_THROW(IOUtilities::FileOverwrite(file, "", false, false), ArgumentNullException);
}

TEST(IOUtilitiesTests, FileDeleteOfAReadOnlyFile)
{
    ScratchFolder folder;
    auto file = folder.Path() / "ro.txt";
    CoreTests::WriteAll(file, "x");
    MakeReadOnly(file);
    // Without the attribute the refusals below would prove nothing.
    ASSERT_TRUE(*IOUtilities::PathGetAttributes(file) & IOUtilities::AttributeReadOnly);
    {
        WarningRecorder warnings;
        EXPECT_FALSE(IOUtilities::FileDelete(file, false, false));
        ASSERT_EQ(warnings.Texts.size(), 1u);
        // rfind limited to position 0 tests how the text starts; the reason after the colon is
        // left open.
        EXPECT_EQ(warnings.Texts[0].rfind("IOUtilities::FileDelete Cannot delete '" + PathToUtf8(file) + "': ", 0), 0u)
            << warnings.Texts[0];
    }
    EXPECT_TRUE(IOUtilities::PathIsFile(file));
    EXPECT_ANY_THROW(IOUtilities::FileDelete(file, false, true));
    EXPECT_TRUE(IOUtilities::FileDelete(file, true, false));
    EXPECT_FALSE(IOUtilities::PathIsFile(file));
    EXPECT_FALSE(IOUtilities::FileDelete(file, true, true));          // missing: false, no error
    EXPECT_FALSE(IOUtilities::FileDelete(folder.Path(), true, true)); // a folder: false
}

TEST(IOUtilitiesTests, FileEnsureDirectory)
{
    ScratchFolder folder;
    auto deep = folder.Path() / "a" / "b" / "file.txt";
    EXPECT_TRUE(IOUtilities::FileEnsureDirectory(deep, true));
    EXPECT_TRUE(IOUtilities::PathIsDirectory(folder.Path() / "a" / "b"));
    // A root has no parent to create, so the answer is false even with throw-on-error; for a file
    // in the root the parent is already there.
    auto root = folder.Path().root_path();
    EXPECT_FALSE(IOUtilities::FileEnsureDirectory(root, true));
    EXPECT_TRUE(IOUtilities::FileEnsureDirectory(root / "file-in-root.txt", true));

    // A file where a folder should be.
    CoreTests::WriteAll(folder.Path() / "blocker", "x");
    WarningRecorder warnings;
    EXPECT_FALSE(IOUtilities::FileEnsureDirectory(folder.Path() / "blocker" / "sub" / "f.txt", false));
    ASSERT_EQ(warnings.Texts.size(), 1u);
    EXPECT_NE(warnings.Texts[0].find("Cannot create the folder '"), std::string::npos);
    EXPECT_ANY_THROW(IOUtilities::FileEnsureDirectory(folder.Path() / "blocker" / "sub" / "f.txt", true));
}

TEST(IOUtilitiesTests, FileOverwrite)
{
    ScratchFolder folder;
    auto source = folder.Path() / "Source.txt";
    auto destination = folder.Path() / "out" / "dest.txt";
    CoreTests::WriteAll(source, "new");
    // The folder out does not exist yet, so the copy has to create it.
    EXPECT_TRUE(IOUtilities::FileOverwrite(source, destination, false, true));
    EXPECT_EQ(CoreTests::ReadAll(destination), "new");

    // The same file twice, differing only in case: nothing is copied.
    auto upper = folder.Path() / "SOURCE.TXT";
    // Unprotect and throw-on-error are both on, so false here means that the same file is no
    // error.
    EXPECT_FALSE(IOUtilities::FileOverwrite(source, upper, true, true));
    EXPECT_FALSE(IOUtilities::FileOverwrite(source, source, true, true));

    // A missing source: false without throw-on-error, an error with it.
    EXPECT_FALSE(IOUtilities::FileOverwrite(folder.Path() / "none", destination, false, false));
    EXPECT_ANY_THROW(IOUtilities::FileOverwrite(folder.Path() / "none", destination, false, true));

    // A read-only destination: refused unless unprotect is set.
    CoreTests::WriteAll(source, "newer");
    MakeReadOnly(destination);
    {
        WarningRecorder warnings;
        EXPECT_FALSE(IOUtilities::FileOverwrite(source, destination, false, false));
        ASSERT_EQ(warnings.Texts.size(), 1u);
        EXPECT_NE(
            warnings.Texts[0].find("Cannot copy '" + PathToUtf8(source) + "' over '" + PathToUtf8(destination) + "': "),
            std::string::npos);
    }
    EXPECT_TRUE(IOUtilities::FileOverwrite(source, destination, true, true));
    EXPECT_EQ(CoreTests::ReadAll(destination), "newer");

    // A copy that fails keeps the old destination, also with unprotect set.
    MakeReadOnly(destination);
    // The source is a folder, which cannot be copied as a file. Since the destination is read-only
    // and unprotect is on, a helper that cleared or removed it before the copy succeeded would
    // lose the old content.
    EXPECT_ANY_THROW(IOUtilities::FileOverwrite(folder.Path() / "out", destination, true, true));
    EXPECT_EQ(CoreTests::ReadAll(destination), "newer");
}

TEST(IOUtilitiesTests, DirectoryCheckCanWriteLeavesNoProbe)
{
    ScratchFolder folder;
    EXPECT_TRUE(IOUtilities::DirectoryCheckCanWrite(folder.Path()));
    // Whatever the check puts into the folder has to be gone again.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    EXPECT_FALSE(IOUtilities::DirectoryCheckCanWrite(folder.Path() / "missing"));
}

TEST(IOUtilitiesTests, PathCompactKeepsTheLimit)
{
    std::string path =
        PathToUtf8(std::filesystem::path("C:") / "a very long folder name" / "another long folder" / "file.jp2");
    auto compact = IOUtilities::PathCompact(PathFromUtf8(path), 20);
    ASSERT_TRUE(compact);
    // One place of the 20 is not available for text, so at most 19 bytes may come back.
    EXPECT_LE(compact->size(), 19u);
    EXPECT_NE(compact->find("..."), std::string::npos) << *compact;
    // A path that fits comes back unchanged.
    EXPECT_EQ(IOUtilities::PathCompact(PathFromUtf8(path), 200), path);
    EXPECT_THROW(IOUtilities::PathCompact(PathFromUtf8(path), 0), ArgumentOutOfRangeException);
    // Names beyond ASCII survive both ways.
    std::string accented = "C:\\Bilder \xC3\xA9t\xC3\xA9\\\xE6\x97\xA5\xE6\x9C\xAC.jp2";
    EXPECT_TRUE(IOUtilities::PathIsValid(PathFromUtf8(accented)));
    EXPECT_EQ(IOUtilities::PathCompact(PathFromUtf8(accented), 100), accented);
}

} // namespace
