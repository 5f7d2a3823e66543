// libFuzzer entry: the input bytes go through the whole-image decode, the metadata reader and
// two region decodes. Only the decoder's own exception may come out.
// Built twice: decoder_fuzz on one thread (deterministic, one stack for the sanitizers) and
// decoder_fuzz_mt (TARVO_FUZZ_THREADS) on a pool of several threads, with the metadata read
// running beside the decodes and a region decode disposed while it may run, so that races in
// the parallel paths and in cancellation can show.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <thread>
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

#ifndef TARVO_FUZZ_THREADS
#define TARVO_FUZZ_THREADS 1
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ThreadPool::SetSharedConcurrency(TARVO_FUZZ_THREADS);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    Jp2DecodeOptions options;
    options.MaxDecodeSamples = 1 << 20;
    options.MaxWidth = 256;
    options.MaxHeight = 256;
#if TARVO_FUZZ_THREADS > 1
    std::exception_ptr sideFailure;
    std::thread side([&] {
        try {
            Expect([&] { Jp2Decoder::ReadMetadata(std::make_shared<Jp2MemoryStream>(bytes)); });
            Expect([&] {
                auto decoder =
                    Jp2ImageDecoder::OpenFrom(Jp2Decoder::OpenSource(std::make_shared<Jp2MemoryStream>(bytes), true));
                std::thread disposer([&] { decoder->Dispose(); });
                try {
                    decoder->DecodeRegion(0, {0, 0, 48, 48}, options);
                } catch (const OperationCanceledException&) {
                } catch (...) {
                    disposer.join();
                    throw;
                }
                disposer.join();
            });
        } catch (...) {
            sideFailure = std::current_exception();
        }
    });
    Expect([&] { Jp2Decoder::DecodeSamples(std::make_shared<Jp2MemoryStream>(bytes), options); });
    side.join();
    if (sideFailure)
        std::rethrow_exception(sideFailure);
#else
    Expect([&] { Jp2Decoder::DecodeSamples(std::make_shared<Jp2MemoryStream>(bytes), options); });
    Expect([&] { Jp2Decoder::ReadMetadata(std::make_shared<Jp2MemoryStream>(bytes)); });
#endif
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
