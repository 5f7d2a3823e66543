/*
 * Turns a path or stream into decoded sample planes or header metadata. A decode detects the
 * format from the first bytes, parses the container if there is one, opens a source limited to the
 * codestream, picks a reduce from the framing, checks the size, decodes, and brings the planes to
 * one common size. Unseekable streams are copied to memory first, because the stages read by
 * offset. Failures in parsing and decoding go through RethrowWrapped, so malformed input surfaces
 * as Jp2DecodeException, while a null stream or empty path stays std::invalid_argument.
 */
#include "Tarvo/Jp2Decoder.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <stdexcept>
#include <string>

#include "Tarvo/Internal/Common/CheckedMath.h"
#include "Tarvo/Internal/Codestream/CodestreamSource.h"
#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Internal/Codestream/FileCodestreamSource.h"
#include "Tarvo/Internal/Codestream/FormatDetection.h"
#include "Tarvo/Internal/Tile/J2kCodestreamDecoder.h"
#include "Tarvo/Internal/Codestream/Jp2Container.h"
#include "Tarvo/Internal/Codestream/Jp2MetadataReader.h"
#include "Tarvo/Internal/Codestream/StreamCodestreamSource.h"
#include "Tarvo/Jp2DecodeException.h"
#include "Tarvo/Jp2Limits.h"
#include "Tarvo/Jp2Trace.h"
#include "Tarvo/Threading.h"

namespace Tarvo {

using namespace Internal;

// The special members are defaulted here, where the container and source types are complete,
// because destroying or replacing what a unique_ptr owns needs the full type.
Jp2OpenedSource::Jp2OpenedSource() = default;
Jp2OpenedSource::Jp2OpenedSource(Jp2OpenedSource&&) noexcept = default;
Jp2OpenedSource& Jp2OpenedSource::operator=(Jp2OpenedSource&&) noexcept = default;
Jp2OpenedSource::~Jp2OpenedSource() = default;

namespace {

constexpr int64_t CopyBufferBytes = 1 << 20;

// Asks for no more than the source holds, so an input shorter than PrefixLength reaches the
// detector as a shorter prefix instead of causing a read past the end.
std::vector<uint8_t> ReadPrefix(const CodestreamSource& source)
{
    const int64_t n = std::min<int64_t>(source.Length(), FormatDetection::PrefixLength);
    return source.ReadBytes(0, static_cast<int32_t>(n));
}

// Copies an unseekable stream, from where it stands to its end, into memory.
std::shared_ptr<Jp2Stream> CopyToMemory(Jp2Stream& stream)
{
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> buffer(CopyBufferBytes);
    for (;;) {
        const int64_t got = stream.Read(buffer);
        if (got <= 0)
            break;
        // Checked before the insert, so the copy never grows past the limit; a total of exactly
        // MaxArrayLength bytes is still accepted.
        if (static_cast<int64_t>(bytes.size()) + got > Jp2Limits::MaxArrayLength)
            throw Jp2DecodeException("the stream is too large to buffer in memory.");
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
    }
    return std::make_shared<Jp2MemoryStream>(std::move(bytes));
}

void RequireRecognised(int32_t kind)
{
    if (kind == FormatDetection::Unknown)
        throw Jp2DecodeException(
            "not a recognized JPEG 2000 stream (no JP2 signature box or J2K SOC/SIZ marker).");
}

} // namespace

// Rethrows the failure to sort it by type. Decode errors and cancellation pass unchanged, so
// nested calls do not wrap twice and the innermost message survives. Decoder faults and the listed
// standard errors become a Jp2DecodeException that keeps the original as its inner exception. A
// type with no handler here, such as a plain std::bad_alloc or another std::runtime_error, leaves
// as it came. The handlers use the static order of the list, so a new specific type must stand
// before its base.
void Jp2Decoder::RethrowWrapped(std::exception_ptr failure, const char* message)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Jp2DecodeException&) {
        throw;
    } catch (const OperationCanceledException&) {
        throw;
    } catch (const DecoderFault&) {
        throw Jp2DecodeException(message, std::nullopt, failure);
    } catch (const std::bad_array_new_length&) {
        throw Jp2DecodeException(message, std::nullopt, failure);
    } catch (const std::logic_error&) {
        // out_of_range, length_error, invalid_argument, domain_error: index, size and argument faults
        throw Jp2DecodeException(message, std::nullopt, failure);
    } catch (const std::overflow_error&) {
        throw Jp2DecodeException(message, std::nullopt, failure);
    } catch (const std::underflow_error&) {
        throw Jp2DecodeException(message, std::nullopt, failure);
    } catch (const std::range_error&) {
        throw Jp2DecodeException(message, std::nullopt, failure);
    }
}

