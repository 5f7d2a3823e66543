/*
 * Opens a source as an existing file by its path, or otherwise through a copy of its shell stream.
 * Open wraps the decoder it gets that way in the viewer's interface.
 */
#include "Quarnel/Controls/Jp2RegionDecoder.h"

#include <filesystem>

#include "Quarnel/Utilities/ShellStream.h"

namespace Quarnel {

std::unique_ptr<Tarvo::Jp2ImageDecoder> Jp2DecoderFactory::OpenDecoder(const std::string& source)
{
    if (IsExistingFile(source))
        return Tarvo::Jp2ImageDecoder::Open(std::filesystem::u8path(source));
    auto copy = ShellStream::OpenCopy(source);
    return Tarvo::Jp2ImageDecoder::OpenFrom(Tarvo::Jp2Decoder::OpenSource(copy, true));
}

std::shared_ptr<IRegionDecoder> Jp2DecoderFactory::Open(const std::string& source)
{
    return std::make_shared<Jp2RegionDecoder>(OpenDecoder(source));
}

} // namespace Quarnel
