// libFuzzer entry: the input bytes go through the whole-image decode, the metadata reader and
// two region decodes. Only the decoder's own exception may come out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

#include "Tarvo/Jp2DecodeException.h"
#include "Tarvo/Jp2Decoder.h"
#include "Tarvo/Jp2ImageDecoder.h"
#include "Tarvo/Threading.h"

namespace {

using namespace Tarvo;

template <typename F>
void Expect(F&& f)
{
    try {
        f();
    } catch (const Jp2DecodeException&) {
    }
    // Anything else escapes and libFuzzer reports it as a crash.
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ThreadPool::SetSharedConcurrency(1); // deterministic, and sanitizers see one stack
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    Jp2DecodeOptions options;
    options.MaxDecodeSamples = 1 << 20;
    options.MaxWidth = 256;
    options.MaxHeight = 256;
    Expect([&] { Jp2Decoder::DecodeSamples(std::make_shared<Jp2MemoryStream>(bytes), options); });
    Expect([&] { Jp2Decoder::ReadMetadata(std::make_shared<Jp2MemoryStream>(bytes)); });
    Expect([&] {
        auto decoder = Jp2ImageDecoder::OpenFrom(Jp2Decoder::OpenSource(std::make_shared<Jp2MemoryStream>(bytes), true));
        const int32_t reduce = std::max(0, decoder->ResolutionLevels() - 3);
        try {
            decoder->DecodeRegion(reduce, {3, 5, 70, 40}, options);
        } catch (const Jp2DecodeException& e) {
            if (!e.MinimumReduce())
                throw;
            decoder->DecodeRegion(*e.MinimumReduce(), {0, 0, 64, 64}, options);
        }
    });
    return 0;
}