// Judges by the name alone and opens nothing: the extension is compared in lower case, so
// PHOTO.JP2 matches.
bool Jp2Decoder::IsJpeg2000File(const std::filesystem::path& path)
{
    const std::string text = path.string();
    // An empty path also ends here, as all_of is true for an empty range. The unsigned char
    // parameter matters because isspace is undefined for negative values other than EOF.
    if (std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; }))
        return false;
    std::string extension = path.extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".jp2" || extension == ".j2k" || extension == ".j2c" || extension == ".jpc" ||
           extension == ".jpt";
}

// The handle is used twice: by a temporary source over the whole file, for detection and container
// parsing, and then by the source that is returned. A raw codestream has no container, so its
// range is the whole file and Container stays null.
Jp2OpenedSource Jp2Decoder::OpenSource(const std::filesystem::path& path)
{
    const auto handle = FileCodestreamSource::OpenForRead(path);
    try {
        const int64_t length = FileCodestreamSource::NativeLength(handle);
        Jp2OpenedSource opened;
        {
            // The last argument is false because this source ends with the block while the handle
            // must stay open for the one opened below, which takes it over with true.
            const FileCodestreamSource whole(handle, 0, length, false);
            const int32_t kind = FormatDetection::Detect(ReadPrefix(whole));
            RequireRecognised(kind);
            if (kind == FormatDetection::Jp2)
                opened.Container = std::make_unique<Jp2Container>(Jp2Container::ParseSource(whole));
        }
        if (opened.Container)
            opened.Source = std::make_unique<FileCodestreamSource>(handle, opened.Container->CodestreamOffset,
                                                                   opened.Container->CodestreamLength, true);
        else
            opened.Source = std::make_unique<FileCodestreamSource>(handle, 0, length, true);
        return opened;
    } catch (...) {
        FileCodestreamSource::CloseNativeHandle(handle);
        RethrowWrapped(std::current_exception(), MalformedStream);
    }
}

// Same path as for a file, but the caller chooses through ownsStream whether the returned source
// takes over the stream. The temporary source is always opened without ownership, so its end
// leaves the stream usable.
Jp2OpenedSource Jp2Decoder::OpenSource(std::shared_ptr<Jp2Stream> stream, bool ownsStream)
{
    if (!stream)
        throw std::invalid_argument("stream");
    auto whole = std::make_unique<StreamCodestreamSource>(stream, false);
    try {
        const int32_t kind = FormatDetection::Detect(ReadPrefix(*whole));
        RequireRecognised(kind);
        Jp2OpenedSource opened;
        if (kind == FormatDetection::Jp2) {
            opened.Container = std::make_unique<Jp2Container>(Jp2Container::ParseSource(*whole));
            // The returned source gets the lock of the temporary one, so both guard the same
            // stream with the same lock.
            opened.Source = std::make_unique<StreamCodestreamSource>(stream, whole->Lock(),
                                                                     opened.Container->CodestreamOffset,
                                                                     opened.Container->CodestreamLength, ownsStream);
        } else {
            opened.Source = std::make_unique<StreamCodestreamSource>(stream, whole->Lock(), 0, whole->Length(),
                                                                     ownsStream);
        }
        return opened;
    } catch (...) {
        // No source was handed out to take over the stream, so an owned one is disposed of here; a
        // borrowed one is left to the caller.
        if (ownsStream)
            stream->Dispose();
        RethrowWrapped(std::current_exception(), MalformedStream);
    }
}

