// File, stream and view sources, and format detection.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "Tarvo/Internal/Codestream/CodestreamSource.h"
#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Internal/Codestream/FileCodestreamSource.h"
#include "Tarvo/Internal/Codestream/FormatDetection.h"
#include "Tarvo/Internal/Codestream/StreamCodestreamSource.h"
#include "Tarvo/Jp2DecodeException.h"
#include "Tarvo/Jp2Stream.h"

using namespace Tarvo;
using namespace Tarvo::Internal;

namespace {

// Bytes that reveal a wrong offset. The step 7 is odd, so any 256 consecutive bytes all differ;
// the pattern then repeats. Index 36 gives 255, and index 37 gives 262, stored as 6.
std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
}

// A file of known bytes, removed afterwards.
struct TempFile {
    std::filesystem::path Path;
    explicit TempFile(const std::vector<uint8_t>& bytes)
    {
        // The shards of one run start together: a per-process random tag keeps their files apart.
        static const std::string tag = std::to_string(std::random_device{}());
        // Separates the files within one process, as the tag separates processes.
        static std::atomic<int> counter{0};
        Path =
            std::filesystem::temp_directory_path() / ("tarvo_source_" + tag + "_" + std::to_string(counter++) + ".bin");
        // The stream closes at the end of the constructor, so the bytes are on file before a test
        // opens it.
        std::ofstream out(Path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~TempFile()
    {
        // The overload with an error code does not throw, which a destructor must not do. A file
        // that a test has already moved away is simply not found.
        std::error_code ec;
        std::filesystem::remove(Path, ec);
    }
};

// Turns the expected exception into its text, so a check can compare the exact wording. Other
// exception types pass through and fail the test.
std::string Message(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Jp2DecodeException& e) {
        return e.what();
    }
    return "(no exception)";
}

// Every class rejects the same out-of-range reads with the same message.
void ExpectRangeChecks(const CodestreamSource& s)
{
    uint8_t b[10];
    // The source must hold at least 10 bytes, since the last check reads 10 bytes from n - 10.
    const int64_t n = s.Length();
    EXPECT_EQ(Message([&] { s.ReadExact(-1, std::span<uint8_t>(b, 1)); }), "read past end of codestream.");
    // Ten bytes from n - 9 end one byte too far; the last check, from n - 10, ends exactly at the
    // end and must pass.
    EXPECT_EQ(Message([&] { s.ReadExact(n - 9, b); }), "read past end of codestream.");
    // Even an empty read must start inside the source or at its end: n + 1 is refused and n is
    // allowed below.
    EXPECT_EQ(Message([&] { s.ReadExact(n + 1, std::span<uint8_t>(b, 0)); }), "read past end of codestream.");
    // Adding the length to this offset would overflow int64_t, so a check that computes the end
    // first could wrap round and let the read through.
    EXPECT_EQ(Message([&] { s.ReadExact(std::numeric_limits<int64_t>::max(), b); }), "read past end of codestream.");
    // The range has to be checked before a buffer of nearly 2 GiB is allocated, or the call might
    // fail for lack of memory instead.
    EXPECT_EQ(Message([&] { (void)s.ReadBytes(n - 1, 0x7FFFFFFF); }), "read past end of codestream.");
    EXPECT_NO_THROW(s.ReadExact(n, std::span<uint8_t>(b, 0)));
    EXPECT_NO_THROW(s.ReadExact(n - 10, b));
}

} // namespace

TEST(FileCodestreamSourceTest, WindowReadsAndBounds)
{
    const auto bytes = Pattern(300);
    TempFile file(bytes);
    const auto handle = FileCodestreamSource::OpenForRead(file.Path);
    {
        // A window over file bytes 100 to 149, so offset 40 in the source is byte 140 of the file.
        // A read of 10 bytes at 45 is refused because 55 exceeds the window's 50, even though the
        // file goes on.
        FileCodestreamSource s(handle, 100, 50, false);
        EXPECT_EQ(s.Length(), 50);
        EXPECT_EQ(Message([&] { (void)s.ReadBytes(45, 10); }), "read past end of codestream.");
        EXPECT_EQ(s.ReadBytes(40, 10), std::vector<uint8_t>(bytes.begin() + 140, bytes.begin() + 150));
        ExpectRangeChecks(s);
        s.Dispose(); // not owned: the handle stays open
    }
    // This source takes ownership of the handle. That it can read at all shows that the first
    // source left the handle open.
    FileCodestreamSource again(handle, 0, 300, true);
    EXPECT_EQ(again.ReadByte(299), bytes[299]);
    EXPECT_EQ(FileCodestreamSource::NativeLength(handle), 300);
    again.Dispose();
    EXPECT_THROW(again.ReadByte(0), DecoderFault); // a disposed source is an invalid operation
}

