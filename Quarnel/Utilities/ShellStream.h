#pragma once
// Documents that are not plain files: a shell parsing name read through its stream.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Tarvo/Jp2Stream.h"

namespace Quarnel {

class ShellStream {
  public:
    // The read stream of the shell item with that parsing name; null when there is no such
    // item or it gives no stream. Never throws for a missing item.
    static std::shared_ptr<Tarvo::Jp2Stream> Open(const std::string& parsingName);

    // The largest stream copied into memory: the decoder's default sample budget in bytes.
    static int64_t MaxCopyBytes();
    // The whole stream as a seekable memory stream; a stream longer than maxBytes is refused
    // with Jp2DecodeException before it is read, or as soon as more than maxBytes arrive.
    static std::shared_ptr<Tarvo::Jp2MemoryStream> CopyToMemory(Tarvo::Jp2Stream& stream, int64_t maxBytes);
    // Open, then CopyToMemory with MaxCopyBytes; the shell stream is released before returning.
    // Throws FileNotFoundException (message: the parsing name) when there is no stream.
    static std::shared_ptr<Tarvo::Jp2MemoryStream> OpenCopy(const std::string& parsingName);
};

// The file exists and is not a folder.
bool IsExistingFile(const std::string& path);

} // namespace Quarnel
