// jp2decode: development tool over the decoder's public entry points.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "ImageWriters.h"
#include "Tarvo/Internal/Codestream/CodestreamSource.h"
#include "Tarvo/Internal/Common/LargeBuffer.h"
#include "Tarvo/Internal/Common/StageTimes.h"
#include "Tarvo/Internal/Tile/J2kCodestreamDecoder.h"
#include "Tarvo/Jp2DecodeException.h"
#include "Tarvo/Jp2Decoder.h"
#include "Tarvo/Jp2ImageDecoder.h"
#include "Tarvo/Jp2Limits.h"
#include "Tarvo/Threading.h"

namespace {

using namespace Tarvo;
using Jp2DecodeTool::PnmPlane;

// Goes to stderr after a BadArguments, --help included. Keep it in step with the option chain in
// Parse.
constexpr const char* Usage =
    "usage: jp2decode INPUT [--reduce R] [--layers L] [--region X,Y,W,H] [--threads N] [--pgx OUTBASE]\n"
    "                 [--samples OUTBASE] [--pnm FILE] [--info] [--repeat N]\n";

// The optional members tell "not given" from a given value: --threads 0 is passed on to the pool,
// while leaving the option out does not touch the pool's setting.
struct Arguments {
    std::filesystem::path Input;
    int32_t Reduce = 0;
    int32_t Layers = 0;
    std::optional<Jp2Region> Region;
    std::optional<int32_t> Threads;
    std::optional<std::string> PgxBase;
    std::optional<std::string> SamplesBase;
    std::optional<std::filesystem::path> Pnm;
    bool Info = false;
    int32_t Repeat = 1;
};

// A type of its own, so that main can answer a bad command line with the usage text and exit code
// 2. An empty message means that only the usage text is wanted.
struct BadArguments : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Accepts text only if stoll consumed all of it and the value lies in [minimum, INT32_MAX]. "12x"
// fails because two of its three characters were used. The value is parsed as long long so that
// the range check sees numbers beyond 32 bits before the cast.
int32_t ParseInt(const std::string& text, const char* what, int64_t minimum)
{
    size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(text, &used);
    } catch (const std::exception&) {
        // Text that is no number or overflows long long ends up here; with nothing used, the check
        // below turns it into the same BadArguments as other bad values.
        used = 0;
    }
    if (used != text.size() || text.empty() || value < minimum || value > INT32_MAX)
        throw BadArguments(std::string("bad value for ") + what + ": " + text);
    return static_cast<int32_t>(value);
}

// X and Y may be 0, but W and H must be at least 1. An empty part, as in "1,,3,4", still counts as
// a part and is then refused by ParseInt.
Jp2Region ParseRegion(const std::string& text)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ','))
        parts.push_back(part);
    if (parts.size() != 4)
        throw BadArguments("--region takes X,Y,W,H");
    return Jp2Region{ParseInt(parts[0], "--region", 0), ParseInt(parts[1], "--region", 0),
                     ParseInt(parts[2], "--region", 1), ParseInt(parts[3], "--region", 1)};
}

// Options and the input may come in any order, and a repeated option overwrites the earlier value.
// A lone "-" is taken as the input's name, not as an option.
Arguments Parse(int argc, char** argv)
{
    Arguments a;
    bool haveInput = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Steps i past the value, so the loop does not see it as an argument of its own. Whatever
        // follows is taken, even if it starts with a dash: "--pnm --info" names a file "--info".
        // Call it once per option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw BadArguments(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--reduce")
            a.Reduce = ParseInt(value(), "--reduce", 0);
        else if (arg == "--layers")
            a.Layers = ParseInt(value(), "--layers", 0);
        else if (arg == "--region")
            a.Region = ParseRegion(value());
        else if (arg == "--threads")
            a.Threads = ParseInt(value(), "--threads", 0);
        else if (arg == "--pgx")
            a.PgxBase = value();
        else if (arg == "--samples")
            a.SamplesBase = value();
        else if (arg == "--pnm")
            a.Pnm = std::filesystem::path(value());
        else if (arg == "--info")
            a.Info = true;
        else if (arg == "--repeat")
            a.Repeat = ParseInt(value(), "--repeat", 1);
        else if (arg == "--help" || arg == "-h")
            throw BadArguments("");
        else if (!arg.empty() && arg[0] == '-' && arg != "-")
            throw BadArguments("unknown option " + arg);
        else if (!haveInput) {
            a.Input = arg;
            haveInput = true;
        } else
            throw BadArguments("more than one input");
    }
    if (!haveInput)
        throw BadArguments("no input");
    return a;
}