Jp2Samples Jp2Decoder::DecodeSamples(const std::filesystem::path& path, const Jp2DecodeOptions& options)
{
    // Tested outside the try block: std::invalid_argument is a std::logic_error, which
    // RethrowWrapped would turn into a decode error.
    if (path.empty())
        throw std::invalid_argument("path");
    try {
        Jp2OpenedSource opened = OpenSource(path);
        return DecodeSamplesFromSource(*opened.Source, opened.Container.get(), options);
    } catch (...) {
        RethrowWrapped(std::current_exception(), MalformedStream);
    }
}

Jp2Samples Jp2Decoder::DecodeSamples(const std::shared_ptr<Jp2Stream>& stream, const Jp2DecodeOptions& options)
{
    if (!stream)
        throw std::invalid_argument("stream");
    // The copy starts at the stream's current position, so bytes already consumed are not part of
    // the input. The second call relies on the memory stream reporting that it can seek.
    if (!stream->CanSeek()) {
        std::shared_ptr<Jp2Stream> copy;
        try {
            copy = CopyToMemory(*stream);
        } catch (...) {
            RethrowWrapped(std::current_exception(), MalformedStream);
        }
        return DecodeSamples(copy, options);
    }
    try {
        Jp2OpenedSource opened = OpenSource(stream, false);
        return DecodeSamplesFromSource(*opened.Source, opened.Container.get(), options);
    } catch (...) {
        RethrowWrapped(std::current_exception(), MalformedStream);
    }
}

// The order matters: the framing gives the image size and level count, these give the reduce, and
// the reduced size is checked before the decoder is asked for planes. The container only takes
// part afterwards, in ToSamples.
Jp2Samples Jp2Decoder::DecodeSamplesFromSource(const CodestreamSource& source, const Jp2Container* container,
                                               const Jp2DecodeOptions& options)
{
    const J2kCodestreamDecoder::Framing framing = J2kCodestreamDecoder::ParseFraming(source);
    const Image& image = framing.Image();
    const int32_t levels = ResolutionLevels(framing.Header);
    const int32_t r = options.ComputeReduce(image.GetWidth(0), image.GetHeight(0), levels);
    EnsureFits(image.GetWidth(r), image.GetHeight(r));
    J2kCodestreamDecoder::DecodeResult result = J2kCodestreamDecoder::Decode(
        source, framing, r, options.Layers, options.MaxDecodeSamples, {}, nullptr, CancellationToken::None());
    return ToSamples(std::move(result.Image), std::move(result.Planes), container,
                     options.EffectiveMaxDecodeSamples());
}

// Looks only at the first component of the default tile. Without one it returns 1, which makes
// ComputeReduce settle on 0.
int32_t Jp2Decoder::ResolutionLevels(const J2kHeader& header)
{
    if (!header.DefaultTile || header.DefaultTile->ComponentCount() < 1)
        return 1;
    return header.DefaultTile->Component(0).Resolutions;
}

Jp2Metadata Jp2Decoder::BuildHeaderMetadata(const J2kHeaderReader& reader, const J2kHeader& header,
                                            const Jp2Container* container)
{
    return BuildHeaderMetadata(reader.Comments, header, container);
}

// Sizes are those at reduce 0, whatever a later decode asks for. A color space of 0 also stands
// for input without a container.
Jp2Metadata Jp2Decoder::BuildHeaderMetadata(const std::vector<Jp2Comment>& comments, const J2kHeader& header,
                                            const Jp2Container* container)
{
    Jp2Metadata m;
    for (const ImageComponent& c : header.Image.Components) {
        m.BitDepths.push_back(c.Precision);
        m.Signed.push_back(c.Signed != 0);
    }
    m.Width = header.Image.GetWidth(0);
    m.Height = header.Image.GetHeight(0);
    m.Components = header.Image.ComponentCount;
    m.ResolutionLevels = std::max(1, ResolutionLevels(header));
    m.ColorSpace = container ? container->ColorSpace : 0;
    m.Comments = comments;
    return m;
}

