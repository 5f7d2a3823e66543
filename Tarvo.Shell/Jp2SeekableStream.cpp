/*
 * Makes a stream readable more than once by copying it into memory when it cannot seek.
 */
#include "Tarvo.Shell/Jp2SeekableStream.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace Tarvo::Shell {

std::shared_ptr<Jp2Stream> Seekable(std::shared_ptr<Jp2Stream> stream, int64_t maxBytes)
{
    if (!stream || stream->CanSeek())
        return stream;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        int64_t n = stream->Read(chunk);
        if (n <= 0)
            break;
        // Checked before the append, so the buffer stays within the limit: with 100000, a first
        // chunk of 65536 fits and a second full one, making 131072, throws.
        if (static_cast<int64_t>(bytes.size()) + n > maxBytes)
            throw std::length_error("the stream is larger than " + std::to_string(maxBytes) + " bytes.");
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return std::make_shared<Jp2MemoryStream>(std::move(bytes));
}

} // namespace Tarvo::Shell