TEST(FileCodestreamSourceTest, FileShorterThanTheSource)
{
    TempFile file(Pattern(100));
    auto whole = FileCodestreamSource::Open(file.Path);
    EXPECT_EQ(whole->Length(), 100);
    // A source built longer than the file (as after a truncation) ends in a clean error.
    FileCodestreamSource s(whole->Handle(), 0, 150, false);
    // Bytes 90 to 109 lie within the claimed length of 150 and pass the range check, so the read
    // itself meets the end of the file at 100. That case has its own message.
    EXPECT_EQ(Message([&] { (void)s.ReadBytes(90, 20); }), "unexpected end of file.");
    EXPECT_EQ(s.ReadBytes(90, 10).size(), 10u); // and stays usable
}

TEST(FileCodestreamSourceTest, OthersMayReadRenameAndDeleteWhileOpen)
{
    const auto bytes = Pattern(64);
    TempFile file(bytes);
    auto s = FileCodestreamSource::Open(file.Path);
    auto second = FileCodestreamSource::Open(file.Path);
    EXPECT_EQ(second->ReadBytes(0, 64), bytes);
    const auto moved = file.Path.string() + ".moved";
    std::error_code ec;
    // Both sources still hold the file open here. On Windows, renaming or removing an open file
    // works only if every handle was opened with delete sharing.
    std::filesystem::rename(file.Path, moved, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(s->ReadBytes(10, 20), std::vector<uint8_t>(bytes.begin() + 10, bytes.begin() + 30));
    EXPECT_TRUE(std::filesystem::remove(moved, ec)) << ec.message();
}

TEST(FileCodestreamSourceTest, OpenFailsWithIoError)
{
    EXPECT_THROW(FileCodestreamSource::Open(std::filesystem::temp_directory_path() / "tarvo_no_such_file.jp2"),
                 std::system_error);
}

TEST(FileCodestreamSourceTest, ConcurrentPositionalReads)
{
    const auto bytes = Pattern(1 << 16);
    TempFile file(bytes);
    auto s = FileCodestreamSource::Open(file.Path);
    // The threads only count mismatches; the single assertion follows after they have been joined.
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // The remainder leaves room for the 64 bytes read, and each thread starts 7919
                // bytes after the previous one. All of them use one source, so a shared file
                // position would soon return another thread's bytes.
                const int64_t at = (t * 7919 + i * 131) % (bytes.size() - 64);
                if (s->ReadBytes(at, 64) != std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + 64))
                    ++bad;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(StreamCodestreamSourceTest, ReadsOwnershipAndSharedLock)
{
    const auto bytes = Pattern(200);
    auto stream = std::make_shared<Jp2MemoryStream>(bytes);
    stream->Seek(150); // a stream source reads from the absolute start whatever the position
    StreamCodestreamSource whole(stream, false);
    EXPECT_EQ(whole.Length(), 200);
    // The first byte is the high one: 3 and 10 give 3 * 256 + 10 = 778.
    EXPECT_EQ(whole.ReadU16(0), (bytes[0] << 8) | bytes[1]);
    ExpectRangeChecks(whole);

    // Both sources move the position of one stream, so they must share one lock; with separate
    // locks a read through one could seek between the other's seek and read. This one covers bytes
    // 20 to 49 and owns the stream.
    StreamCodestreamSource part(stream, whole.Lock(), 20, 30, true);
    EXPECT_EQ(part.Lock(), whole.Lock());
    EXPECT_EQ(part.ReadBytes(0, 30), std::vector<uint8_t>(bytes.begin() + 20, bytes.begin() + 50));
    ExpectRangeChecks(part);

    // Disposing a source that doesn't own the stream leaves it open; the owner's disposal closes
    // it.
    whole.Dispose();
    EXPECT_FALSE(stream->IsDisposed());
    part.Dispose();
    EXPECT_TRUE(stream->IsDisposed());
}

TEST(StreamCodestreamSourceTest, ShortStreamAndUnseekable)
{
    auto stream = std::make_shared<Jp2MemoryStream>(Pattern(50));
    // A null lock is accepted for a source that shares its stream with no other. The claimed 80
    // bytes exceed the stream's 50, so a read of 40 to 59 passes the range check and then runs
    // short.
    StreamCodestreamSource longer(stream, nullptr, 0, 80, false);
    EXPECT_EQ(Message([&] { (void)longer.ReadBytes(40, 20); }), "unexpected end of stream.");
    EXPECT_EQ(longer.ReadBytes(40, 10).size(), 10u);

    auto pipe = std::make_shared<Jp2MemoryStream>(Pattern(50), false);
    // An unseekable stream is refused on construction, before any read.
    EXPECT_EQ(Message([&] { StreamCodestreamSource s(pipe, false); }),
              "the stream must be seekable to decode without buffering it.");
}

TEST(CodestreamSourceTest, NestedViewsAndWordReads)
{
    std::vector<uint8_t> bytes = Pattern(64);
    bytes[12] = 0xFF;
    bytes[13] = 0x4F;
    bytes[14] = 0x00;
    bytes[15] = 0x00;
    bytes[16] = 0x00;
    bytes[17] = 0x0C;
    auto stream = std::make_shared<Jp2MemoryStream>(bytes);
    StreamCodestreamSource base(stream, false);
    CodestreamSource::ViewSource outer(base, 4, 40);
    // Offsets add up through the views: 4 + 8 puts the inner view at byte 12, where the bytes FF
    // 4F read as 65359. Its offset 2 is byte 14, and 00 00 00 0C reads as 12.
    CodestreamSource::ViewSource inner(outer, 8, 16);
    EXPECT_EQ(inner.ReadU16(0), 65359);
    EXPECT_EQ(inner.ReadU32(2), 12u);
    EXPECT_EQ(inner.ReadByte(15), bytes[27]);
    ExpectRangeChecks(inner);
    // The outer view's own bound applies too.
    CodestreamSource::ViewSource overhang(outer, 30, 20);
    EXPECT_EQ(Message([&] { (void)overhang.ReadBytes(5, 10); }), "read past end of codestream.");
    EXPECT_EQ(overhang.ReadBytes(0, 10), std::vector<uint8_t>(bytes.begin() + 34, bytes.begin() + 44));
}

TEST(CodestreamSourceTest, ReadSpans)
{
    const auto bytes = Pattern(200);
    auto stream = std::make_shared<Jp2MemoryStream>(bytes);
    StreamCodestreamSource s(stream, false);
    const std::pair<int64_t, int64_t> ranges[] = {{0, 10}, {100, 10}};
    // The ranges are joined in order and cut at the limit: all 10 bytes of the first, then 5 of
    // the second.
    auto got = s.ReadSpans(ranges, 15);
    std::vector<uint8_t> expected(bytes.begin(), bytes.begin() + 10);
    expected.insert(expected.end(), bytes.begin() + 100, bytes.begin() + 105);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), expected);
    EXPECT_EQ(s.ReadSpans(ranges, 1000).size(), 20u);
    EXPECT_TRUE(s.ReadSpans(ranges, 0).empty());

    CancellationSource cancel;
    cancel.Cancel();
    EXPECT_THROW(s.ReadSpans(ranges, 15, cancel.Token()), OperationCanceledException);

    const std::pair<int64_t, int64_t> beyond[] = {{195, 10}};
    EXPECT_EQ(Message([&] { (void)s.ReadSpans(beyond, 100); }), "read past end of codestream.");
    const std::pair<int64_t, int64_t> negative[] = {{0, -1}};
    EXPECT_THROW(s.ReadSpans(negative, 100), DecoderFault);
    // The first length is already the largest int64_t, so adding the second would overflow the
    // total.
    const std::pair<int64_t, int64_t> huge[] = {{0, std::numeric_limits<int64_t>::max()}, {0, 10}};
    EXPECT_THROW(s.ReadSpans(huge, std::numeric_limits<int64_t>::max()), DecoderFault);

    // Read in parts on all threads: the same bytes, in order.
    const auto large = Pattern(6 << 20);
    StreamCodestreamSource l(std::make_shared<Jp2MemoryStream>(large), false);
    // Two separate ranges with unaligned starts. The second begins at 3.5 MiB + 5 and ends at 5.5
    // MiB + 5, inside the 6 MiB source, so a part placed wrongly in the output would show.
    const std::pair<int64_t, int64_t> two[] = {{1, 3 << 20}, {(7 << 19) + 5, 2 << 20}};
    const auto serial = l.ReadSpans(two, 5 << 20);
    EXPECT_EQ(l.ReadSpans(two, 5 << 20, {}, true), serial);
    EXPECT_TRUE(std::equal(serial.begin() + (3 << 20), serial.end(), large.begin() + (7 << 19) + 5));
    EXPECT_THROW(l.ReadSpans(two, 5 << 20, cancel.Token(), true), OperationCanceledException);
}

TEST(FormatDetectionTest, Table)
{
    using B = std::vector<uint8_t>;
    const B jp2 = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
    // Each prefix is also tried with its last byte missing and must then give -1, which guards
    // against reading beyond short input. The fourth row shows that kind 2 is also recognised from
    // the four bytes at offset 4 when other bytes come before them.
    const std::pair<B, int32_t> cases[] = {
        {jp2, 2},
        {B{0xFF, 0x4F, 0xFF, 0x51}, 0},
        {B{0xFF, 0x4F, 0xFF, 0x51, 0, 0}, 0},
        {B{1, 2, 3, 4, 0x0D, 0x0A, 0x87, 0x0A}, 2},
        {B{0xFF, 0x4F, 0xFF}, -1},
        {B{}, -1},
        {B{0xFF, 0x4F, 0xFF, 0x52}, -1},
        {B{0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87}, -1},
        {B{0, 0, 0, 0, 0x0D, 0x0A, 0x87}, -1},
    };
    for (const auto& [bytes, kind] : cases)
        EXPECT_EQ(FormatDetection::Detect(bytes), kind) << bytes.size() << " bytes";
}
