// The CPU road's bytes of every road file, as digests: the Windows build must give the same
// (Jp2PictureTests compares its CPU-road bitmaps against this table).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "DisplayTestFiles.h"
#include "Tarvo.Windows/Jp2DisplayShading.h"
#include "Tarvo.Windows/Jp2DisplayUpload.h"
#include "Tarvo.Windows/WicJp2Utilities.h"
#include "Tarvo/Jp2Decoder.h"

namespace {

using namespace Tarvo;
using namespace Tarvo::Windows;

std::map<std::string, uint64_t> ReadTable()
{
    std::map<std::string, uint64_t> table;
    std::ifstream in(std::filesystem::path(__FILE__).parent_path() / "Data" / "cpu-shading-digests.tsv");
    std::string name, digest;
    while (in >> name >> digest)
        table[name] = std::stoull(digest, nullptr, 16);
    return table;
}

TEST(CpuShadingDigestTests, EveryRoadFileShadesToItsDigest)
{
    // TARVO_PRINT_DIGESTS=1 prints the table anew after a deliberate change of the shading.
    const bool print = std::getenv("TARVO_PRINT_DIGESTS") != nullptr;
    auto table = ReadTable();
    ASSERT_TRUE(print || !table.empty()) << "the digest table is missing";
    for (const auto& file : DisplayTest::RoadFiles()) {
        SCOPED_TRACE(file.filename().string());
        auto options = WicJp2Utilities::ForWic(std::nullopt);
        Jp2Samples samples = Jp2Decoder::DecodeSamples(file, options);
        auto upload = Jp2DisplayUpload::Create(samples, true);
        auto packed = Jp2DisplayUpload::Pack(upload, samples, 0, 0, samples.Width, samples.Height);
        std::vector<uint8_t> bgra(packed.size());
        Jp2DisplayShading::Shade(upload.Constants(), packed.data(), packed.size() / 4, bgra.data());
        uint64_t digest = DisplayTest::Digest(bgra);
        if (print)
            std::cout << file.filename().string() << "\t" << std::hex << digest << std::dec << "\n";
        EXPECT_EQ(table[file.filename().string()], digest);
    }
}

} // namespace