// Rejects a size that one plane's array could not hold, before the decode starts. The megapixel
// figure is a whole number rounded down, so 2,999,999 samples would count as 2.
void Jp2Decoder::EnsureFits(int64_t w, int64_t h)
{
    const int64_t samples = w * h;
    if (samples <= Jp2Limits::MaxArrayLength)
        return;
    throw Jp2DecodeException("the decoded image is " + Jp2Limits::FormatGrouped(w) + "x" + Jp2Limits::FormatGrouped(h) +
                             " (" + Jp2Limits::FormatGrouped(samples / 1000000) + " megapixel); a component's " +
                             Jp2Limits::FormatGrouped(samples) +
                             " samples exceed the single-array limit. Decode at a lower resolution, setting "
                             "Jp2DecodeOptions.MaxWidth/MaxHeight (e.g. 4096), or Reduce (e.g. Reduce = 3).");
}

// The limit for all planes together is TotalBudgetFactor times the budget of one plane. The
// product is checked as well, since a caller may set a very large budget.
void Jp2Decoder::CheckTotal(int64_t totalSamples, int64_t sampleBudget)
{
    const int64_t budget = sampleBudget > 0 ? sampleBudget : Jp2Limits::DefaultMaxDecodeSamples;
    Jp2Limits::CheckBuffer(totalSamples, Checked::Mul(budget, TotalBudgetFactor));
}

// Small images stay on the calling thread: 255 x 257 = 65535 samples run serially, 256 x 256 =
// 65536 go to the pool. Because rows may run at the same time and in no fixed order, an action
// must write only to its own row.
void Jp2Decoder::ForRows(int32_t height, int32_t width, const std::function<void(int32_t)>& action)
{
    if (int64_t{width} * height > 65535) {
        ThreadPool::Shared().ParallelFor(0, height, [&](int64_t y) { action(static_cast<int32_t>(y)); });
    } else {
        for (int32_t y = 0; y < height; ++y)
            action(y);
    }
}

