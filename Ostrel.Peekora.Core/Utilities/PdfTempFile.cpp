/*
 * Gathers written bytes in the 1 MiB buffer and calls the platform's Flush each time it fills;
 * size_ also counts bytes not yet flushed.
 */
#include "Ostrel.Peekora.Core/Utilities/PdfTempFile.h"

#include <algorithm>
#include <cstring>

namespace Ostrel::Peekora::Core::Utilities {

void PdfTempFile::Write(std::span<const uint8_t> bytes)
{
    while (!bytes.empty()) {
        size_t n = std::min(bytes.size(), BufferSize - buffered_);
        std::memcpy(buffer_.get() + buffered_, bytes.data(), n);
        buffered_ += n;
        size_ += n;
        bytes = bytes.subspan(n);
        if (buffered_ == BufferSize)
            Flush();
    }
}

} // namespace Ostrel::Peekora::Core::Utilities
