/*
 * Checks the arithmetic decoder in three ways: against a plain bit-at-a-time decoder on random
 * bytes, against an encoder whose decisions must come back, and by comparing pairs of segments
 * that have to read alike. A coded segment goes through ResetStates, InitDec, a run of Decode
 * calls and RestoreBytes; raw bits use RawInitDec and RawDecode and need no states. The decoder
 * borrows the two bytes behind a segment, so each buffer carries spare ones, and several tests
 * compare the buffer afterwards to see that they were put back.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Tarvo/Internal/Common/Fault.h"
#include "Tarvo/Internal/Coding/MqCoder.h"
#include "Tarvo/Support/MqEncoder.h"

using Tarvo::Internal::MqCoder;
using Tarvo::TestSupport::MqEncoder;

namespace {

struct Decision {
    uint32_t Context;
    uint32_t Bit;
};

// Decisions drawn with a skew per context, so that states move across the whole table.
std::vector<Decision> RandomDecisions(std::mt19937& rng, size_t count)
{
    std::vector<Decision> d(count);
    std::uniform_int_distribution<uint32_t> ctx(0, 18);
    std::uniform_real_distribution<double> u(0, 1);
    for (auto& x : d) {
        x.Context = ctx(rng);
        // The chance of a 1 rises evenly with the context: 0.02 for context 0, 0.5 for context 9
        // and 0.98 for context 18.
        const double p1 = 0.02 + 0.96 * (x.Context / 18.0);
        x.Bit = u(rng) < p1;
    }
    return d;
}

std::vector<uint8_t> EncodeMq(const std::vector<Decision>& decisions)
{
    MqEncoder enc;
    uint32_t initial[Tarvo::Internal::MqContextCount] = {};
    // Each context starts at table entry 0. The decoder has to start from the same states, or the
    // two sides drift apart from the first decision on.
    enc.ResetStates(initial);
    for (const Decision& d : decisions)
        enc.Encode(d.Context, d.Bit);
    return enc.Flush();
}

// The decoder as defined, one bit and one byte at a time, on a 32-bit C register.
class BitwiseMqDecoder {
  public:
    // Keeps a reference, so the buffer must outlive the decoder. The bytes must end in a 0xFF
    // followed by a byte above 0x8F, since ByteIn checks no length and stops moving only there.
    explicit BitwiseMqDecoder(const std::vector<uint8_t>& bytes) : bytes_(bytes)
    {
        c_ = uint32_t{bytes_[0]} << 16;
        ByteIn();
        // The first byte sits at bit 16 and the second at bit 8. Shifting by 7 lines them up with
        // the 16-bit interval, and the count of unread bits drops by the same 7.
        c_ <<= 7;
        ct_ -= 7;
        a_ = 0x8000;
    }

    // Returns one decision and moves the caller's table entry along; the entry holds both the
    // probability state and the more probable symbol.
    uint32_t Decode(uint32_t& entry)
    {
        const auto& t = Tarvo::Internal::MqTable[entry];
        uint32_t d;
        a_ -= t.Qe;
        if ((c_ >> 16) < t.Qe) {
            // When the remaining interval is smaller than Qe the symbols trade places. From a_ =
            // 0x8000 and Qe = 0x5601 the remainder is 0x29FF, so this lower part means the more
            // probable symbol although it is the Qe part.
            d = a_ < t.Qe ? t.Mps : 1 - t.Mps;
            entry = a_ < t.Qe ? t.NextMps : t.NextLps;
            a_ = t.Qe;
        } else {
            c_ -= t.Qe << 16;
            // An interval still at 0x8000 or above needs no renormalisation, and the entry stays
            // as it is.
            if (a_ & 0x8000)
                return t.Mps;
            d = a_ < t.Qe ? 1 - t.Mps : t.Mps;
            entry = a_ < t.Qe ? t.NextLps : t.NextMps;
        }
        // Doubles the interval until bit 15 is set again: 0x29FF takes two shifts to reach 0xA7FC.
        // A new byte is fetched just when the previous one is used up.
        do {
            if (ct_ == 0)
                ByteIn();
            a_ <<= 1;
            c_ <<= 1;
            --ct_;
        } while ((a_ & 0x8000) == 0);
        return d;
    }

  private:
    void ByteIn()
    {
        const uint32_t b1 = bytes_[position_ + 1];
        if (bytes_[position_] != 0xFF) {
            ++position_;
            c_ += b1 << 8;
            ct_ = 8;
        } else if (b1 > 0x8F) {
            // A 0xFF followed by a byte above 0x8F is a marker. The position stays put, so each
            // later call feeds eight more 1-bits.
            c_ += 0xFF00;
            ct_ = 8;
        } else {
            ++position_;
            // The byte after a 0xFF brings seven new bits, and its top bit overlaps the bits
            // already loaded: 0x80 << 9 is 0x10000, a carry into bit 16.
            c_ += b1 << 9;
            ct_ = 7;
        }
    }

    const std::vector<uint8_t>& bytes_;
    size_t position_ = 0;
    uint32_t c_ = 0, a_ = 0;
    int ct_ = 0;
};

} // namespace

TEST(MqCoder, DecisionsOnAnyBytesAreThoseOfTheBitwiseDecoder)
{
    // Broken and hostile segments too: runs of 0xFF, stuffed bytes that carry, markers inside; with
    // 0xFF rare as well, so that long stretches without one are taken several bytes at a time.
    std::mt19937 rng(2027);
    for (int iteration = 0; iteration < 4000; ++iteration) {
        std::vector<uint8_t> buffer(1 + rng() % 200);
        const uint32_t ffOneIn = iteration % 3 == 2 ? 64 : 4;
        for (size_t i = 0; i < buffer.size(); ++i) {
            if (i > 0 && buffer[i - 1] == 0xFF && rng() % 2 == 0)
                buffer[i] = static_cast<uint8_t>(0x80 + rng() % 16); // carries into the 0xFF
            else
                buffer[i] = rng() % ffOneIn == 0 ? 0xFF : static_cast<uint8_t>(rng());
        }
        const auto length = static_cast<uint32_t>(buffer.size());
        buffer.insert(buffer.end(), {0xFF, 0xFF}); // what the decoder puts behind the segment
        // Both decoders read the same vector. That works because the two bytes MqCoder writes
        // behind the segment are already there.
        BitwiseMqDecoder bitwise(buffer);
        MqCoder coder;
        coder.ResetStates();
        uint32_t entries[Tarvo::Internal::MqContextCount] = {};
        for (int k = 0; k < Tarvo::Internal::MqContextCount; ++k) {
            // Any of the 94 entries may be the start, so late states are tested without long
            // adaptation.
            entries[k] = rng() % 94;
            coder.SetState(k, entries[k]);
        }
        coder.InitDec(buffer, 0, length);
        for (int i = 0; i < 400; ++i) {
            // Even iterations keep to three contexts, which then adapt much further within 400
            // decisions.
            const uint32_t context = rng() % (iteration % 2 == 0 ? 3 : Tarvo::Internal::MqContextCount);
            ASSERT_EQ(coder.Decode(context), bitwise.Decode(entries[context]))
                << "iteration " << iteration << ", decision " << i;
        }
        coder.RestoreBytes();
    }
}

TEST(MqCoder, RoundTripsRandomDecisionsAndRestoresTheBuffer)
{
    std::mt19937 rng(7);
    bool sawFF = false, sawCarry = false;
    for (size_t count : {0, 1, 5, 100, 5000, 40000, 200000}) {
        const std::vector<Decision> decisions = RandomDecisions(rng, count);
        std::vector<uint8_t> buffer = EncodeMq(decisions);
        const auto length = static_cast<uint32_t>(buffer.size());
        for (size_t i = 0; i + 1 < buffer.size(); ++i) {
            sawFF |= buffer[i] == 0xFF && buffer[i + 1] <= 0x8F;
            // A carry behind a 0xFF: bytes taken ahead of the renormalisation must not move it.
            sawCarry |= buffer[i] == 0xFF && buffer[i + 1] >= 0x80 && buffer[i + 1] <= 0x8F;
        }
        // Distinct bytes stand where the decoder puts its padding, so a missing restore shows in
        // the comparison below.
        buffer.push_back(0x12);
        buffer.push_back(0xEE);
        const std::vector<uint8_t> before = buffer;

        MqCoder coder;
        coder.ResetStates();
        coder.InitDec(buffer, 0, length);
        for (size_t i = 0; i < decisions.size(); ++i)
            ASSERT_EQ(coder.Decode(decisions[i].Context), decisions[i].Bit) << "decision " << i << " of " << count;
        coder.RestoreBytes();
        EXPECT_EQ(buffer, before);
    }
    // These two guard the test data: without such bytes the round trip would pass and prove
    // little.
    EXPECT_TRUE(sawFF) << "no stuffed 0xFF byte was exercised";
    EXPECT_TRUE(sawCarry) << "no carry into a stuffed byte was exercised";
}

TEST(MqCoder, ZeroLengthSegmentReadsOnlyThePadding)
{
    // Nothing but 1-bits: the same as a segment that starts with a marker.
    std::vector<uint8_t> empty = {0x00, 0x7F};
    std::vector<uint8_t> marker = {0xFF, 0x90, 0x00, 0x00};
    MqCoder a, b;
    a.ResetStates();
    b.ResetStates();
    a.InitDec(empty, 0, 0);
    b.InitDec(marker, 0, 2);
    for (int i = 0; i < 300; ++i) {
        const auto ctx = static_cast<uint32_t>(i % 19);
        ASSERT_EQ(a.Decode(ctx), b.Decode(ctx)) << "decision " << i;
    }
    // Neither decoder may step beyond the 0xFF it starts on.
    EXPECT_EQ(a.Position, 0u);
    EXPECT_EQ(b.Position, 0u);
    a.RestoreBytes();
    EXPECT_EQ(empty, (std::vector<uint8_t>{0x00, 0x7F}));
}

TEST(MqCoder, MarkerInsideSegmentEndsTheInputLikeTheSegmentEnd)
{
    std::mt19937 rng(11);
    for (uint8_t marker : {uint8_t{0x90}, uint8_t{0xFF}}) {
        const std::vector<Decision> decisions = RandomDecisions(rng, 3000);
        std::vector<uint8_t> plain = EncodeMq(decisions);
        const auto length = static_cast<uint32_t>(plain.size());
        std::vector<uint8_t> marked = plain;
        // The bytes behind the marker differ from padding, so reading past it would change the
        // decisions.
        for (uint8_t b : {uint8_t{0xFF}, marker, uint8_t{0x00}, uint8_t{0x33}, uint8_t{0x44}})
            marked.push_back(b);
        plain.insert(plain.end(), {0, 0});
        marked.insert(marked.end(), {0, 0});

        MqCoder a, b;
        a.ResetStates();
        b.ResetStates();
        a.InitDec(plain, 0, length);
        b.InitDec(marked, 0, length + 5);
        // Well past the coded decisions both decoders see only 1-bits.
        for (size_t i = 0; i < decisions.size() + 500; ++i) {
            // These contexts are not the ones used for encoding, so the decoded bits mean nothing
            // by themselves; what counts is that both decoders agree.
            const auto ctx = static_cast<uint32_t>(i % 19);
            ASSERT_EQ(a.Decode(ctx), b.Decode(ctx)) << "decision " << i;
        }
        EXPECT_LE(b.Position, length + 1);
    }
}

TEST(MqCoder, RawBitsCrossStuffedBytesAndEndInOnes)
{
    std::mt19937 rng(3);
    std::vector<uint32_t> bits;
    for (int i = 0; i < 4000; ++i)
        bits.push_back(i % 97 < 40 ? 1u : rng() & 1); // long runs of ones make 0xFF bytes
    MqEncoder enc;
    for (uint32_t b : bits)
        enc.RawEncode(b);
    std::vector<uint8_t> buffer = enc.RawFlush();
    const auto length = static_cast<uint32_t>(buffer.size());
    int stuffed = 0;
    for (size_t i = 0; i + 1 < buffer.size(); ++i)
        stuffed += buffer[i] == 0xFF;
    EXPECT_GT(stuffed, 3);
    buffer.insert(buffer.end(), {0x01, 0x02});
    const std::vector<uint8_t> before = buffer;

    MqCoder coder;
    coder.RawInitDec(buffer, 0, length);
    for (size_t i = 0; i < bits.size(); ++i)
        ASSERT_EQ(coder.RawDecode(), bits[i]) << "bit " << i;
    coder.RestoreBytes();
    EXPECT_EQ(buffer, before);

    // A raw segment ending in 0xFF: its eight ones, then ones for ever, without moving on.
    std::vector<uint8_t> ff = {0x0F, 0xFF, 0x00, 0x00};
    // The 40 ones read below are four from 0x0F, eight from 0xFF and 28 from beyond the end.
    coder.RawInitDec(ff, 0, 2);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(coder.RawDecode(), 0u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(coder.RawDecode(), 1u);
    EXPECT_LE(coder.Position, 3u);
    coder.RestoreBytes();
    EXPECT_EQ(ff, (std::vector<uint8_t>{0x0F, 0xFF, 0x00, 0x00}));
}

TEST(MqCoder, SegmentWithoutSpareBytesIsAnIndexFault)
{
    std::vector<uint8_t> buffer = {1, 2, 3};
    MqCoder coder;
    // Caught by hand because the kind of fault matters too. Two bytes from offset 0 need indexes 2
    // and 3 behind them, and index 3 does not exist.
    try {
        coder.InitDec(buffer, 0, 2);
        FAIL() << "no fault";
    } catch (const Tarvo::Internal::DecoderFault& f) {
        EXPECT_EQ(f.Kind(), Tarvo::Internal::FaultKind::Index);
    }
    // The room must be checked before the first padding byte is written, or the buffer would be
    // left changed.
    EXPECT_EQ(buffer, (std::vector<uint8_t>{1, 2, 3}));
}

TEST(MqCoder, ProbabilityTableLayout)
{
    using Tarvo::Internal::MqTable;
    EXPECT_EQ(MqTable[0].Qe, 0x5601u);
    EXPECT_EQ(MqTable[0].Mps, 0u);
    // An entry combines a state with its more probable symbol: 2 and 3 are the next state with
    // symbol 0 and 1. A less probable symbol in the first state therefore also flips the symbol, 0
    // to 3 and 1 to 2.
    EXPECT_EQ(MqTable[0].NextMps, 2u);
    EXPECT_EQ(MqTable[0].NextLps, 3u);
    EXPECT_EQ(MqTable[1].NextMps, 3u);
    EXPECT_EQ(MqTable[1].NextLps, 2u);
    // The last two entries lead back to themselves, so a context placed there never adapts.
    for (uint32_t i : {92u, 93u}) {
        EXPECT_EQ(MqTable[i].NextMps, i);
        EXPECT_EQ(MqTable[i].NextLps, i);
    }
}