// Binary data is reported by its length alone, which keeps the dump readable.
nlohmann::json Bytes(const std::vector<uint8_t>& bytes) { return static_cast<int64_t>(bytes.size()); }

nlohmann::json Resolution(const std::optional<Jp2Resolution>& r)
{
    if (!r)
        return nullptr;
    return {{"horizontal", r->Horizontal}, {"vertical", r->Vertical}};
}

// An absent optional value is written as null, so its key is still there for a reader of the
// output. The exception is dpi, which is left out when TryGetDpi finds none. nlohmann::json sorts
// the keys of an object by default, so the order of the assignments does not show in the dump.
nlohmann::json MetadataJson(const Jp2Metadata& m)
{
    nlohmann::json j;
    j["width"] = m.Width;
    j["height"] = m.Height;
    j["components"] = m.Components;
    j["resolutionLevels"] = m.ResolutionLevels;
    j["colorSpace"] = m.ColorSpace;
    j["colorSpaceText"] = m.ColorSpaceText() ? nlohmann::json(*m.ColorSpaceText()) : nlohmann::json(nullptr);
    j["bitDepths"] = m.BitDepths;
    // Copied into bools so that the array prints as true and false.
    j["signed"] = std::vector<bool>(m.Signed.begin(), m.Signed.end());
    j["iccProfileBytes"] = m.IccProfile ? Bytes(*m.IccProfile) : nlohmann::json(nullptr);
    j["captureResolution"] = Resolution(m.CaptureResolution);
    j["displayResolution"] = Resolution(m.DisplayResolution);
    j["xmlBoxes"] = m.XmlBoxes;
    j["xmp"] = m.Xmp ? nlohmann::json(*m.Xmp) : nlohmann::json(nullptr);
    nlohmann::json uuids = nlohmann::json::array();
    for (const auto& u : m.UuidBoxes)
        uuids.push_back({{"kind", u.Kind}, {"id", u.Id.ToString()}, {"bytes", Bytes(u.Data)}});
    j["uuidBoxes"] = uuids;
    j["iprBytes"] = m.Ipr ? Bytes(*m.Ipr) : nlohmann::json(nullptr);
    nlohmann::json comments = nlohmann::json::array();
    for (const auto& c : m.Comments)
        comments.push_back({{"isText", c.IsText},
                            {"text", c.Text ? nlohmann::json(*c.Text) : nlohmann::json(nullptr)},
                            {"bytes", Bytes(c.Bytes)}});
    j["comments"] = comments;
    double dpiX = 0, dpiY = 0;
    if (m.TryGetDpi(dpiX, dpiY))
        j["dpi"] = {{"x", dpiX}, {"y", dpiY}};
    return j;
}

// Base "out" and index 0 give "out_0.pgx". ReservedPgx and the PGX writing in Run both take their
// names from here; if they differed, a plane would be written to a file reserved under another
// name.
std::string PlaneName(const std::string& base, size_t index) { return base + "_" + std::to_string(index) + ".pgx"; }

// The PGX files of a decode on many threads, made on a thread of their own while the decode runs:
// on tmpfs the allocation of their pages (about 2 us each, 15,000 for a 20-megapixel RGB image)
// was a third of the files' writing after the decode.
class ReservedPgx {
  public:
    ReservedPgx() = default;
    // The worker's lambda holds this, so the object must stay where it is. Deleting the copies
    // also keeps implicit moves from being declared.
    ReservedPgx(const ReservedPgx&) = delete;
    ReservedPgx& operator=(const ReservedPgx&) = delete;
    // Destroying a joinable std::thread ends the process. Joining here covers a decode that throws
    // after Start, when Run unwinds before its own Wait.
    ~ReservedPgx() { Wait(); }

