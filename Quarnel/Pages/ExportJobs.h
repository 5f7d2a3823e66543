#pragma once
// The size arithmetic and file rules of one export job; the pixels go through WIC elsewhere.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Ostrel.Peekora.Core/Utilities/PdfImageWriter.h"

namespace Quarnel {

struct ExportSize {
    uint32_t Width = 0;
    uint32_t Height = 0;
    bool operator==(const ExportSize&) const = default;
};

inline constexpr uint32_t MaxExportSize = 16384;

struct ExportJob {
    uint32_t Size = 0;
    std::string Path;
    bool operator==(const ExportJob&) const = default;
};

enum class ExportProblemKind : int32_t { AlreadyExists = 0, DirectoryFailed = 1, DocumentFailed = 2, ExportFailed = 3 };

struct ExportProblem {
    ExportProblemKind Kind = ExportProblemKind::ExportFailed;
    std::string Path;
    std::optional<std::string> Detail;
    bool operator==(const ExportProblem&) const = default;
};

struct ExportOutcome {
    int Exported = 0;
    std::vector<ExportProblem> Problems;
};

// Plain values captured on the UI thread before the worker starts.
struct ExportRequest {
    std::string DocumentPath;
    std::vector<ExportJob> Jobs;
    Ostrel::Peekora::Core::Utilities::PdfMetadata Pdf;
    bool Overwrite = true;
    bool KeepTransparency = true;
};

// Writes one job's picture to writePath (a temporary name beside the job's path).
using ExportFileWriter = std::function<void(const ExportJob& job, const std::filesystem::path& writePath)>;
// Opens the document once for all jobs; throws when it cannot be read.
using ExportWriterFactory = std::function<ExportFileWriter(const std::string& documentPath)>;

// Runs on a pool thread; touches nothing but its arguments. PDF is chosen by the ".pdf" extension
// of each job's path, every other extension by the system encoder for it.
ExportOutcome RunExport(const ExportRequest& request);

class ExportJobs {
  public:
    // (value + 2^shift - 1) >> shift without overflow.
    static int64_t CeilDivPow2(int64_t value, int shift) noexcept;
    // The coarsest reduction whose longest side still covers target, never beyond the last level.
    static int PickReduce(int64_t longestSide, int levels, int64_t target) noexcept;
    // The image scaled so that its longest side is target (capped), each side 1 .. 16384.
    static ExportSize OutputSize(uint32_t width, uint32_t height, uint32_t target) noexcept;
    // The stored sizes split at ',', ' ' and ';'; unreadable pieces skipped; the defaults when none is left.
    static std::vector<uint32_t> ParseSizes(const std::optional<std::string>& text);
    static constexpr uint32_t DefaultSizes[] = {256, 512, 1024, 2048};
    // The job loop: existing targets with overwrite off, folders that cannot be made and failed
    // writes become problems in order; the other jobs still run.
    static ExportOutcome Run(const ExportRequest& request, const ExportWriterFactory& open);
    // Premultiplied BGRA composited over opaque white, in place.
    static void FlattenOnWhite(std::span<uint8_t> bgra) noexcept;
};

// Writes a job's file under a temporary name beside the target; only Commit puts it in place,
// so a failed job never touches a file it did not write.
class ExportFileGuard {
  public:
    explicit ExportFileGuard(std::filesystem::path target);
    ~ExportFileGuard();
    ExportFileGuard(const ExportFileGuard&) = delete;
    ExportFileGuard& operator=(const ExportFileGuard&) = delete;

    const std::filesystem::path& WritePath() const noexcept { return temporary_; }
    // Replaces the target by the written file; raises on failure (the temporary is then removed).
    void Commit();

  private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    bool committed_ = false;
};

} // namespace Quarnel
