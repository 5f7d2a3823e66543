#pragma once
// One open image for interactive viewing: keeps the byte source, the tile-part framing and
// the window index cache, and decodes any region at any reduce. Decodes on one decoder run one
// at a time; the finest decodable reduce is learnt from budget failures.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "Tarvo/Threading.h"
#include "Tarvo/Jp2DecodeOptions.h"
#include "Tarvo/Jp2Decoder.h"
#include "Tarvo/Jp2Metadata.h"
#include "Tarvo/Jp2Region.h"
#include "Tarvo/Jp2Samples.h"

namespace Tarvo {

class Jp2ImageDecoder {
public:
    static std::unique_ptr<Jp2ImageDecoder> Open(const std::filesystem::path& path);
    // Takes over the opened source; it is disposed when opening fails.
    static std::unique_ptr<Jp2ImageDecoder> OpenFrom(Jp2OpenedSource opened);

    ~Jp2ImageDecoder();
    Jp2ImageDecoder(const Jp2ImageDecoder&) = delete;
    Jp2ImageDecoder& operator=(const Jp2ImageDecoder&) = delete;

    // The region is in samples of the image at that reduce.
    Jp2Samples DecodeRegion(int32_t reduce, const Jp2Region& region,
                            const Jp2DecodeOptions& options = Jp2DecodeOptions::Default,
                            const CancellationToken& token = {});

    // Cancels a running decode (it ends with OperationCanceledException), waits for it to
    // leave, then releases the source. Idempotent.
    void Dispose();

    const Jp2Metadata& Metadata() const noexcept;
    int32_t MinimumReduce() const noexcept { return minimumReduce_.load(); }
    int32_t ResolutionLevels() const noexcept { return levels_; }

private:
    struct State;
    explicit Jp2ImageDecoder(std::unique_ptr<State> state);
    Jp2Samples LockedDecode(int32_t reduce, const Jp2Region& region, const Jp2DecodeOptions& options,
                            const CancellationToken& token);

    std::unique_ptr<State> state_;
    std::mutex lock_;
    CancellationSource disposing_;
    std::atomic<int32_t> minimumReduce_{0};
    int32_t levels_ = 1;
    bool disposed_ = false;
};

} // namespace Tarvo
