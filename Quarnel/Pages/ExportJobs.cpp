/*
 * Turns an export request into files, job after job, recording failures as problems so that one
 * bad job does not stop the rest. Run opens the document through the supplied factory, then checks
 * each target, makes its folder and lets the writer fill a temporary file that ExportFileGuard
 * renames into place. The other functions are plain arithmetic on sizes, size lists and pixels.
 * The state shared between calls is the counter that keeps temporary names apart.
 */
#include "Quarnel/Pages/ExportJobs.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <string>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/IOUtilities.h"

namespace Quarnel {

using Ostrel::Peekora::Core::Diagnostics;
using Ostrel::Peekora::Core::IOUtilities;

namespace {

void TraceError(const std::string& text)
{
    Diagnostics::TraceError(text, "RunExport", "ExportImagePage");
}

std::string Detail(const std::exception& e)
{
    return Ostrel::Diagnostics::Text::Trim(e.what());
}

} // namespace

// A failed open yields a single problem and no jobs. Otherwise each job either raises Exported or
// adds one problem, so the two add up to the job count.
ExportOutcome ExportJobs::Run(const ExportRequest& request, const ExportWriterFactory& open)
{
    ExportOutcome outcome;
    ExportFileWriter write;
    try {
        write = open(request.DocumentPath);
    } catch (const std::exception& e) {
        TraceError("Failed to open " + request.DocumentPath + " for export: " + Ostrel::Diagnostics::ExceptionText(e));
        outcome.Problems.push_back({ExportProblemKind::DocumentFailed, request.DocumentPath, Detail(e)});
        return outcome;
    }
    for (const ExportJob& job : request.Jobs) {
        auto path = Ostrel::Peekora::Core::PathFromUtf8(job.Path);
        // Tested as each job starts, so with overwrite off a second job for the same path meets
        // the first one's file and is reported.
        if (IOUtilities::PathGetAttributes(path) && !request.Overwrite) {
            TraceError("File " + job.Path + " already exists and overwrite is not allowed");
            outcome.Problems.push_back({ExportProblemKind::AlreadyExists, job.Path, std::nullopt});
            continue;
        }
        try {
            IOUtilities::FileEnsureDirectory(path, true);
        } catch (const std::exception& e) {
            TraceError("Failed to create directory for " + job.Path + " with error " +
                       Ostrel::Diagnostics::ExceptionText(e));
            outcome.Problems.push_back({ExportProblemKind::DirectoryFailed, job.Path, std::nullopt});
            continue;
        }
        try {
            // Declared inside the try block, so a throw from the writer or from Commit removes the
            // temporary before the handler runs.
            ExportFileGuard guard(path);
            write(job, guard.WritePath());
            guard.Commit();
            ++outcome.Exported;
        } catch (const std::exception& e) {
            TraceError("Failed to export " + job.Path + " with error " + Ostrel::Diagnostics::ExceptionText(e));
            outcome.Problems.push_back({ExportProblemKind::ExportFailed, job.Path, Detail(e)});
        }
    }
    return outcome;
}

int64_t ExportJobs::CeilDivPow2(int64_t value, int shift) noexcept
{
    if (shift <= 0)
        return value;
    if (shift >= 62)
        return value > 0 ? 1 : 0;
    // The remainder counts as 0 or 1: 1000 at shift 3 gives 125, while 1001 gives 125 + 1 = 126.
    return (value >> shift) + ((value & ((int64_t{1} << shift) - 1)) != 0 ? 1 : 0);
}

int ExportJobs::PickReduce(int64_t longestSide, int levels, int64_t target) noexcept
{
    int r = 0;
    // With side 4000, 6 levels and target 900, the halvings 2000 and 1000 still cover the target
    // but 500 does not, so r ends at 2. One level or fewer gives 0.
    while (r < levels - 1 && CeilDivPow2(longestSide, r + 1) >= target)
        ++r;
    return r;
}

ExportSize ExportJobs::OutputSize(uint32_t width, uint32_t height, uint32_t target) noexcept
{
    uint32_t longest = std::max(width, height);
    if (longest == 0)
        return {1, 1};
    // Both sides share one factor, which may enlarge. 3000 x 2 at target 256 scales the height to
    // 0.17, which rounds to 0 and is clamped to 1.
    double s = static_cast<double>(std::min(target, MaxExportSize)) / longest;
    auto side = [s](uint32_t v) {
        double scaled = std::nearbyint(v * s); // the default rounding mode takes halves to even
        return static_cast<uint32_t>(std::clamp(scaled, 1.0, static_cast<double>(MaxExportSize)));
    };
    return {side(width), side(height)};
}

std::vector<uint32_t> ExportJobs::ParseSizes(const std::optional<std::string>& text)
{
    std::vector<uint32_t> sizes;
    if (text) {
        std::string_view s = *text;
        size_t start = 0;
        while (start <= s.size()) {
            size_t end = std::min(s.find_first_of(", ;", start), s.size());
            uint32_t value = 0;
            auto [ptr, ec] = std::from_chars(s.data() + start, s.data() + end, value);
            // The whole piece must be a number, so "12px", values beyond 32 bits and the empty
            // piece between the comma and space of "256, 512" are skipped. Order and duplicates
            // are kept.
            if (end > start && ec == std::errc() && ptr == s.data() + end)
                sizes.push_back(value);
            start = end + 1;
        }
    }
    if (sizes.empty())
        sizes.assign(std::begin(DefaultSizes), std::end(DefaultSizes));
    return sizes;
}

void ExportJobs::FlattenOnWhite(std::span<uint8_t> bgra) noexcept
{
    for (size_t i = 0; i + 3 < bgra.size(); i += 4) {
        uint8_t a = bgra[i + 3];
        if (a == 255)
            continue;
        // Premultiplied channels never exceed alpha, so the sums stay within a byte.
        uint8_t add = static_cast<uint8_t>(255 - a);
        // A channel of 64 at alpha 128 gains 127 and becomes 191; a fully transparent pixel turns
        // white.
        for (size_t c = 0; c < 3; ++c)
            bgra[i + c] = static_cast<uint8_t>(std::min(255, bgra[i + c] + add));
        bgra[i + 3] = 255;
    }
}

ExportFileGuard::ExportFileGuard(std::filesystem::path target) : target_(std::move(target))
{
    static std::atomic<uint32_t> counter{0};
    // "cat.png" becomes something like "cat.png.part1.png". Staying in the target's folder keeps
    // the rename on one volume, and the counter separates names within this process only.
    std::filesystem::path name = target_.filename();
    name += ".part" + std::to_string(counter.fetch_add(1) + 1) + target_.extension().string();
    temporary_ = target_.parent_path() / name;
}

ExportFileGuard::~ExportFileGuard()
{
    if (!committed_) {
        // The error code overload keeps the destructor from throwing, also when the writer never
        // created the file.
        std::error_code ec;
        std::filesystem::remove(temporary_, ec);
    }
}

void ExportFileGuard::Commit()
{
    std::error_code ec;
    std::filesystem::rename(temporary_, target_, ec);
    // Some runtimes refuse to rename over an existing file: the old one goes only once the new one is complete.
    if (ec) {
        std::error_code removed;
        std::filesystem::remove(target_, removed);
        ec.clear();
        std::filesystem::rename(temporary_, target_, ec);
    }
    if (ec)
        throw std::filesystem::filesystem_error("Cannot replace the export target", temporary_, target_, ec);
    committed_ = true;
}

} // namespace Quarnel
