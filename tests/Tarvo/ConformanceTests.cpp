// The conformance codestreams with their reference decodes: every line of
// conformance/tolerances.tsv is decoded and compared as the folder's README says, one test per
// class so that a failure names its rows. The data is a dependency: missing files fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "FixturesReference.h"
#include "Tarvo/Internal/Codestream/CodestreamSource.h"
#include "Tarvo/Internal/Codestream/Jp2Container.h"
#include "Tarvo/Internal/Tile/J2kCodestreamDecoder.h"
#include "Tarvo/Jp2Decoder.h"

namespace {

using namespace Tarvo;
using namespace TarvoTests;

std::filesystem::path Folder() { return SharedDir() / "conformance"; }

// One line of tolerances.tsv: one compared component of one row.
struct Line {
    // Stream and Reference are paths relative to Folder(), Component is a plane index kept as
    // text, and Class chooses how the stream is decoded. An empty Reference means that the stream
    // only has to decode.
    std::string Id, Stream, Class, Component, Reference;
    int32_t Reduce = 0;
    // An empty cell sets no limit, which differs from 0, where the decode must match exactly.
    std::optional<int64_t> Peak;
    std::optional<double> Mse;
};

// The table's column line is its first line, behind "# ".
std::vector<Line> ReadTolerances()
{
    std::ifstream in(Folder() / "tolerances.tsv");
    if (!in)
        throw std::runtime_error("cannot read " + (Folder() / "tolerances.tsv").string());
    std::string text;
    std::getline(in, text);
    if (text.rfind("# ", 0) == 0)
        text.erase(0, 2);
    const std::vector<std::string> columns = SplitTabs(text);
    const std::vector<std::string> needed = {"id", "stream", "reduce", "class", "component", "reference", "peak", "mse"};
    // Cells are read by position below, so a reordered or renamed column has to stop the run
    // instead of comparing with the wrong limits.
    if (columns != needed)
        throw std::runtime_error("tolerances.tsv: unexpected columns " + text);
    std::vector<Line> lines;
    while (std::getline(in, text)) {
        if (text.empty() || text[0] == '#')
            continue;
        std::vector<std::string> c = SplitTabs(text);
        // Pads a row with fewer cells, so that the reads up to c[7] stay in bounds and absent
        // cells count as empty.
        c.resize(needed.size());
        // The values follow the order of the struct's members, not of the columns: c[2], the
        // reduce column, is left out here and parsed on the next line.
        Line line{c[0], c[1], c[3], c[4], c[5], 0, std::nullopt, std::nullopt};
        line.Reduce = c[2].empty() ? 0 : std::stoi(c[2]);
        if (!c[6].empty())
            line.Peak = std::stoll(c[6]);
        if (!c[7].empty())
            line.Mse = std::stod(c[7]);
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<Line> LinesOf(const std::string& cls)
{
    std::vector<Line> lines;
    for (Line& line : ReadTolerances())
        if (line.Class == cls)
            lines.push_back(std::move(line));
    return lines;
}

// Mixed HT and Part 1 code-blocks in one tile-component: not asked of the decoder.
bool ExpectedToFail(const Line& line) { return line.Id.find("/ds0_hm_") != std::string::npos; }

// Both vectors have the same order and length: Depths[k] is the bit depth of Planes[k].
struct Decoded {
    std::vector<RefPlane> Planes;
    std::vector<int32_t> Depths;
};

// Every component at reduce, with all transforms (c1 and ht rows).
Decoded DecodeComponents(const std::filesystem::path& path, int32_t reduce)
{
    Jp2OpenedSource opened = Jp2Decoder::OpenSource(path);
    const auto framing = Internal::J2kCodestreamDecoder::ParseFraming(*opened.Source);
    auto result = Internal::J2kCodestreamDecoder::Decode(*opened.Source, framing, reduce, 0, 0, {}, nullptr, {});
    Decoded d;
    for (size_t k = 0; k < result.Planes.size(); ++k) {
        auto& p = result.Planes[k];
        d.Planes.push_back(RefPlane{{p.Data.begin(), p.Data.end()}, p.Width, p.Height});
        d.Depths.push_back(result.Image.Components[k].Precision);
    }
    return d;
}

// Component 0 before the inverse component transform: the forward transform's first output of
// the decoded colour components (c0 rows).
Decoded DecodeFirstComponent(const std::filesystem::path& path, int32_t reduce)
{
    // The framing is parsed here only to learn which component transform tile 0 uses. The decoder
    // returns the components after the inverse transform, so their first component is computed
    // again from the finished planes.
    Jp2OpenedSource opened = Jp2Decoder::OpenSource(path);
    const auto framing = Internal::J2kCodestreamDecoder::ParseFraming(*opened.Source);
    const auto& tile = framing.TileParameters.at(0);
    // The exception ends up as a failure of this one line, since RunClass catches it.
    if (!tile)
        throw std::runtime_error("no tile-part for tile 0");
    Decoded all = DecodeComponents(path, reduce);
    Decoded d;
    d.Planes.push_back(all.Planes.at(0));
    d.Depths.push_back(all.Depths.at(0));
    // Without a component transform, or with fewer than three planes, the decoded component 0 is
    // already the wanted plane.
    if (tile->Mct == 1 && all.Planes.size() >= 3) {
        const bool reversible = tile->ResolveComponents().at(0).Transform == 1;
        const auto& r = all.Planes[0].Samples;
        const auto& g = all.Planes[1].Samples;
        const auto& b = all.Planes[2].Samples;
        // This is the copy made above, so writing to it does not disturb the red samples still
        // being read from all.Planes[0].
        auto& y = d.Planes[0].Samples;
        for (size_t i = 0; i < y.size(); ++i) {
            // The reversible form needs floor, not integer division, because samples can be
            // negative: r = -1 with g = b = 0 gives -0.25, which floors to -1 where division would
            // give 0. The irreversible form rounds a weighted sum: 100, 50, 20 give 61.53, so 62.
            if (reversible)
                y[i] = static_cast<int32_t>(std::floor((r[i] + 2.0 * g[i] + b[i]) / 4.0));
            else
                y[i] = static_cast<int32_t>(std::lround(0.299 * r[i] + 0.587 * g[i] + 0.114 * b[i]));
        }
    }
    return d;
}

int32_t PgxDepth(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string head;
    std::getline(in, head);
    // Drops the leading "PG" and splits the rest. The first word made of digits is the depth: "ML"
    // is not a number, a lone "+" becomes empty and is passed over, and "+8" becomes 8. Width and
    // height come later in the line and are not reached.
    std::istringstream words(head.substr(2));
    std::string word;
    std::vector<std::string> parts;
    while (words >> word)
        parts.push_back(word);
    // "PG ML + 8 W H", the sign possibly joined to the depth.
    for (const std::string& p : parts) {
        std::string digits = p;
        if (!digits.empty() && (digits[0] == '+' || digits[0] == '-'))
            digits.erase(0, 1);
        if (!digits.empty() && std::all_of(digits.begin(), digits.end(), ::isdigit))
            return std::stoi(digits);
    }
    throw std::runtime_error("bad PGX header " + path.string());
}

// c0: the samples shifted down to the reference depth and cropped to the reference size.
RefPlane FitToReference(const RefPlane& plane, int32_t depth, const RefPlane& reference, int32_t referenceDepth)
{
    RefPlane fitted{{}, reference.Width, reference.Height};
    // A 12-bit plane against an 8-bit reference shifts by 4, so 4095 becomes 255. A plane
    // shallower than its reference is left as it is.
    const int shift = std::max(0, depth - referenceDepth);
    if (plane.Width < reference.Width || plane.Height < reference.Height)
        return plane; // the shape check reports it
    // Keeps the top left part. Rows are stepped by the decoded plane's width, not the reference's,
    // or every row after the first would start in the wrong place when the widths differ.
    for (int32_t y = 0; y < reference.Height; ++y)
        for (int32_t x = 0; x < reference.Width; ++x)
            fitted.Samples.push_back(plane.Samples[static_cast<size_t>(y) * plane.Width + x] >> shift);
    return fitted;
}

// JP2: 8-bit RGB with palette, channel definitions and sYCC applied, depth scaled, grey replicated.
std::vector<RefPlane> RenderRgb(const Jp2Samples& s)
{
    // Returns one plane as values from 0 upwards, with the largest value its depth allows. Signed
    // samples are raised by half the range: at 8 bits, -128 becomes 0 and the maximum is 255.
    auto unsignedPlane = [&](int32_t index) {
        std::vector<double> v(s.Planes.at(static_cast<size_t>(index)).begin(),
                              s.Planes.at(static_cast<size_t>(index)).end());
        const int32_t depth = s.BitDepths.at(static_cast<size_t>(index));
        if (s.Signed.at(static_cast<size_t>(index)))
            for (double& x : v)
                x += std::ldexp(1.0, depth - 1);
        return std::make_pair(v, std::ldexp(1.0, depth) - 1);
    };
    std::vector<std::pair<std::vector<double>, double>> rgb;
    // A negative index marks a colour channel that is absent. Plane 0 then serves as all three
    // channels, which makes the result grey.
    if (s.Red >= 0 && s.Green >= 0 && s.Blue >= 0)
        rgb = {unsignedPlane(s.Red), unsignedPlane(s.Green), unsignedPlane(s.Blue)};
    else
        rgb = {unsignedPlane(0), unsignedPlane(0), unsignedPlane(0)};
    if (s.ColorSpace == 18) {
        // Chroma is centred on half its range, so an 8-bit plane has (255 + 1) / 2 = 128
        // subtracted.
        const double cbOffset = (rgb[1].second + 1) / 2, crOffset = (rgb[2].second + 1) / 2;
        for (size_t i = 0; i < rgb[0].first.size(); ++i) {
            // All three inputs are copied first, because the assignments below overwrite the
            // planes they come from.
            const double y = rgb[0].first[i], cb = rgb[1].first[i] - cbOffset, cr = rgb[2].first[i] - crOffset;
            rgb[0].first[i] = y + 1.402 * cr;
            rgb[1].first[i] = y - 0.344136 * cb - 0.714136 * cr;
            rgb[2].first[i] = y + 1.772 * cb;
        }
    }
    std::vector<RefPlane> planes;
    for (const auto& [values, maximum] : rgb) {
        RefPlane p{{}, s.Width, s.Height};
        // The colour conversion can leave the range, so the value is clamped before scaling: luma
        // 255 with cr = 100 gives 395.2 and ends at 255. A 12-bit 2048 becomes 2048 / 4095 * 255 =
        // 127.5 and rounds to 128.
        for (double v : values)
            p.Samples.push_back(static_cast<int32_t>(std::lround(std::clamp(v / maximum, 0.0, 1.0) * 255.0)));
        planes.push_back(std::move(p));
    }
    return planes;
}

bool IccColoured(const Jp2Samples& s) { return s.IccProfile.has_value(); }

std::string Within(const Line& line, const Difference& d)
{
    // A problem such as a wrong shape comes first, since the error figures mean nothing without
    // matching planes.
    if (!d.Problem.empty())
        return d.Problem;
    std::ostringstream out;
    if (line.Peak && d.Peak > *line.Peak)
        out << "peak " << d.Peak << " > " << *line.Peak << " ";
    // The small allowance absorbs floating-point rounding when the measured error equals the
    // limit. The peak is a whole number and needs none.
    if (line.Mse && d.Mse > *line.Mse + 1e-9)
        out << "mse " << d.Mse << " > " << *line.Mse;
    return out.str();
}

// The problem with one line, empty when it decodes within its tolerance.
std::string CheckLine(const Line& line, std::map<std::string, Decoded>& cache)
{
    const auto stream = Folder() / line.Stream;
    if (line.Reference.empty()) {
        DecodeComponents(stream, line.Reduce); // decode-only: it must decode without error
        return {};
    }
    // The class is part of the key because the same stream at the same reduce gives different
    // planes for c0 than for the other classes.
    const std::string key = line.Class + "|" + line.Stream + "|" + std::to_string(line.Reduce);
    // A stream is decoded once for all its component lines. If decoding throws, nothing is stored,
    // so the next line with this key decodes again and reports its own failure.
    if (!cache.count(key))
        cache[key] = line.Class == "c0" ? DecodeFirstComponent(stream, line.Reduce)
                                        : DecodeComponents(stream, line.Reduce);
    const Decoded& decoded = cache[key];
    const auto reference = Folder() / line.Reference;
    std::vector<RefPlane> expected = ReadReference(reference);
    const size_t k = static_cast<size_t>(std::stoi(line.Component));
    if (k >= decoded.Planes.size())
        return "no component " + line.Component;
    RefPlane actual = decoded.Planes[k];
    // Only c0 planes are fitted to the reference's depth and size. For the other classes a
    // difference in shape is left for Compare to find.
    if (line.Class == "c0")
        actual = FitToReference(actual, decoded.Depths[k], expected.at(0), PgxDepth(reference));
    return Within(line, Compare(expected, {actual}));
}

void RunClass(const std::string& cls)
{
    const std::vector<Line> lines = LinesOf(cls);
    // A misspelt class or an emptied table would otherwise pass without comparing anything.
    ASSERT_FALSE(lines.empty()) << "no " << cls << " lines in tolerances.tsv";
    std::map<std::string, Decoded> cache;
    std::set<std::string> failedRows;
    for (const Line& line : lines) {
        std::string problem;
        try {
            problem = CheckLine(line, cache);
        } catch (const std::exception& e) {
            // An exception becomes the problem text of its line, so the remaining lines still run
            // and an expected failure may also be a throw.
            problem = std::string("decode failed: ") + e.what();
        }
        // A marked line must keep failing. Once it passes, the test fails until the mark is
        // removed, so marks can't outlive their reason; until then the problem is only printed.
        if (ExpectedToFail(line)) {
            if (problem.empty())
                ADD_FAILURE() << line.Id << " component " << line.Component
                              << " now passes: drop its expected-failure mark";
            else
                std::cout << "[expected failure] " << line.Id << " component " << line.Component << ": " << problem
                          << "\n";
            continue;
        }
        if (!problem.empty()) {
            // A row has one line for each compared component. The set counts it once in the final
            // message, however many of its components fail.
            failedRows.insert(line.Id);
            ADD_FAILURE() << line.Id << " component " << line.Component << " (" << line.Stream << "): " << problem;
        }
    }
    EXPECT_TRUE(failedRows.empty()) << failedRows.size() << " " << cls << " rows failed";
}

TEST(Conformance, C0RowsBeforeTheComponentTransform) { RunClass("c0"); }

TEST(Conformance, C1RowsEveryComponent) { RunClass("c1"); }

TEST(Conformance, HtRowsAgainstTheirPart1References) { RunClass("ht"); }

TEST(Conformance, Jp2RowsRenderToRgb)
{
    const std::vector<Line> lines = LinesOf("jp2");
    ASSERT_FALSE(lines.empty());
    std::vector<std::string> waiting;
    for (const Line& line : lines) {
        SCOPED_TRACE(line.Id);
        try {
            // Decodes with default options and renders in this file's own code, so the samples are
            // checked without the display layer.
            const Jp2Samples samples = Jp2Decoder::DecodeSamples(Folder() / line.Stream);
            if (IccColoured(samples)) {
                // Colour from an ICC profile is the display layer's colour pipeline; the decode
                // itself must succeed.
                waiting.push_back(line.Id);
                continue;
            }
            const std::string problem =
                Within(line, Compare(ReadReference(Folder() / line.Reference), RenderRgb(samples)));
            EXPECT_TRUE(problem.empty()) << line.Id << ": " << problem;
        } catch (const std::exception& e) {
            ADD_FAILURE() << line.Id << ": " << e.what();
        }
    }
    for (const std::string& id : waiting)
        std::cout << "[waits for the display layer] " << id << ": colour from an ICC profile, decoded only\n";
    // Adds the count to the test report, where the skipped comparisons stay visible although the
    // test passes.
    RecordProperty("IccRowsWaitingForDisplayLayer", static_cast<int>(waiting.size()));
}

} // namespace
