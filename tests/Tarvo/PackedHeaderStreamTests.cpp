// Streams of another encoder with their packet headers moved into PPT or PPM and the packets that
// include nothing made zero-length (tools/packedheaders/make_fixtures.sh): tiny and offset tiles,
// PCRL, 9/7 with the ICT, SOP and EPH. They must decode exactly as the reference decoder does.
#include <gtest/gtest.h>

#include "FixturesReference.h"
#include "Tarvo/Jp2Decoder.h"

namespace {

using namespace TarvoTests;

TEST(PackedHeaderStreams, DecodeAsTheReferenceDecoderDoes)
{
    const auto folder = std::filesystem::path(__FILE__).parent_path() / "Data" / "PackedHeaders";
    for (const char* name : {"tiny_ppt", "tiny_ppm", "offset_ppt", "offset_ppm"}) {
        SCOPED_TRACE(name);
        const Tarvo::Jp2Samples s = Tarvo::Jp2Decoder::DecodeSamples(folder / (std::string(name) + ".j2k"));
        std::vector<RefPlane> actual;
        for (const auto& plane : s.Planes)
            actual.push_back(RefPlane{{plane.begin(), plane.end()}, s.Width, s.Height});
        const Difference d = Compare(ReadReference(folder / (std::string(name) + ".ppm")), actual);
        EXPECT_TRUE(d.Problem.empty()) << d.Problem;
        EXPECT_EQ(d.Peak, 0);
    }
}

} // namespace
