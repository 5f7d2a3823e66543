/*
 * Copies a shell item's whole stream into memory under a size limit, and tells plain files from
 * other names. OpenCopy opens the stream, passes it to CopyToMemory and disposes of it, so the
 * returned copy no longer depends on the shell item.
 */
#include "Quarnel/Utilities/ShellStream.h"

#include <filesystem>

#include "Quarnel/Utilities/FileNotFoundException.h"
#include "Tarvo/Jp2DecodeException.h"
#include "Tarvo/Jp2Limits.h"

namespace Quarnel {

int64_t ShellStream::MaxCopyBytes()
{
    return Tarvo::Jp2Limits::DefaultMaxDecodeSamples;
}

std::shared_ptr<Tarvo::Jp2MemoryStream> ShellStream::CopyToMemory(Tarvo::Jp2Stream& stream, int64_t maxBytes)
{
    auto refuse = [&] {
        throw Tarvo::Jp2DecodeException("the stream is larger than the " + Tarvo::Jp2Limits::FormatGrouped(maxBytes) +
                                        " bytes that can be read into memory.");
    };
    std::vector<uint8_t> bytes;
    if (stream.CanSeek()) {
        int64_t length = stream.Length();
        if (length > maxBytes)
            refuse();
        // The stream may have been read already, so it is rewound to copy it from its start.
        stream.Seek(0);
        if (length > 0)
            bytes.reserve(static_cast<size_t>(length));
    }
    std::vector<uint8_t> chunk(1 << 16);
    for (;;) {
        int64_t n = stream.Read(chunk);
        if (n <= 0)
            break;
        // This covers streams that cannot seek or that deliver more than their stated length. With
        // a limit of 100,000, a first chunk of 65,536 bytes passes and a second full one is
        // refused at 131,072.
        if (static_cast<int64_t>(bytes.size()) + n > maxBytes)
            refuse();
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
    }
    return std::make_shared<Tarvo::Jp2MemoryStream>(std::move(bytes));
}

std::shared_ptr<Tarvo::Jp2MemoryStream> ShellStream::OpenCopy(const std::string& parsingName)
{
    auto stream = Open(parsingName);
    if (!stream)
        throw FileNotFoundException(parsingName);
    auto copy = CopyToMemory(*stream, MaxCopyBytes());
    stream->Dispose();
    return copy;
}

bool IsExistingFile(const std::string& path)
{
    std::error_code ec;
    auto p = std::filesystem::u8path(path);
    // The error_code overloads keep file system errors from being thrown.
    return !path.empty() && std::filesystem::exists(p, ec) && !std::filesystem::is_directory(p, ec);
}

} // namespace Quarnel
