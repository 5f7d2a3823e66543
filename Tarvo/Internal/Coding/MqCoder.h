#pragma once
// MQ arithmetic decoder and raw (bypass) bit reader over one terminated segment of a
// code-block's data. The hot loops of tier-1 copy the registers into an MqLocal and
// decide inline; the member functions serve everything else.
#include <array>
#include <cstdint>
#include <span>

namespace Tarvo::Internal {

// One probability-table entry, indexed by 2 x state + MPS.
struct MqProbability {
    uint32_t Qe;
    uint32_t Mps;
    uint32_t NextMps; // entry after a renormalising MPS decision
    uint32_t NextLps; // entry after an LPS decision (MPS switched where the state says so)
};

namespace MqDetail {

struct MqState {
    uint32_t Qe, Nmps, Nlps, Switch;
};

// The 47 states of the MQ coder's probability estimation.
inline constexpr MqState States[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

consteval auto BuildTable()
{
    std::array<MqProbability, 94> t{};
    for (uint32_t s = 0; s < 47; ++s)
        for (uint32_t mps = 0; mps < 2; ++mps)
            t[2 * s + mps] = {States[s].Qe, mps, 2 * States[s].Nmps + mps,
                              2 * States[s].Nlps + (mps ^ States[s].Switch)};
    return t;
}

} // namespace MqDetail

inline constexpr std::array<MqProbability, 94> MqTable = MqDetail::BuildTable();

namespace MqDetail {

// A context's state as the decoder keeps it: the table entry and its Qe in one word, so that a
// decision costs one load. Bits 0-6 the entry itself (its lowest bit the MPS), bits 48-63 Qe (the
// scale of MqLocal's A and C).
consteval std::array<uint64_t, 94> BuildPacked()
{
    std::array<uint64_t, 94> t{};
    for (size_t i = 0; i < 94; ++i)
        t[i] = uint64_t{i} | uint64_t{MqTable[i].Qe} << 48;
    return t;
}

} // namespace MqDetail

inline constexpr std::array<uint64_t, 94> MqPackedTable = MqDetail::BuildPacked();

namespace MqDetail {

// A state's word after a decision, at 4 x entry + step: 0 the state stays, 1 after an MPS
// renormalisation, 2 after an LPS. The step is the last thing a decision knows, so it is added
// to an index taken beforehand rather than shifting the word by it.
consteval std::array<uint64_t, 4 * 94> BuildNext()
{
    std::array<uint64_t, 4 * 94> t{};
    for (size_t i = 0; i < 94; ++i) {
        t[4 * i] = MqPackedTable[i];
        t[4 * i + 1] = MqPackedTable[MqTable[i].NextMps];
        t[4 * i + 2] = MqPackedTable[MqTable[i].NextLps];
        t[4 * i + 3] = MqPackedTable[i];
    }
    return t;
}

} // namespace MqDetail

inline constexpr std::array<uint64_t, 4 * 94> MqNextTable = MqDetail::BuildNext();
inline constexpr uint64_t MqQeBits = 0xFFFF'0000'0000'0000;

inline constexpr int MqContextCount = 19;
inline constexpr int MqUniformContext = 18;
inline constexpr int MqRunLengthContext = 17;

// Byte-in: bytes are added as they stand; 0xFF followed by more than 0x8F feeds 1-bits. shift puts
// the byte at its place (bits 8-15 of the 32-bit register the coder is defined on, when the shifts
// reach it). Returns the shifts the byte lasts.
template <class Register>
[[gnu::always_inline]] inline int32_t MqByteIn(const uint8_t*& position, Register& c, int shift)
{
    const Register b1 = position[1];
    if (position[0] != 0xFF) {
        ++position;
        c += b1 << shift;
        return 8;
    }
    if (b1 > 0x8F) {
        c += Register{0xFF} << shift;
        return 8;
    }
    ++position;
    c += b1 << (shift + 1);
    return 7;
}

// Register copy used by the passes; lives in locals for the duration of a pass. C holds the 32-bit
// register of the coder's definition in its upper half and the bytes taken ahead of it below; A and
// Qe are held at the scale of that upper half's upper 16 bits, so that they compare with C directly
// and A's leading zeros are the renormalisation shift.
//
// A byte is taken ahead only behind a byte other than 0xFF: it then lands on bits that are zero, so
// no carry reaches the compared bits earlier than the byte-by-byte order would let it. Behind a
// 0xFF (and at the end of the segment, whose guard bytes are 0xFF) the next byte waits until the
// shifts have passed its place (CT below 0) and then goes in at that place, which is the same sum
// as taking it at its turn and shifting after.
struct MqLocal {
    const uint8_t* Position; // the last byte taken into C
    uint64_t* States;
    uint64_t C;
    uint64_t A;
    int32_t CT; // shifts left before C runs out of bytes; below 0 once they passed a byte not yet in
    const uint8_t* Limit; // one past the last byte that may be read (the segment's guard bytes)

