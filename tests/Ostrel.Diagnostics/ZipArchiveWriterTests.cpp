/*
 * Checks ZipArchiveWriter by writing archives and reading them back, through ReadZipEntries and,
 * where installed, through unzip and Python. The fixture gives a test an empty folder of its own.
 * A writer must be closed or destroyed before its archive is read, which is why the tests keep it
 * in an inner scope. The last test leaves an archive at a path taken from the environment.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Ostrel.Diagnostics/ZipArchiveWriter.h"
#include "ZipTestReader.h"

using Ostrel::Diagnostics::ZipArchiveWriter;
namespace fs = std::filesystem;

namespace {

// The default-built second iterator marks the end of the stream. A file that cannot be opened
// gives an empty vector, not an error.
std::vector<uint8_t> ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The archive's entries by name, each with the UTF-8 name flag.
std::map<std::string, std::string> ReadBack(const fs::path& p)
{
    // Compares by name, so the order in the archive does not matter here. Of two entries with the
    // same name the later one would remain.
    std::map<std::string, std::string> out;
    for (auto& entry : DiagnosticsTests::ReadZipEntries(p)) {
        EXPECT_EQ(entry.Flags & 0x0800, 0x0800) << "UTF-8 name flag";
        out[entry.Name] = entry.Content;
    }
    return out;
}

struct ZipTest : ::testing::Test {
    // The test's name keeps the folders of different tests apart. It is available here because the
    // fixture is built anew for each test, while that test is the current one.
    fs::path dir = fs::temp_directory_path() / ("zip-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override
    {
        // The seed can be the same in two runs, so a run that was cut short may have left this
        // folder behind. The writer refuses an existing file, and an old archive would make the
        // test fail.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
};

} // namespace

TEST_F(ZipTest, EntriesRoundTripByteExactWithUtf8Names)
{
    std::mt19937 rng(7);
    std::string random(300000, '\0');
    for (auto& c : random)
        c = static_cast<char>(rng());
    // The contents cover a short text, an empty file, a long run that compresses very well with a
    // different tail, and random bytes that hardly compress. The last name has two-byte and
    // three-byte UTF-8 characters.
    std::map<std::string, std::string> files = {
        {"diagnostics.txt", "level=2\r\n"},
        {"empty.log", ""},
        {"Quarnel-1234.log", std::string(100000, 'x') + "tail"},
        {"r\xC3\xA9sum\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC.log", random},
    };
    for (auto& [name, content] : files) {
        std::ofstream(dir / fs::u8path(name), std::ios::binary) << content;
    }
    fs::path zip = dir / "report.zip";
    {
        ZipArchiveWriter writer(zip);
        for (auto& [name, content] : files)
            writer.AddFile(dir / fs::u8path(name), name);
        // The destructor still runs after this at the end of the scope, so closing twice must do
        // no harm.
        writer.Close();
    }
    EXPECT_EQ(ReadBack(zip), files);

#ifndef _WIN32
    // Independent readers must accept it too.
    if (std::system("command -v unzip >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("unzip -tq '" + zip.string() + "' >/dev/null").c_str()), 0);
    }
    if (std::system("command -v python3 >/dev/null 2>&1") == 0) {
        // The script exits with 1 when testzip names a damaged entry, with 2 when the names differ
        // from those expected, and with 0 otherwise. Both lists are sorted, so the order of
        // entries is not checked.
        std::string py = "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                         "sys.exit(1 if z.testzip() else 0 if sorted(z.namelist())==sorted(sys.argv[2:]) else 2)\" '" +
                         zip.string() + "'";
        // The expected names follow the archive's path as sys.argv[2:]. They stand in single
        // quotes for the shell, so a name in the table must not contain one.
        for (auto& [name, content] : files)
            py += " '" + name + "'";
        EXPECT_EQ(std::system(py.c_str()), 0);
    }
#endif
}

TEST_F(ZipTest, RefusesAnExistingFileAndLeavesItAlone)
{
    fs::path zip = dir / "taken.zip";
    std::ofstream(zip) << "keep";
    // The braces are needed: with parentheses the statement would declare a new variable called
    // zip instead of building a writer from the path.
    EXPECT_THROW(ZipArchiveWriter{zip}, std::runtime_error);
    EXPECT_EQ(ReadAll(zip).size(), 4u);
}

TEST_F(ZipTest, AnArchiveLeftOpenIsClosedByTheDestructor)
{
    fs::path zip = dir / "partial.zip";
    {
        ZipArchiveWriter writer(zip);
        // Neither the entry nor the archive is ended explicitly. The destructor has to finish the
        // compressed data and write the directory, or ReadBack would not find the entry.
        writer.BeginEntry("a.log", 0);
        std::string s = "hello";
        writer.Write({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
    }
    EXPECT_EQ(ReadBack(zip), (std::map<std::string, std::string>{{"a.log", "hello"}}));
}

// Leaves an archive at $TARVO_ZIP_OUT for unzip and Python's zipfile to check from outside
// (the Windows build's archive is checked this way on the Linux side).
TEST(ZipExternal, WritesArchiveForExternalReaders)
{
    const char* out = std::getenv("TARVO_ZIP_OUT");
    if (!out)
        GTEST_SKIP() << "TARVO_ZIP_OUT not set";
    fs::path zip = fs::u8path(out);
    // The writer throws if the file exists, so the result of an earlier run must go first.
    // Removing a file that is not there is no error.
    fs::remove(zip);
    ZipArchiveWriter writer(zip);
    writer.BeginEntry("diagnostics.txt", 0);
    std::string a = "level=2\n";
    writer.Write({reinterpret_cast<const uint8_t*>(a.data()), a.size()});
    // No call ends the first entry; beginning the next one has to do it.
    writer.BeginEntry("\xE6\x97\xA5\xE6\x9C\xAC-\xC3\xA9.log", 0);
    std::string b(200000, 'q');
    writer.Write({reinterpret_cast<const uint8_t*>(b.data()), b.size()});
    writer.Close();
}