// Builds one output plane per mapping entry, in mapping order, so the number of components can
// change. Palette and ComponentMapping must both be present, which ToSamples tests first. The
// results are gathered in new vectors and moved into place at the end, so a failure halfway leaves
// the caller's image and planes as they were.
void Jp2Decoder::ExpandPalette(Image& image, std::vector<ComponentPlane>& planes, const Jp2Container& container,
                               int64_t sampleBudget)
{
    const Jp2Palette& palette = *container.Palette;
    const auto& mapping = *container.ComponentMapping;
    if (planes.empty() || image.Components.empty())
        ThrowFault(FaultKind::InvalidOperation, "no components to map");
    // Everything the loops below index is checked once here: at least one entry and one column, a
    // value for each entry and column, and a depth per column. The clamps further down depend on
    // the counts being positive.
    if (palette.EntryCount <= 0 || palette.ColumnCount <= 0 ||
        palette.Values.size() < static_cast<size_t>(palette.EntryCount) * static_cast<size_t>(palette.ColumnCount) ||
        palette.Depths.size() < static_cast<size_t>(palette.ColumnCount))
        ThrowFault(FaultKind::Index, "palette is incomplete");
    // A mapping that names a component that does not exist falls back to component 0, which the
    // test for empty planes above guarantees.
    auto sourceOf = [&](const Jp2ComponentMapping& m) {
        return m.Component >= 0 && static_cast<size_t>(m.Component) < planes.size() &&
                       static_cast<size_t>(m.Component) < image.Components.size()
                   ? static_cast<size_t>(m.Component)
                   : size_t{0};
    };
    // The new planes are all allocated at once: check them together before allocating any.
    const int64_t budget = sampleBudget > 0 ? sampleBudget : Jp2Limits::DefaultMaxDecodeSamples;
    int64_t total = 0;
    for (const auto& m : mapping) {
        const ComponentPlane& src = planes[sourceOf(m)];
        const int64_t samples = int64_t{src.Width} * src.Height;
        Jp2Limits::CheckBuffer(samples, budget);
        total = Checked::Add(total, samples);
    }
    CheckTotal(total, budget);

    std::vector<ComponentPlane> outPlanes;
    std::vector<ImageComponent> outComponents;
    outPlanes.reserve(mapping.size());
    outComponents.reserve(mapping.size());
    for (const auto& m : mapping) {
        const size_t index = sourceOf(m);
        const ComponentPlane& src = planes[index];
        const ImageComponent& component = image.Components[index];
        if (m.MappingType == 0) {
            // Copied rather than moved, because another mapping entry may still read the same
            // source plane.
            outPlanes.push_back(src);
            outComponents.push_back(component);
            continue;
        }
        const int32_t column = std::clamp(m.PaletteColumn, 0, palette.ColumnCount - 1);
        ComponentPlane out;
        out.Width = src.Width;
        out.Height = src.Height;
        out.Data.resize(src.Data.size());
        const int32_t last = palette.EntryCount - 1;
        // Samples outside the palette take the nearest entry: with 256 entries, 300 reads entry
        // 255 and -5 reads entry 0.
        for (size_t i = 0; i < src.Data.size(); ++i)
            out.Data[i] = palette.Value(std::clamp(src.Data[i], 0, last), column);
        outPlanes.push_back(std::move(out));
        ImageComponent mapped = component;
        mapped.Precision = palette.Depths[static_cast<size_t>(column)];
        mapped.Signed = 0;
        outComponents.push_back(mapped);
    }
    planes = std::move(outPlanes);
    image.Components = std::move(outComponents);
    image.ComponentCount = static_cast<int32_t>(image.Components.size());
}