    // Renormalisation by n (A's leading zeros): one shift, then bytes once the shifts have passed
    // the last one. CT is at least 0 before it and n at most 15, so CT is at least -15 at a refill.
    [[gnu::always_inline]] void Renorm() { Renorm(__builtin_clzll(A)); }
    [[gnu::always_inline]] void Renorm(int n)
    {
        A <<= n;
        C <<= n;
        CT -= n;
        if (CT < 0)
            Refill();
    }

    // The shifts passed the bytes in C. Filling only then, and five bytes at a time where none of
    // them follows a 0xFF, makes the refill (whose jump the decisions' outcomes leave unpredictable)
    // come about every 40 shifts.
    [[gnu::always_inline]] void Refill()
    {
        if (Limit - Position >= 8) [[likely]] {
            uint64_t bytes;
            __builtin_memcpy(&bytes, Position, sizeof bytes);
            // The last byte taken and the four after it, none 0xFF: bytes 1 to 5 go in at once.
            const uint64_t inverted = ~bytes & 0xFF'FFFF'FFFF;
            if (((inverted - 0x01'0101'0101) & ~inverted & 0x80'8080'8080) == 0) [[likely]] {
                // Byte 1 lands at 40 - CT (41 to 55), byte 5 at 8 - CT.
                C += (__builtin_bswap64(bytes) >> 16 & 0xFF'FFFF'FFFF) << (8 - CT);
                Position += 5;
                CT += 40;
                return;
            }
        }
        // Up to three bytes ahead; the lowest lands at bit 25 or above.
        for (int i = 0; i < 3 && *Position != 0xFF; ++i) {
            ++Position;
            C += uint64_t{*Position} << (40 - CT);
            CT += 8;
        }
        // Behind a 0xFF only.
        while (CT < 0)
            [[unlikely]] CT += MqByteIn(Position, C, 40 - CT);
    }

    // The interval half of a decision: C < Qe (the LPS half) leaves C and sets A to Qe, else Qe comes
    // off C and A is a (A - Qe). Returns whether it was the LPS half. Conditional moves where the
    // processor has them: the compiler turns plain conditionals into jumps, and masks cost more.
    [[gnu::always_inline]] bool SelectHalf(uint64_t qe, uint64_t a)
    {
#if defined(__x86_64__) && defined(__GNUC__)
        uint64_t d = C;
        bool lps;
        asm("sub %[qe], %[d]\n\t"
            "cmovae %[d], %[c]\n\t"
            "cmovb %[qe], %[a]"
            : [d] "+&r"(d), [c] "+r"(C), [a] "+r"(a), "=@ccb"(lps)
            : [qe] "r"(qe));
        A = a;
        return lps;
#else
        const auto lps = static_cast<uint64_t>(C < qe);
        const uint64_t lpsMask = 0 - lps;
        C -= qe & ~lpsMask;
        A = a ^ ((a ^ qe) & lpsMask);
        return lps != 0;
#endif
    }

