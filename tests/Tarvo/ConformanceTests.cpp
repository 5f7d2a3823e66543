// The conformance codestreams with their reference decodes, when the folder is present:
// every row of conformance/tolerances.tsv is decoded and compared within its tolerances.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "FixturesReference.h"
#include "Tarvo/Internal/Codestream/CodestreamSource.h"
#include "Tarvo/Internal/Tile/J2kCodestreamDecoder.h"
#include "Tarvo/Internal/Codestream/Jp2Container.h"
#include "Tarvo/Jp2Decoder.h"

namespace {

using namespace Tarvo;
using namespace TarvoTests;

std::optional<std::string> FindColumn(const TsvTable& table, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (table.Has(name))
            return std::string(name);
    return std::nullopt;
}

std::vector<RefPlane> DecodeAll(const std::filesystem::path& path, int32_t reduce)
{
    Jp2OpenedSource opened = Jp2Decoder::OpenSource(path);
    const auto framing = Internal::J2kCodestreamDecoder::ParseFraming(*opened.Source);
    const int32_t levels = Jp2Decoder::ResolutionLevels(framing.Header);
    auto result = Internal::J2kCodestreamDecoder::Decode(*opened.Source, framing,
                                                         std::clamp(reduce, 0, std::max(0, levels - 1)), 0, 0, {},
                                                         nullptr, {});
    if (opened.Container && opened.Container->Palette && opened.Container->ComponentMapping)
        Jp2Decoder::ExpandPalette(result.Image, result.Planes, *opened.Container, 0);
    std::vector<RefPlane> planes;
    for (auto& p : result.Planes)
        planes.push_back(RefPlane{std::move(p.Data), p.Width, p.Height});
    return planes;
}

TEST(Conformance, EveryRowWithinTolerance)
{
    const auto folder = SharedDir() / "conformance";
    const auto tablePath = folder / "tolerances.tsv";
    if (!std::filesystem::exists(tablePath))
        GTEST_SKIP() << "no conformance streams at " << folder.string() << " (tolerances.tsv missing)";
    const TsvTable table = ReadTsv(tablePath);
    const auto file = FindColumn(table, {"file", "codestream", "stream", "input", "name"});
    const auto reference = FindColumn(table, {"reference", "references", "ref", "expected"});
    const auto peak = FindColumn(table, {"peak", "pae", "max_abs", "maxdiff", "peak_error"});
    const auto mse = FindColumn(table, {"mse", "max_mse"});
    if (!file || !reference || !peak || !mse)
        GTEST_SKIP() << "tolerances.tsv columns not understood (need file, reference, peak and mse columns)";
    const auto reduceColumn = FindColumn(table, {"reduce", "r"});
    int checked = 0;
    for (const auto& row : table.Rows) {
        const std::string name = row.at(*file);
        if (name.empty())
            continue;
        SCOPED_TRACE(name);
        try {
            std::vector<RefPlane> expected;
            for (const auto& ref : SplitSpaces(row.at(*reference)))
                for (auto& p : ReadReference(folder / ref))
                    expected.push_back(std::move(p));
            const int32_t reduce =
                reduceColumn && !row.at(*reduceColumn).empty() ? std::stoi(row.at(*reduceColumn)) : 0;
            const Difference d = Compare(expected, DecodeAll(folder / name, reduce));
            EXPECT_TRUE(d.Problem.empty()) << d.Problem;
            EXPECT_LE(d.Peak, std::stoll(row.at(*peak)));
            EXPECT_LE(d.Mse, std::stod(row.at(*mse)));
            ++checked;
        } catch (const std::exception& e) {
            ADD_FAILURE() << name << ": " << e.what();
        }
    }
    EXPECT_GT(checked, 0);
}

} // namespace
