// Damaged copies of the fixture files (truncated, bit-flipped) go through every entry point:
// they may fail, but only with the decoder's own exception, and they never crash or hang.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "FixturesReference.h"
#include "Tarvo/Jp2DecodeException.h"
#include "Tarvo/Jp2Decoder.h"
#include "Tarvo/Jp2ImageDecoder.h"

namespace {

using namespace Tarvo;
using Bytes = std::vector<uint8_t>;

// Runs every entry point on bytes; returns the first failure that is not a Jp2DecodeException.
std::string UncleanFailure(const Bytes& bytes)
{
    // The sample cap lets a flipped size field end in a refusal, not in a decode of gigabytes that
    // would look like a hang.
    Jp2DecodeOptions options;
    options.MaxDecodeSamples = 4 * 1024 * 1024;
    // Turns the outcome of one call into text: an empty string means it either succeeded or failed
    // with an acceptable Jp2DecodeException, anything else describes the breach.
    auto attempt = [](auto&& f) -> std::string {
        try {
            f();
        } catch (const Jp2DecodeException& e) {
            const std::string m = e.what();
            // rfind with position 0 matches only at the start, so it is a prefix test. A message
            // must end in a full stop or begin with "expected S".
            if (m.empty() || (m.back() != '.' && m.rfind("expected S", 0) != 0))
                return "unexpected message: " + m;
        } catch (const std::exception& e) {
            return std::string("unclean failure: ") + e.what();
        } catch (...) {
            return "unclean failure of an unknown type";
        }
        return {};
    };
    // Each attempt builds its own stream, so the read position left by one entry point cannot
    // influence the next. The attempts stop at the first breach, which keeps the reported text
    // tied to one entry point.
    std::string failure = attempt([&] { Jp2Decoder::DecodeSamples(std::make_shared<Jp2MemoryStream>(bytes), options); });
    if (failure.empty())
        failure = attempt([&] { Jp2Decoder::ReadMetadata(std::make_shared<Jp2MemoryStream>(bytes)); });
    if (failure.empty())
        failure = attempt([&] {
            // The decoder is created inside the attempt, so a failure while opening is judged like
            // a failure while decoding. If the first region throws, the second is not tried.
            auto decoder = Jp2ImageDecoder::OpenFrom(Jp2Decoder::OpenSource(std::make_shared<Jp2MemoryStream>(bytes), true));
            decoder->DecodeRegion(1, {37, 29, 151, 97}, options);
            decoder->DecodeRegion(0, {300, 200, 64, 64}, options);
        });
    return failure;
}

class EndToEndRobustness : public testing::TestWithParam<const char*> {};

TEST_P(EndToEndRobustness, DamagedCopiesFailCleanly)
{
    const Bytes original = TarvoTests::ReadFileBytes(TarvoTests::SharedDir() / "fixtures" / GetParam());
    // The constant seed makes every run damage the same bits. The generator restarts for each
    // fixture, so a reported flip set can be reproduced by running that one test alone.
    std::mt19937 random(12345);
    const auto started = std::chrono::steady_clock::now();
    // Truncations: inside the header, then spread over the data.
    std::vector<size_t> cuts = {0, 1, 2, 3, 11, 12, 40, 64, 100, 200, 300};
    // Fifteen evenly spaced cuts: a file of 16,000 bytes is cut at 1,000, 2,000 and so on up to
    // 15,000.
    for (int i = 1; i < 16; ++i)
        cuts.push_back(original.size() * static_cast<size_t>(i) / 16);
    for (size_t cut : cuts) {
        // A cut at or past the end would leave the file undamaged, or build an iterator beyond it.
        if (cut >= original.size())
            continue;
        const std::string failure = UncleanFailure(Bytes(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(cut)));
        EXPECT_TRUE(failure.empty()) << "cut at " << cut << ": " << failure;
    }
    // Bit flips, half of them in the first kilobyte where the headers are.
    for (int i = 0; i < 40; ++i) {
        Bytes damaged = original;
        // Odd rounds may hit any byte, even rounds only the first 1024. The minimum keeps the
        // index inside files shorter than that.
        const size_t span = i % 2 ? damaged.size() : std::min<size_t>(damaged.size(), 1024);
        const int flips = 1 + static_cast<int>(random() % 4);
        // Between one and four flips per copy. Two of them can hit the same bit and cancel out,
        // which is harmless because an undamaged copy passes too.
        for (int f = 0; f < flips; ++f)
            damaged[random() % span] ^= static_cast<uint8_t>(1u << (random() % 8));
        const std::string failure = UncleanFailure(damaged);
        EXPECT_TRUE(failure.empty()) << "flip set " << i << ": " << failure;
    }
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The time is only recorded in the test report; no limit is asserted on it.
    RecordProperty("seconds", std::to_string(seconds));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EndToEndRobustness,
                         testing::Values("photo_53_rct_lossless.j2k", "photo_97_t128.j2k",
                                         "photo_53_t128_tileparts_tlm_plt_offset.j2k", "photo_53_sop_eph.j2k",
                                         "photo_53_poc.j2k", "photo_97_cb_termall.j2k",
                                         "photo_53_cb_allstyles_3layers.j2k", "photo_97_roi_maxshift.j2k",
                                         "photo_yuv420_53.j2k", "photo_palette.jp2", "photo_rgba.jp2",
                                         "photo_icc.jp2", "dem_s16_lossless.j2k", "photo_ht_lossy.j2c",
                                         "photo_ht_rpcl_6levels.j2c", "dem_s16_ht_lossless.j2c",
                                         "photo_ht_grk_97_t256_pcrl.j2k", "photo_97_rpcl_precincts.j2k"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "photo_rgba.jp2" becomes "photo_rgba_jp2". Keeping the extension
                             // helps the names stay unique, which is also required.
                             std::string name = info.param;
                             // std::isalnum is undefined for negative values, hence the cast to
                             // unsigned char on each character.
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

} // namespace
