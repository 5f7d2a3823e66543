/*
 * Keeps the parked data in a delete-on-close file, so closing the handle is the whole cleanup.
 * Flush empties the buffer that Write fills. ReadBack flushes first, then reuses that same buffer
 * for reading, so `consume` must not write to this object.
 */
#include "Ostrel.Peekora.Core/Utilities/PdfTempFile.h"

#include <windows.h>

#include <system_error>

#include "Ostrel.Diagnostics/TextUtilities.h"

namespace Ostrel::Peekora::Core::Utilities {

namespace {

// Call it directly after the failing function, since another API call may replace the last error.
[[noreturn]] void ThrowLast(const char* what)
{
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}
} // namespace

struct PdfTempFile::Handle {
    HANDLE File = INVALID_HANDLE_VALUE;
};

PdfTempFile::PdfTempFile() : handle_(std::make_unique<Handle>()), buffer_(new uint8_t[BufferSize])
{
    wchar_t dir[MAX_PATH + 1];
    DWORD len = GetTempPathW(MAX_PATH + 1, dir);
    // Zero means failure; a value above MAX_PATH is the size the path would need, and `dir` then
    // holds no usable path.
    if (len == 0 || len > MAX_PATH)
        ThrowLast("Cannot find the temporary folder");
    wchar_t name[MAX_PATH + 1];
    // Creates the unique file; it is reopened below with delete-on-close and no sharing.
    if (GetTempFileNameW(dir, L"pdf", 0, name) == 0)
        ThrowLast("Cannot create a temporary file");
    HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // The error is saved before DeleteFileW can replace it. The file must be deleted by hand
        // here because no delete-on-close handle was opened.
        DWORD error = GetLastError();
        DeleteFileW(name);
        throw std::system_error(static_cast<int>(error), std::system_category(), "Cannot open a temporary file");
    }
    handle_->File = h;
    path_ = Ostrel::Diagnostics::Text::WideToUtf8(name);
}

PdfTempFile::~PdfTempFile()
{
    if (handle_ && handle_->File != INVALID_HANDLE_VALUE)
        CloseHandle(handle_->File);
}

void PdfTempFile::Flush()
{
    size_t done = 0;
    while (done < buffered_) {
        DWORD written = 0;
        DWORD chunk = static_cast<DWORD>(buffered_ - done);
        // A successful write of zero bytes counts as failure too, otherwise the loop would never
        // end.
        if (!WriteFile(handle_->File, buffer_.get() + done, chunk, &written, nullptr) || written == 0)
            ThrowLast("Cannot write the temporary file");
        done += written;
    }
    buffered_ = 0;
}

void PdfTempFile::ReadBack(const std::function<void(std::span<const uint8_t>)>& consume)
{
    Flush();
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(handle_->File, zero, nullptr, FILE_BEGIN))
        ThrowLast("Cannot rewind the temporary file");
    while (true) {
        DWORD read = 0;
        if (!ReadFile(handle_->File, buffer_.get(), static_cast<DWORD>(BufferSize), &read, nullptr))
            ThrowLast("Cannot read the temporary file");
        // A successful read of zero bytes marks the end of the file.
        if (read == 0)
            break;
        consume(std::span<const uint8_t>(buffer_.get(), read));
    }
}

} // namespace Ostrel::Peekora::Core::Utilities