// The first plane sets the output size, and planes of another size are resampled to it. Image and
// planes are taken by value, so data that already fits can be moved out without a copy.
Jp2Samples Jp2Decoder::ToSamples(Image image, std::vector<ComponentPlane> planes, const Jp2Container* container,
                                 int64_t sampleBudget)
{
    if (container && container->Palette && container->ComponentMapping && !container->ComponentMapping->empty()) {
        // ExpandPalette replaces image and planes only once it has succeeded.
        try {
            ExpandPalette(image, planes, *container, sampleBudget);
        } catch (const std::exception& e) {
            Jp2Trace::Warning(std::string("Cannot expand the palette, the raw components are used: ") + e.what(),
                              "ToSamples");
        }
    }
    Jp2Samples samples;
    const size_t n = planes.size();
    if (n == 0 || image.Components.size() < n)
        ThrowFault(FaultKind::InvalidOperation, "no planes to convert");
    const int32_t width = planes[0].Width, height = planes[0].Height;
    const int64_t target = int64_t{width} * height;
    int64_t total = 0;
    // Planes that are only moved count too, so the check covers the full output. Adding with a
    // checked sum catches an overflow that a plain product would hide.
    for (size_t i = 0; i < n; ++i)
        total = Checked::Add(total, target);
    CheckTotal(total, sampleBudget);
    for (size_t i = 0; i < n; ++i) {
        const ImageComponent& component = image.Components[i];
        samples.BitDepths.push_back(component.Precision);
        samples.Signed.push_back(component.Signed != 0);
        ComponentPlane& plane = planes[i];
        if (plane.Width == width && plane.Height == height) {
            samples.Planes.push_back(std::move(plane.Data));
            continue;
        }
        Jp2Limits::CheckBuffer(target, sampleBudget);
        SamplePlane out(static_cast<size_t>(target), 0);
        const int64_t sw = plane.Width, sh = plane.Height;
        // A plane that is empty or holds fewer samples than its size claims is not read; its
        // output stays all zero.
        if (sw > 0 && sh > 0 && static_cast<int64_t>(plane.Data.size()) >= sw * sh) {
            // The source column for each x is the same in every row, so it is worked out once here
            // and shared, read-only, by all rows.
            std::vector<int64_t> columns(static_cast<size_t>(width));
            for (int32_t x = 0; x < width; ++x)
                columns[static_cast<size_t>(x)] = Sample(x, width, sw);
            const SamplePlane& src = plane.Data;
            ForRows(height, width, [&](int32_t y) {
                const int32_t* row = src.data() + Sample(y, height, sh) * sw;
                int32_t* dst = out.data() + static_cast<size_t>(y) * width;
                for (int32_t x = 0; x < width; ++x)
                    dst[x] = row[columns[static_cast<size_t>(x)]];
            });
        }
        samples.Planes.push_back(std::move(out));
    }
    samples.Width = width;
    samples.Height = height;
    const int32_t count = static_cast<int32_t>(n);
    auto valid = [count](int32_t i) { return i >= 0 && i < count; };
    // Channel numbers from the container are used only if they name an existing plane; -1 means no
    // alpha.
    samples.Alpha = container && valid(container->Alpha) ? container->Alpha : -1;
    // The three colors are taken together or not at all, so one bad index drops all of them. The
    // fallback goes by the plane count: 4 planes give colors 0, 1, 2 and alpha 3, 3 planes have no
    // guessed alpha, and 2 planes give gray 0 with alpha 1. An alpha set by the container is kept.
    if (container && valid(container->Red) && valid(container->Green) && valid(container->Blue)) {
        samples.Red = container->Red;
        samples.Green = container->Green;
        samples.Blue = container->Blue;
    } else if (count > 2) {
        samples.Red = 0;
        samples.Green = 1;
        samples.Blue = 2;
        if (samples.Alpha == -1 && count >= 4)
            samples.Alpha = 3;
    } else {
        samples.Red = samples.Green = samples.Blue = 0;
        if (samples.Alpha == -1 && count == 2)
            samples.Alpha = 1;
    }
    if (container) {
        samples.IccProfile = container->IccProfile;
        samples.ColorSpace = container->ColorSpace;
    }
    return samples;
}

Jp2Metadata Jp2Decoder::ReadMetadataFromSource(const CodestreamSource& source)
{
    const int32_t kind = FormatDetection::Detect(ReadPrefix(source));
    if (kind == FormatDetection::Unknown)
        throw Jp2DecodeException("not a recognized JPEG 2000 stream.");
    // Only the reading is wrapped here, with the metadata message; the unknown-format error above
    // already has its final form.
    try {
        return Jp2MetadataReader::Read(source, kind);
    } catch (...) {
        RethrowWrapped(std::current_exception(), MalformedMetadata);
    }
}

// The source is opened without ownership, so the handle is closed by hand on both ways out. The
// plain rethrow keeps the error as ReadMetadataFromSource shaped it.
Jp2Metadata Jp2Decoder::ReadMetadata(const std::filesystem::path& path)
{
    if (path.empty())
        throw std::invalid_argument("path");
    const auto handle = FileCodestreamSource::OpenForRead(path);
    try {
        const FileCodestreamSource source(handle, 0, FileCodestreamSource::NativeLength(handle), false);
        Jp2Metadata metadata = ReadMetadataFromSource(source);
        FileCodestreamSource::CloseNativeHandle(handle);
        return metadata;
    } catch (...) {
        FileCodestreamSource::CloseNativeHandle(handle);
        throw;
    }
}

Jp2Metadata Jp2Decoder::ReadMetadata(const std::shared_ptr<Jp2Stream>& stream)
{
    if (!stream)
        throw std::invalid_argument("stream");
    // The whole remaining stream is buffered even though only metadata is wanted, so the size
    // limit of CopyToMemory applies here as well.
    if (!stream->CanSeek())
        return ReadMetadata(CopyToMemory(*stream));
    const StreamCodestreamSource source(stream, false);
    return ReadMetadataFromSource(source);
}

} // namespace Tarvo