    // The planes' sizes as the framing gives them; a plane that comes out otherwise still gets
    // its right size when it is written. Only within the decoder's own budget for the planes, so
    // that a header claiming a huge image takes no storage before the decoder refuses it.
    void Start(const std::string& base, const Internal::Image& image, int32_t reduce)
    {
        // Names and sizes are worked out on the calling thread and moved into the worker, which
        // therefore never touches image. Each early return comes before files_ is resized, so it
        // is all planes or none: File then gives null and WritePgx creates the files itself.
        std::vector<std::pair<std::string, size_t>> wanted;
        int64_t total = 0;
        for (size_t k = 0; k < image.Components.size(); ++k) {
            const Internal::ImageComponent& c = image.Components[k];
            int32_t w = 0, h = 0;
            try {
                w = image.ComponentWidth(k, reduce);
                h = image.ComponentHeight(k, reduce);
            } catch (const std::exception&) {
                return; // the decoder reports it
            }
            // The product is formed in 64 bits, and each plane is checked before it is added, so
            // total cannot overflow.
            if (w <= 0 || h <= 0 || int64_t{w} * h > Jp2Limits::DefaultMaxDecodeSamples)
                return;
            total += int64_t{w} * h;
            if (total > Jp2Limits::DefaultMaxDecodeSamples * Internal::J2kCodestreamDecoder::TotalBudgetFactor)
                return;
            wanted.emplace_back(PlaneName(base, k), Jp2DecodeTool::PgxBytes(w, h, c.Precision, c.Signed != 0));
        }
        // Sized before the thread starts, so the worker only fills existing slots and the vector
        // does not move under it. The slots may be read only after Wait.
        files_.resize(wanted.size());
        // If no thread can be started the slots stay empty, which File reports as null, and the
        // decode goes on without reservations.
        try {
            worker_ = std::thread([this, wanted = std::move(wanted)] {
                for (size_t k = 0; k < wanted.size(); ++k) {
                    // An exception leaving a thread's function would end the process. Catching it
                    // per plane also lets the remaining planes be tried.
                    try {
                        files_[k].emplace(Jp2DecodeTool::OutputFile::Reserve(wanted[k].first, wanted[k].second));
                    } catch (const std::exception&) {
                        // Written without a reservation, which reports the failure if it persists.
                    }
                }
            });
        } catch (const std::system_error&) {
        }
    }

    // May be called more than once or without Start, since a joined or never started thread is not
    // joinable. The join is also what makes the worker's writes to files_ visible to the caller.
    void Wait()
    {
        if (worker_.joinable())
            worker_.join();
    }

    // The reserved file of plane k, or null; after Wait.
    Jp2DecodeTool::OutputFile* File(size_t k) { return k < files_.size() && files_[k] ? &*files_[k] : nullptr; }

  private:
    // One slot per component, in component order; a slot stays empty if its reservation failed.
    // WritePgx moves the file out of a slot it is given, so a slot is good for one write.
    std::vector<std::optional<Jp2DecodeTool::OutputFile>> files_;
    std::thread worker_;
};

// Every codestream component at its own size, before palette and resampling. reserve, if given, is
// called once the framing is read.
Internal::J2kCodestreamDecoder::DecodeResult
DecodeComponents(const Arguments& a, const std::function<void(const Internal::Image&, int32_t)>& reserve = {})
{
    // Has to outlive the Decode call below, which still reads from the source. It is opened
    // outside the try, so a failure to open is not passed through RethrowWrapped.
    Jp2OpenedSource opened = Jp2Decoder::OpenSource(a.Input);
    try {
        // Held in an optional so that the span can end right after the parsing, while framing
        // itself lives on for the decode.
        std::optional<Internal::StageTimes::Span> framingSpan(std::in_place, "framing");
        const auto framing = Internal::J2kCodestreamDecoder::ParseFraming(*opened.Source);
        framingSpan.reset();
        const int32_t levels = Jp2Decoder::ResolutionLevels(framing.Header);
        // A reduction beyond the stream's levels is lowered to the last one: with 6 levels,
        // --reduce 9 becomes 5. reserve gets this clamped value too, so the sizes it plans are for
        // the reduction that Decode uses.
        const int32_t r = std::clamp(a.Reduce, 0, std::max(0, levels - 1));
        if (reserve)
            reserve(framing.Image(), r);
        Internal::J2kCodestreamDecoder::WindowRequest window;
        if (a.Region) {
            window.Enabled = true;
            window.Region = *a.Region;
        }
        return Internal::J2kCodestreamDecoder::Decode(*opened.Source, framing, r, a.Layers, 0, window, nullptr,
                                                      CancellationToken::None());
    } catch (...) {
        // Has to throw, as there is no result to return after it.
        Jp2Decoder::RethrowWrapped(std::current_exception(), Jp2Decoder::MalformedStream);
    }
}

// A region needs an opened Jp2ImageDecoder, while a whole image goes through the one-call
// function. Unlike DecodeComponents, this passes Reduce on as given, without a clamp.
Jp2Samples DecodeProductSamples(const Arguments& a)
{
    Jp2DecodeOptions options;
    options.Reduce = a.Reduce;
    options.Layers = a.Layers;
    if (a.Region) {
        auto decoder = Jp2ImageDecoder::Open(a.Input);
        return decoder->DecodeRegion(a.Reduce, *a.Region, options);
    }
    return Jp2Decoder::DecodeSamples(a.Input, options);
}

