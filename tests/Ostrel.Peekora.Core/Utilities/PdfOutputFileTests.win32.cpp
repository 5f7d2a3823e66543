/*
 * Checks that a PDF cannot be opened by others while it is being written, and that it holds just
 * the streamed bytes once closed.
 */
#include "Ostrel.Peekora.Core/Utilities/PdfOutputFile.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace Ostrel::Peekora::Core::Utilities;
namespace fs = std::filesystem;

TEST(PdfOutputFileTests, NobodyOpensTheFileWhileItIsWritten)
{
    fs::path path = fs::temp_directory_path() / L"core9-\u65e5\u672c-export.pdf";
    {
        PdfOutputFile file(path);
        file.Stream() << "%PDF-1.4\n";
        // Offers every sharing mode, so the refusal must come from the handle of the writer.
        HANDLE other = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(other, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        if (other != INVALID_HANDLE_VALUE)
            CloseHandle(other);
        file.Close();
    }
    EXPECT_EQ(fs::file_size(path), 9u);
    fs::remove(path);
    EXPECT_THROW(PdfOutputFile(fs::path(L"Z:\\no\\such\\folder\\x.pdf")), std::system_error);
}
