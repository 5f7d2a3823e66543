/*
 * Checks the size limit that ShellStream::CopyToMemory enforces on seekable and unseekable
 * sources, and the exception OpenCopy raises for a name that yields no stream.
 */
#include <gtest/gtest.h>

#include "Quarnel/Utilities/FileNotFoundException.h"
#include "Quarnel/Utilities/ShellStream.h"
#include "Tarvo/Jp2DecodeException.h"

namespace QuarnelTests {
namespace {
using Quarnel::ShellStream;

// Counts what is read, so a refusal before reading shows.
class CountingStream : public Tarvo::Jp2MemoryStream {
  public:
    using Jp2MemoryStream::Jp2MemoryStream;
    int64_t Read(std::span<uint8_t> buffer) override
    {
        int64_t n = Jp2MemoryStream::Read(buffer);
        ReadBytes += n;
        return n;
    }
    int64_t ReadBytes = 0;
};

TEST(ShellStream, CopiesAreBoundedBeforeAndWhileReading)
{
    std::vector<uint8_t> bytes(300000, 7);
    CountingStream seekable(bytes, true);
    EXPECT_THROW(ShellStream::CopyToMemory(seekable, 299999), Tarvo::Jp2DecodeException);
    EXPECT_EQ(seekable.ReadBytes, 0) << "a known length is refused before reading";

    CountingStream pipe(bytes, false);
    EXPECT_THROW(ShellStream::CopyToMemory(pipe, 100000), Tarvo::Jp2DecodeException);
    // The extra 65536 leaves room for one chunk that crosses the limit: with a limit of 100000 the
    // count may reach 165536, well short of the 300000 bytes on offer.
    EXPECT_LE(pipe.ReadBytes, 100000 + 65536) << "an unknown length stops once past the limit";

    CountingStream fits(bytes, false);
    // The limit is inclusive. A source of 300000 bytes passes with a limit of 300000, while 299999
    // was refused above.
    auto copy = ShellStream::CopyToMemory(fits, 300000);
    EXPECT_EQ(copy->Bytes(), bytes);
    EXPECT_TRUE(copy->CanSeek());
    EXPECT_EQ(ShellStream::MaxCopyBytes(), 1073741824);
}

TEST(ShellStream, ANameWithoutStreamIsNotFoundWithTheNameAsMessage)
{
    try {
        ShellStream::OpenCopy("::{nothing}\\x.jp2");
        FAIL();
    } catch (const Quarnel::FileNotFoundException& e) {
        EXPECT_STREQ(e.what(), "::{nothing}\\x.jp2");
    }
}

} // namespace
} // namespace QuarnelTests
