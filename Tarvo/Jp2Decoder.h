#pragma once
// Whole-image decoding, metadata reading and the conversion of decoded component planes into
// Jp2Samples. Internal faults of malformed input arrive as Jp2DecodeException
// "malformed JPEG 2000 stream." (or "... metadata.").
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "Tarvo/Jp2DecodeOptions.h"
#include "Tarvo/Jp2Metadata.h"
#include "Tarvo/Jp2Samples.h"
#include "Tarvo/Jp2Stream.h"

namespace Tarvo {

namespace Internal {
class CodestreamSource;
class Jp2Container;
class J2kHeaderReader;
struct J2kHeader;
struct Image;
struct ComponentPlane;
} // namespace Internal

// A byte source positioned on the codestream, with the JP2 container facts (none for a raw
// codestream). The source owns the file handle, or the stream when asked to.
struct Jp2OpenedSource {
    std::unique_ptr<Internal::CodestreamSource> Source;
    std::unique_ptr<Internal::Jp2Container> Container;

    Jp2OpenedSource();
    Jp2OpenedSource(Jp2OpenedSource&&) noexcept;
    Jp2OpenedSource& operator=(Jp2OpenedSource&&) noexcept;
    ~Jp2OpenedSource();
};

class Jp2Decoder {
public:
    static constexpr const char* MalformedStream = "malformed JPEG 2000 stream.";
    static constexpr const char* MalformedMetadata = "malformed JPEG 2000 metadata.";
    // All planes of one result together may hold this many times the per-buffer budget.
    static constexpr int64_t TotalBudgetFactor = 4;

    static bool IsJpeg2000File(const std::filesystem::path& path);

    static Jp2Samples DecodeSamples(const std::filesystem::path& path,
                                    const Jp2DecodeOptions& options = Jp2DecodeOptions::Default);
    // The caller's stream is never closed; an unseekable stream is copied into memory first.
    static Jp2Samples DecodeSamples(const std::shared_ptr<Jp2Stream>& stream,
                                    const Jp2DecodeOptions& options = Jp2DecodeOptions::Default);

    static Jp2OpenedSource OpenSource(const std::filesystem::path& path);
    static Jp2OpenedSource OpenSource(std::shared_ptr<Jp2Stream> stream, bool ownsStream);

    static Jp2Metadata ReadMetadata(const std::filesystem::path& path);
    static Jp2Metadata ReadMetadata(const std::shared_ptr<Jp2Stream>& stream);
    static Jp2Metadata ReadMetadataFromSource(const Internal::CodestreamSource& source);

    // Internal steps.
    static Jp2Samples DecodeSamplesFromSource(const Internal::CodestreamSource& source,
                                              const Internal::Jp2Container* container,
                                              const Jp2DecodeOptions& options);
    static int32_t ResolutionLevels(const Internal::J2kHeader& header);
    static Jp2Metadata BuildHeaderMetadata(const Internal::J2kHeaderReader& reader, const Internal::J2kHeader& header,
                                           const Internal::Jp2Container* container);
    static Jp2Metadata BuildHeaderMetadata(const std::vector<Jp2Comment>& comments, const Internal::J2kHeader& header,
                                           const Internal::Jp2Container* container);
    // Expands a palette, resamples every plane to plane 0's size and fills the channel indexes.
    // New planes are checked against the sample budget before they are allocated.
    static Jp2Samples ToSamples(Internal::Image image, std::vector<Internal::ComponentPlane> planes,
                                const Internal::Jp2Container* container, int64_t sampleBudget);
    static void ExpandPalette(Internal::Image& image, std::vector<Internal::ComponentPlane>& planes,
                              const Internal::Jp2Container& container, int64_t sampleBudget);
    static void EnsureFits(int64_t width, int64_t height);
    static void ForRows(int32_t height, int32_t width, const std::function<void(int32_t row)>& action);
    // Source index of output position i when n samples are resampled from s.
    static int64_t Sample(int64_t i, int64_t n, int64_t s) noexcept { return n == s ? i : i * s / n; }
    // Throws the over-limit message when planes of these sizes together exceed the budget's multiple.
    static void CheckTotal(int64_t totalSamples, int64_t sampleBudget);
    // Rethrows failure; the internal fault kinds of malformed input become Jp2DecodeException
    // with message and the fault inside, everything else passes unchanged.
    [[noreturn]] static void RethrowWrapped(std::exception_ptr failure, const char* message);
};

} // namespace Tarvo
