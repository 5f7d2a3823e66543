/*
 * Checks SHA-256 against known digests, for whole strings, for input fed in uneven pieces and for
 * files, and checks which texts count as a digest.
 */
#include <gtest/gtest.h>

#include "Ostrel.Peekora.Core/Hosting/Sha256.h"
#include "Support/TestFiles.h"

using Ostrel::Peekora::Core::Hosting::Sha256;

namespace {

// Fills one MiB with a fixed pattern: byte i is i * 31 + 7 modulo 256, so 7, 38, 69 and, at i = 9,
// 286 - 256 = 30.
std::string Pattern()
{
    std::string bytes(1 << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 31 + 7) & 0xFF);
    return bytes;
}

TEST(Sha256, KnownDigests)
{
    struct Case {
        std::string bytes;
        const char* digest;
    };
    // 55 bytes plus the 0x80 mark and the 8-byte length fill exactly one block of 64; with 56
    // bytes the padding runs into a second block.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // Lengths on either side of the last block's room for the length.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {Pattern(), "06b7bbfb7824aa03382051691630eb26de85102d1b08a81e907ec0744cd8a286"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Sha256::Of(c.bytes), c.digest) << c.bytes.size() << " bytes";
}

TEST(Sha256, UnevenPiecesAndFiles)
{
    const std::string bytes = Pattern();
    Sha256 hash;
    // Pieces of 1, 4, 13, 40 bytes and so on, never above 70001, cross the block borders at
    // changing places; the last one is cut to what is left.
    for (size_t at = 0, step = 1; at < bytes.size(); at += step, step = step * 3 % 70001 + 1)
        hash.Update(bytes.data() + at, std::min(step, bytes.size() - at));
    const std::string expected = "06b7bbfb7824aa03382051691630eb26de85102d1b08a81e907ec0744cd8a286";
    EXPECT_EQ(Sha256::Hex(hash.Finish()), expected);

    TestSupport::ScratchFolder folder;
    TestSupport::WriteAll(folder.Path() / "a.bin", bytes);
    EXPECT_EQ(Sha256::OfFile(folder.Path() / "a.bin"), expected);
    EXPECT_EQ(Sha256::OfFile(folder.Path() / "missing.bin"), std::nullopt);

    EXPECT_TRUE(Sha256::IsDigestText(expected));
    EXPECT_TRUE(Sha256::IsDigestText("E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"));
    EXPECT_FALSE(Sha256::IsDigestText(expected.substr(1)));
    // The length is right again, but g is no hex digit.
    EXPECT_FALSE(Sha256::IsDigestText(expected.substr(1) + "g"));
}

} // namespace
