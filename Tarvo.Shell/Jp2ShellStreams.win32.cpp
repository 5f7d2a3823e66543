/*
 * Adapts a COM stream and a Win32 file handle to the decoder's stream interface. Failed system
 * calls become HResultError with the HRESULT, while the end of the data shows as a short or zero
 * read. Both classes hold their source until Dispose, after which Length, Seek and Read throw.
 */
#include "Tarvo.Shell/Jp2ShellStreams.h"

#include <stdexcept>

#include "Ostrel.Diagnostics/ExceptionInfo.h"

namespace Tarvo::Shell {

using Ostrel::Diagnostics::HResultError;

Jp2ComStream::Jp2ComStream(Microsoft::WRL::ComPtr<IStream> stream) : stream_(std::move(stream))
{
    ULARGE_INTEGER position{};
    // A move by zero from the current position changes nothing, so it only tests whether the
    // stream can seek; a null stream counts as not seekable.
    canSeek_ = stream_ && SUCCEEDED(stream_->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &position));
}

int64_t Jp2ComStream::Length() const
{
    STATSTG stat{};
    // STATFLAG_NONAME leaves out the name, which would otherwise have to be freed with
    // CoTaskMemFree.
    HRESULT hr = stream_ ? stream_->Stat(&stat, STATFLAG_NONAME) : E_POINTER;
    if (FAILED(hr))
        throw HResultError(hr, "IStream::Stat failed");
    return static_cast<int64_t>(stat.cbSize.QuadPart);
}

void Jp2ComStream::Seek(int64_t position)
{
    LARGE_INTEGER to;
    to.QuadPart = position;
    HRESULT hr = stream_ ? stream_->Seek(to, STREAM_SEEK_SET, nullptr) : E_POINTER;
    if (FAILED(hr))
        throw HResultError(hr, "IStream::Seek failed");
}

int64_t Jp2ComStream::Read(std::span<uint8_t> buffer)
{
    if (!stream_)
        throw std::logic_error("the stream has been disposed");
    // The cap keeps the size within ULONG: a 3 GiB buffer gets at most 1 GiB per call, so callers
    // must go by the returned count.
    ULONG want = static_cast<ULONG>(std::min<size_t>(buffer.size(), 1u << 30));
    ULONG read = 0;
    HRESULT hr = stream_->Read(buffer.data(), want, &read);
    if (FAILED(hr))
        throw HResultError(hr, "IStream::Read failed");
    return read;
}

Jp2FileStream::Jp2FileStream(const std::filesystem::path& path)
{
    // Without FILE_SHARE_WRITE the open fails while another handle has write access, and later
    // writers are refused until Dispose.
    file_ = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) {
        // Saved at once, because building the message can change the thread's last error.
        DWORD error = GetLastError();
        throw HResultError(HRESULT_FROM_WIN32(error),
                           "Cannot open '" + path.string() + "': error " + std::to_string(error));
    }
}

Jp2FileStream::~Jp2FileStream()
{
    Dispose();
}

void Jp2FileStream::Dispose()
{
    if (file_ != INVALID_HANDLE_VALUE)
        CloseHandle(file_);
    // Lets Dispose run twice, as it does when the destructor follows an explicit call.
    file_ = INVALID_HANDLE_VALUE;
}

int64_t Jp2FileStream::Length() const
{
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file_, &size))
        throw HResultError(HRESULT_FROM_WIN32(GetLastError()), "GetFileSizeEx failed");
    return size.QuadPart;
}

void Jp2FileStream::Seek(int64_t position)
{
    LARGE_INTEGER to;
    to.QuadPart = position;
    if (!SetFilePointerEx(file_, to, nullptr, FILE_BEGIN))
        throw HResultError(HRESULT_FROM_WIN32(GetLastError()), "SetFilePointerEx failed");
}

int64_t Jp2FileStream::Read(std::span<uint8_t> buffer)
{
    DWORD read = 0;
    DWORD want = static_cast<DWORD>(std::min<size_t>(buffer.size(), 1u << 30));
    if (!ReadFile(file_, buffer.data(), want, &read, nullptr))
        throw HResultError(HRESULT_FROM_WIN32(GetLastError()), "ReadFile failed");
    return read;
}

} // namespace Tarvo::Shell
