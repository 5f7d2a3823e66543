// Truncated and bit-flipped copies of every fixture through the container, metadata and header
// readers: each must end in a result or a decoder error, never in a crash, a hang or another
// kind of failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>

#include "FixturesReference.h"
#include "Tarvo/Internal/Codestream/CodestreamSource.h"
#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Internal/Codestream/FormatDetection.h"
#include "Tarvo/Internal/Codestream/Jp2Container.h"
#include "Tarvo/Internal/Codestream/Jp2MetadataReader.h"
#include "Tarvo/Jp2DecodeException.h"

using namespace Tarvo;
using namespace Tarvo::Internal;

namespace {

// The first length bytes of a buffer, without copying it.
class SpanSource final : public CodestreamSource {
  public:
    SpanSource(const uint8_t* data, int64_t length) : data_(data), length_(length) {}
    int64_t Length() const override { return length_; }
    void ReadExact(int64_t offset, std::span<uint8_t> destination) const override
    {
        CheckRange(offset, static_cast<int64_t>(destination.size()), length_);
        if (!destination.empty())
            std::memcpy(destination.data(), data_ + offset, destination.size());
    }

  private:
    const uint8_t* data_;
    int64_t length_;
};

// Runs every front-end reader; returns false when something other than a decoder error escaped.
bool ReadAll(const std::vector<uint8_t>& bytes, int64_t length, std::string& failure)
{
    SpanSource source(bytes.data(), length);
    try {
        const int32_t kind = FormatDetection::Detect(
            std::span<const uint8_t>(bytes.data(), static_cast<size_t>(std::min<int64_t>(length, 64))));
        if (kind == FormatDetection::Jp2) {
            try {
                const Jp2Container facts = Jp2Container::ParseSource(source);
                EXPECT_LE(facts.CodestreamOffset + facts.CodestreamLength, length);
            } catch (const Jp2DecodeException&) {
            } catch (const DecoderFault&) {
            }
        }
        const Jp2Metadata m = Jp2MetadataReader::Read(source, kind);
        EXPECT_GE(m.Width, 0);
        EXPECT_EQ(m.BitDepths.size(), static_cast<size_t>(std::max(0, m.Components)));
    } catch (const Jp2DecodeException&) {
    } catch (const DecoderFault&) {
    } catch (const std::exception& e) {
        failure = e.what();
        return false;
    }
    return true;
}

std::vector<std::filesystem::path> FixtureFiles()
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(TarvoTests::SharedDir() / "fixtures")) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".jp2" || ext == ".j2k" || ext == ".j2c"))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

TEST(FrontRobustnessTest, TruncatedFixtures)
{
    const auto files = FixtureFiles();
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        const std::vector<uint8_t> bytes = TarvoTests::ReadFileBytes(path);
        const int64_t size = static_cast<int64_t>(bytes.size());
        // Dense cuts through the boxes and main header, then spread over the whole file.
        std::vector<int64_t> cuts;
        for (int i = 0; i < 25; ++i)
            cuts.push_back(std::min<int64_t>(size, i * 2048 / 25));
        for (int i = 1; i <= 25; ++i)
            cuts.push_back(size * i / 26);
        for (int64_t cut : cuts) {
            std::string failure;
            EXPECT_TRUE(ReadAll(bytes, cut, failure)) << path.filename() << " cut at " << cut << ": " << failure;
        }
    }
}

TEST(FrontRobustnessTest, BitFlippedFixtures)
{
    const auto files = FixtureFiles();
    ASSERT_FALSE(files.empty());
    uint32_t seed = 20261221;
    for (const auto& path : files) {
        std::vector<uint8_t> bytes = TarvoTests::ReadFileBytes(path);
        const int64_t size = static_cast<int64_t>(bytes.size());
        std::mt19937 random(seed++);
        // Where the main header starts: right after the codestream box header in a JP2 file.
        int64_t headerStart = 0;
        if (FormatDetection::Detect(std::span<const uint8_t>(bytes.data(), std::min<size_t>(bytes.size(), 64))) ==
            FormatDetection::Jp2)
            headerStart = Jp2Container::ParseSource(SpanSource(bytes.data(), size)).CodestreamOffset;
        for (int variant = 0; variant < 200; ++variant) {
            // Most flips land where the readers look: the boxes and the main header.
            const int64_t from = variant % 2 == 1 ? headerStart : 0;
            const int64_t span = std::min<int64_t>(size - from, variant % 4 == 0   ? size
                                                                : variant % 2 == 1 ? 300
                                                                                   : 2048);
            const int flips = 1 + static_cast<int>(random() % 3);
            std::vector<std::pair<int64_t, uint8_t>> changed;
            for (int f = 0; f < flips; ++f) {
                const int64_t at = from + static_cast<int64_t>(random() % static_cast<uint64_t>(span));
                const uint8_t mask = static_cast<uint8_t>(1u << (random() % 8));
                bytes[static_cast<size_t>(at)] ^= mask;
                changed.emplace_back(at, mask);
            }
            std::string failure;
            EXPECT_TRUE(ReadAll(bytes, size, failure)) << path.filename() << " variant " << variant << ": " << failure;
            for (auto it = changed.rbegin(); it != changed.rend(); ++it)
                bytes[static_cast<size_t>(it->first)] ^= it->second;
        }
    }
}