    // One decision without a data-dependent branch: the decisions of busy contexts are close to
    // random, and a mispredicted jump costs more than the selects and the table load done every time.
    // Only the byte-in of the renormalisation branches. Qe < 0x8000, so an MPS without
    // renormalisation leaves A >= Qe and never exchanges; an LPS always renormalises.
    [[gnu::always_inline]] uint32_t Decide(uint32_t context)
    {
        uint64_t& state = States[context];
        const uint64_t e = state;
        const uint64_t qe = e & MqQeBits;
        const uint64_t a = A - qe;
        const bool lps = SelectHalf(qe, a);
        const uint32_t flip = static_cast<uint32_t>(lps) ^ static_cast<uint32_t>(a < qe);
        const auto renorm = static_cast<uint32_t>(~A >> 63);
        // 0: the state stays, 1: after an MPS, 2: after an LPS (flip implies a renormalisation).
        const uint32_t step = renorm + flip;
        state = MqNextTable[(e & 0x7F) * 4 + step];
        Renorm(__builtin_clzll(A));
        return (static_cast<uint32_t>(e) & 1) ^ flip;
    }

    // One decision of a context that is nearly always its MPS without renormalisation (the
    // run-length context): the jump is predicted and the work of the other cases is skipped.
    [[gnu::always_inline]] uint32_t DecideLikelyMps(uint32_t context)
    {
        uint64_t& state = States[context];
        const uint64_t e = state;
        const uint64_t qe = e & MqQeBits;
        const auto mps = static_cast<uint32_t>(e) & 1;
        const uint64_t a = A - qe;
        bool flip;
        if (C >= qe) [[likely]] {
            C -= qe;
            A = a;
            if (a >> 63) [[likely]]
                return mps;
            flip = a < qe;
        } else {
            flip = a >= qe;
            A = qe;
        }
        state = MqNextTable[(e & 0x7F) * 4 + 1 + static_cast<uint32_t>(flip)];
        Renorm();
        return mps ^ static_cast<uint32_t>(flip);
    }

    // Raw bypass bit; C holds the last byte read.
    [[gnu::always_inline]] uint32_t RawBit()
    {
        if (CT == 0) {
            if (C == 0xFF) {
                const uint32_t b = *Position;
                if (b > 0x8F) {
                    CT = 8;
                } else {
                    C = b;
                    ++Position;
                    CT = 7;
                }
            } else {
                C = *Position;
                ++Position;
                CT = 8;
            }
        }
        --CT;
        return static_cast<uint32_t>(C >> CT) & 1;
    }
};

class MqCoder {
  public:
    // All contexts to state 0, MPS 0; the caller then sets its initial states.
    void ResetStates();
    // Sets a context to a probability-table entry (2 x state + MPS).
    void SetState(int context, uint32_t entry) { States[context] = MqPackedTable[entry]; }
    // MQ decoding of data[start .. start + length - 1]. data[start + length] and the byte
    // after it must exist; both are replaced by 0xFF until RestoreBytes.
    void InitDec(std::span<uint8_t> data, uint32_t start, uint32_t length);
    void RawInitDec(std::span<uint8_t> data, uint32_t start, uint32_t length);
    uint32_t Decode(uint32_t context);
    uint32_t RawDecode();
    // Puts back the two bytes behind the segment.
    void RestoreBytes();

    MqLocal Load() { return MqLocal{Data + Position, States, C, A, CT, Data + End + 2}; }
    void Store(const MqLocal& r)
    {
        C = r.C;
        A = r.A;
        CT = r.CT;
        Position = static_cast<uint32_t>(r.Position - Data);
    }

    uint8_t* Data = nullptr;
    uint64_t States[MqContextCount] = {};
    uint64_t C = 0; // as in MqLocal
    uint64_t A = 0;
    int32_t CT = 0;
    uint32_t Position = 0;
    uint32_t Start = 0;
    uint32_t End = 0;
    uint8_t Saved[2] = {};
    bool HasSaved = false;

  private:
    void SaveAndPad(std::span<uint8_t> data, uint32_t start, uint32_t length);
};

} // namespace Tarvo::Internal