// Frees the decoded planes with their pages given back on all threads: the teardown of a few
// hundred MiB is otherwise one serial walk over every page (about 40 ms for the planes of the
// 20-megapixel photo).
void Release(std::optional<Internal::J2kCodestreamDecoder::DecodeResult>& components,
             std::optional<Jp2Samples>& samples)
{
    // Works on capacity, not size, so the unused tail of the allocation goes too. The samples must
    // not be read afterwards, which is why both results are reset below. Empty optionals are
    // skipped, so the call before the first run does nothing.
    const auto discard = [](SamplePlane& plane) {
        LargeBuffer::DiscardInParallel(plane.data(), plane.capacity() * sizeof(int32_t));
    };
    if (components)
        for (auto& plane : components->Planes)
            discard(plane.Data);
    if (samples)
        for (auto& plane : samples->Planes)
            discard(plane);
    components.reset();
    samples.reset();
}

// Sets up the pool, prints the metadata if asked, repeats the timed decode, then writes files from
// the last run's planes. Failures leave as exceptions, which main turns into exit code 1.
int Run(const Arguments& a)
{
    // Comes first, so that the concurrency is set before the decodes and the check for reserve
    // below use the shared pool.
    if (a.Threads) {
        Internal::StageTimes::Span span("pool");
        ThreadPool::SetSharedConcurrency(*a.Threads);
    }
    if (a.Info) {
        std::cout << MetadataJson(Jp2Decoder::ReadMetadata(a.Input)).dump(2) << '\n';
        // With --info alone the work ends at the metadata; an output option or a repeat count
        // above 1 still calls for a decode.
        if (!a.PgxBase && !a.SamplesBase && !a.Pnm && a.Repeat <= 1)
            return 0;
    }
    // --pgx alone needs just the component decode. --samples and --pnm need the product decode,
    // which also runs when no output is named, so that there is something to time.
    const bool wantSamples = a.SamplesBase || a.Pnm || !a.PgxBase;
    std::optional<Internal::J2kCodestreamDecoder::DecodeResult> components;
    std::optional<Jp2Samples> samples;
    std::vector<double> times;
    ReservedPgx reserved;
    // Start plans for whole planes, which would not fit the output of a region, and WritePgx
    // ignores a reservation when the pool has one thread.
    const bool reserve = a.PgxBase && !a.Region && ThreadPool::Shared().Concurrency() > 1;
    for (int32_t run = 0; run < a.Repeat; ++run) {
        // The last run's planes go before the clock starts: their release is not the decode's.
        Release(components, samples);
        const auto start = std::chrono::steady_clock::now();
        if (a.PgxBase) {
            Internal::StageTimes::Span span("decode");
            // The first run only: Start would otherwise assign to a worker thread that is still
            // joinable, which ends the process.
            if (reserve && run == 0)
                components = DecodeComponents(a, [&](const Internal::Image& image, int32_t r) {
                    reserved.Start(*a.PgxBase, image, r);
                });
            else
                components = DecodeComponents(a);
        }
        if (wantSamples)
            samples = DecodeProductSamples(a);
        // With both kinds of output asked for, one time covers both decodes.
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // Sorted for the median and for the fastest run at the front. Four runs of 10, 12, 14 and 20
    // ms give (12 + 14) / 2 = 13. Repeat is at least 1, so the list is not empty.
    std::sort(times.begin(), times.end());
    const double median = times.size() % 2 ? times[times.size() / 2]
                                           : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
    if (components) {
        // The worker may still be filling the slots that File reads in the loop below.
        reserved.Wait();
        // The planes' files side by side, so that each plane's release overlaps the others' writing.
        ThreadPool::Shared().ParallelFor(0, static_cast<int64_t>(components->Planes.size()), [&](int64_t i) {
            const auto k = static_cast<size_t>(i);
            auto& plane = components->Planes[k];
            const auto& c = components->Image.Components[k];
            Internal::StageTimes::Span span("pgx");
            // Its pages go as its rows are converted, beside the writing of the others (given back
            // after the files, they were the larger part of this stage).
            const int64_t rowBytes = int64_t{plane.Width} * static_cast<int64_t>(sizeof(int32_t));
            // Each row is announced with Count before Start, and the callback later hands the same
            // offsets and lengths to Done. Rows need not end on page boundaries: 1000 samples take
            // 4000 bytes, so a 4096-byte page also holds the start of the next row and is still
            // needed until that one is converted.
            LargeBuffer::PartRelease pages(plane.Data.data(), plane.Data.size() * sizeof(int32_t),
                                           plane.Data.capacity() * sizeof(int32_t));
            for (int64_t y = 0; y < plane.Height; ++y)
                pages.Count(y * rowBytes, rowBytes);
            pages.Start();
            // On several threads the callback runs for different bands at the same time. Rows
            // passed to Done must not be read again; WritePgx calls it only after their
            // conversion.
            Jp2DecodeTool::WritePgx(PlaneName(*a.PgxBase, k), plane.Data, plane.Width, plane.Height, c.Precision,
                                    c.Signed != 0, reserved.File(k), [&](int64_t from, int64_t to) {
                                        for (int64_t y = from; y < to; ++y)
                                            pages.Done(y * rowBytes, rowBytes);
                                    });
            // Without a release under way, the plane's pages go in one step after its file is
            // written. Either way, the components' samples are spent from here on.
            if (!pages.Active())
                LargeBuffer::DiscardInParallel(plane.Data.data(), plane.Data.capacity() * sizeof(int32_t));
        });
    }
    // These planes share one width and height. No callback releases their rows, because the PNM
    // output below may still read them.
    if (samples && a.SamplesBase) {
        for (size_t k = 0; k < samples->Planes.size(); ++k)
            Jp2DecodeTool::WritePgx(PlaneName(*a.SamplesBase, k), samples->Planes[k], samples->Width,
                                    samples->Height, samples->BitDepths[k], samples->Signed[k]);
    }
    if (samples && a.Pnm) {
        std::vector<PnmPlane> planes;
        // Colour needs at least three planes, three valid indices and a red plane that differs
        // from the green. Indices 0, 1, 2 give a PPM in that order; 0, 0, 0 give a PGM of plane 0.
        // A negative Red falls back to plane 0.
        const bool colour = samples->Planes.size() > 2 && samples->Red >= 0 && samples->Green >= 0 &&
                            samples->Blue >= 0 && samples->Red != samples->Green;
        const std::vector<int32_t> order = colour ? std::vector<int32_t>{samples->Red, samples->Green, samples->Blue}
                                                  : std::vector<int32_t>{std::max(samples->Red, 0)};
        // Each PnmPlane only views its samples, so samples has to stay alive and unchanged until
        // WritePnm returns.
        for (int32_t i : order)
            planes.push_back(PnmPlane{samples->Planes[static_cast<size_t>(i)], samples->BitDepths[static_cast<size_t>(i)],
                                      static_cast<bool>(samples->Signed[static_cast<size_t>(i)])});
        Jp2DecodeTool::WritePnm(*a.Pnm, planes, samples->Width, samples->Height);
    }
    // Sent to stderr so that it does not mix with the JSON that --info prints on stdout.
    if (a.Repeat > 1)
        std::fprintf(stderr, "median %.3f ms over %d runs (fastest %.3f)\n", median, a.Repeat, times.front());
    std::fflush(stdout);
    {
        Internal::StageTimes::Span span("release");
        Release(components, samples);
    }
    if (!a.PgxBase && !a.SamplesBase && !a.Pnm && samples) {
        std::string depths;
        for (size_t k = 0; k < samples->BitDepths.size(); ++k) {
            if (k > 0)
                depths += ',';
            depths += std::to_string(samples->BitDepths[k]);
            depths += samples->Signed[k] ? 's' : 'u';
        }
        std::printf("%dx%d, %zu components, depths %s, %.1f ms\n", samples->Width, samples->Height,
                    samples->Planes.size(), depths.c_str(), median);
    }
    return 0;
}

} // namespace

// Exit codes: 0 for success, 1 for a failure while running, 2 for a bad command line. Parse has a
// try of its own, so the usage text does not follow a decoding error.
int main(int argc, char** argv)
{
    // Zero doubles as the mark that stage timing is off; the report after Run depends on it.
    const int64_t started = Tarvo::Internal::StageTimes::Enabled() ? Tarvo::Internal::StageTimes::Now() : 0;
    Arguments arguments;
    try {
        arguments = Parse(argc, argv);
    } catch (const BadArguments& e) {
        // --help arrives with an empty message, so only the usage text is printed.
        if (*e.what())
            std::cerr << "jp2decode: " << e.what() << '\n';
        std::cerr << Usage;
        return 2;
    }
    try {
        const int code = Run(arguments);
        // Reached only when Run returns; after an exception no stage times are printed.
        if (started != 0) {
            Tarvo::Internal::StageTimes::Record("main", started, Tarvo::Internal::StageTimes::Now());
            Tarvo::Internal::StageTimes::Print(stderr);
        }
        return code;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}
