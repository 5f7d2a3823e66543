/*
 * Serves exact reads from a section of an open file, leaving the system calls to per-platform
 * functions. A read is checked against the section, shifted by its base and repeated until the
 * destination is full. Disposal must not overlap reads that still use the handle.
 */
#include "Tarvo/Internal/Codestream/FileCodestreamSource.h"

#include "Tarvo/Internal/Common/CheckedMath.h"
#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Jp2DecodeException.h"

namespace Tarvo::Internal {

FileCodestreamSource::FileCodestreamSource(NativeHandle handle, int64_t base, int64_t length, bool ownsHandle)
    : handle_(handle), base_(base), length_(length), ownsHandle_(ownsHandle)
{
}

FileCodestreamSource::~FileCodestreamSource()
{
    Dispose();
}

std::unique_ptr<FileCodestreamSource> FileCodestreamSource::Open(const std::filesystem::path& path)
{
    const NativeHandle handle = OpenForRead(path);
    // Until the source object exists nothing owns the handle, so a failure in between has to close
    // it here.
    try {
        const int64_t length = NativeLength(handle);
        return std::make_unique<FileCodestreamSource>(handle, 0, length, true);
    } catch (...) {
        CloseNativeHandle(handle);
        throw;
    }
}

void FileCodestreamSource::ReadExact(int64_t offset, std::span<uint8_t> destination) const
{
    const int64_t n = static_cast<int64_t>(destination.size());
    CheckRange(offset, n, length_);
    FaultIf(disposed_.load(), FaultKind::InvalidOperation, "the file source has been disposed");
    const NativeHandle handle = handle_.load();
    const int64_t start = Checked::Add(base_, offset);
    int64_t done = 0;
    // ReadAt may return less than asked. Getting 0 before n bytes are in means the file ends
    // before the recorded length.
    while (done < n) {
        const int64_t got = ReadAt(handle, start + done, destination.data() + done, n - done);
        if (got <= 0)
            throw Jp2DecodeException("unexpected end of file.");
        done += got;
    }
}

void FileCodestreamSource::Dispose()
{
    // The exchange lets just the first call go on, so the destructor can follow an explicit
    // Dispose without closing twice.
    if (disposed_.exchange(true))
        return;
    if (ownsHandle_) {
        const NativeHandle handle = handle_.exchange(InvalidHandle);
        if (handle != InvalidHandle)
            CloseNativeHandle(handle);
    }
}

} // namespace Tarvo::Internal
