/*
 * Codes a block into one cleanup segment and, for two or three passes, a second segment holding
 * the refinement of the plane below. Encode gathers plain lists of bits for each stream, packs
 * each list by its own stuffing rule and joins the results, with some streams reversed because
 * they are read from the end. A state array, first filled from the cleanup plane and then extended
 * by the SigProp pass, decides which samples get which bits and what value is expected back. The
 * codewords come from a table loaded from a text file, which has to outlive the encoder.
 */
#pragma once
// Test-only HT block encoder: cleanup pass (MEL, CxtVLC from the code tables, UVLC, MagSgn) and
// the SigProp and MagRef passes of the next plane, written as a plain model of the block so
// that the decoder's line state and bit readers are checked against something independent.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Tarvo/Internal/Coding/T1Decoder.h"

namespace Tarvo::TestSupport {

// One codeword and the quad it stands for. Table is 0 for the first row of quads and 1 for the
// others, Rho is the significance pattern, and UOff is 1 when u is above zero. Ek marks samples
// whose top bit the codeword tells, and E1 holds those bits.
struct HtVlcRow {
    int Table, Context, Rho, UOff, Ek, E1, Codeword, Length;
};

// Reads comma-separated numbers, one row a line, after skipping the header and any empty lines.
// Throws if the file cannot be opened.
inline std::vector<HtVlcRow> LoadHtVlcRows(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    std::vector<HtVlcRow> rows;
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        std::stringstream s(line);
        HtVlcRow r{};
        char comma;
        s >> r.Table >> comma >> r.Context >> comma >> r.Rho >> comma >> r.UOff >> comma >> r.Ek >> comma >> r.E1 >>
            comma >> r.Codeword >> comma >> r.Length;
        rows.push_back(r);
    }
    return rows;
}

// Data holds the segments back to back; Expected is in half units, like the decoder output it is
// compared with.
struct HtEncoded {
    std::vector<uint8_t> Data;
    std::vector<Internal::T1Segment> Segments;
    std::vector<int32_t> Expected;
};

// Holds only a reference to the rows and no state between calls, so one encoder can serve many
// blocks.
class HtEncoder {
  public:
    explicit HtEncoder(const std::vector<HtVlcRow>& rows) : rows_(rows) {}

    // values: width x height signed magnitudes; bitPlanes as the decoder gets it; passes 1 to 3.
    HtEncoded Encode(const std::vector<int32_t>& values, int width, int height, int bitPlanes, int passes,
                     bool causal) const
    {
        // The cleanup pass covers everything from plane bitPlanes - 1 upwards. The later passes
        // code plane P - 1, so they need bitPlanes to be at least 2.
        Block b{values, width, height, bitPlanes - 1};
        std::vector<uint8_t> magSgn, mel, vlc;
        EncodeCleanup(b, magSgn, mel, vlc);

        HtEncoded r;
        std::vector<uint8_t> melBytes = MelBytes(mel);
        std::vector<uint8_t> vlcBytes;
        uint8_t nibble = 0;
        VlcBytes(vlc, nibble, vlcBytes);
        // The suffix length counts the MEL bytes, the VLC bytes and the two closing bytes that
        // carry the length itself.
        const size_t scup = melBytes.size() + vlcBytes.size() + 2;
        if (scup > 4079)
            throw std::runtime_error("cleanup suffix too long for a test block");
        r.Data = ForwardBytes(magSgn, 1);
        r.Data.insert(r.Data.end(), melBytes.begin(), melBytes.end());
        // The VLC stream is read backwards from the end of the segment, so its bytes go in
        // reversed.
        r.Data.insert(r.Data.end(), vlcBytes.rbegin(), vlcBytes.rend());
        // The low four bits of the length share a byte with the first VLC bits, and the rest fill
        // the last byte: 300, or 0x12C, gives 0xC here and then 0x12.
        r.Data.push_back(static_cast<uint8_t>(nibble << 4 | (scup & 0x0F)));
        r.Data.push_back(static_cast<uint8_t>(scup >> 4));
        r.Segments.push_back({static_cast<int32_t>(r.Data.size()), 1});

        std::vector<int> state(values.size(), 0); // 1 cleanup-significant, 2 significant in SigProp
        for (size_t i = 0; i < values.size(); ++i)
            state[i] = b.Mu(i) ? 1 : 0;
        if (passes >= 2) {
            std::vector<uint8_t> sp, mr;
            // EncodeMagRef codes samples in state 1 only, so those SigProp marks with 2 get no
            // refinement bit.
            if (passes >= 3)
                EncodeMagRef(b, state, mr);
            EncodeSigProp(b, state, causal, sp);
            std::vector<uint8_t> ref = ForwardBytes(sp, 0);
            std::vector<uint8_t> mrBytes = ReverseBytes(mr, true);
            // SigProp bits run forward from the start of the segment and MagRef bits backward from
            // its end, so both share it without a stored length.
            ref.insert(ref.end(), mrBytes.rbegin(), mrBytes.rend());
            if (ref.empty())
                ref.push_back(0); // an empty second segment would turn the block into cleanup only
            r.Data.insert(r.Data.end(), ref.begin(), ref.end());
            r.Segments.push_back({static_cast<int32_t>(ref.size()), passes - 1});
        }

        r.Expected.assign(values.size(), 0);
        const int p = bitPlanes - 1;
        for (size_t i = 0; i < values.size(); ++i) {
            const uint32_t m = static_cast<uint32_t>(std::abs(values[i]));
            int64_t v = 0;
            // Midpoints in half units. With p = 3, magnitude 29 gives (2 * 3 + 1) << 3 = 56
            // unrefined and (2 * 7 + 1) << 2 = 60 refined. A SigProp sample is known to lie in [4,
            // 8), so it gives 12.
            if (state[i] == 1)
                v = passes >= 3 ? (2 * int64_t(m >> (p - 1)) + 1) << (p - 1) : (2 * int64_t(m >> p) + 1) << p;
            else if (state[i] == 2)
                v = int64_t(3) << (p - 1);
            r.Expected[i] = static_cast<int32_t>(values[i] < 0 ? -v : v);
        }
        return r;
    }

  private:
    struct Block {
        const std::vector<int32_t>& V;
        int W, H, P; // P: the cleanup plane
        bool In(int x, int y) const { return x >= 0 && y >= 0 && x < W && y < H; }
        uint32_t Mu(size_t i) const { return static_cast<uint32_t>(std::abs(V[i])) >> P; }
        // Samples outside the block read as zero, so the context code needs no edge checks.
        uint32_t MuAt(int x, int y) const { return In(x, y) ? Mu(size_t(y) * W + x) : 0; }
        bool Sig(int x, int y) const { return MuAt(x, y) != 0; }
        // 2 (mu - 1) + sign
        uint64_t Vn(int x, int y) const { return 2 * (uint64_t{MuAt(x, y)} - 1) + (V[size_t(y) * W + x] < 0); }
        // The number of bits Vn needs, at least 1 for a significant sample: mu = 1 positive gives
        // 1, and mu = 3 negative gives Vn = 5 and so 3. The Sig test comes first because mu = 0
        // would wrap in Vn.
        int E(int x, int y) const { return Sig(x, y) ? std::bit_width(Vn(x, y) | 1) : 0; }
    };

    // Lowest bit first, the order in which the byte packers take the bits.
    static void Put(std::vector<uint8_t>& bits, uint64_t value, int count)
    {
        for (int i = 0; i < count; ++i)
            bits.push_back(static_cast<uint8_t>((value >> i) & 1));
    }

    // Writes either the prefix or the suffix of u, as the two halves of a pair are interleaved. u
    // must be 1 to 36: 1 and 2 have no suffix, 3 and 4 one bit, larger values five. u = 9 is
    // prefix 000 and then 4 in five bits.
    void Uvlc(std::vector<uint8_t>& bits, int u, bool prefix) const
    {
        if (prefix) {
            if (u == 1)
                Put(bits, 1, 1);
            else if (u == 2)
                Put(bits, 2, 2);
            else if (u <= 4)
                Put(bits, 4, 3);
            else
                Put(bits, 0, 3);
        } else if (u >= 5) {
            Put(bits, uint64_t(u - 5), 5);
        } else if (u >= 3) {
            Put(bits, uint64_t(u - 3), 1);
        }
    }

    void EncodeCleanup(const Block& b, std::vector<uint8_t>& magSgn, std::vector<uint8_t>& mel,
                       std::vector<uint8_t>& vlc) const
    {
        // Rounded up, so an odd width gets a last quad whose right column lies outside the block.
        const int quads = (b.W + 1) / 2;
        for (int y = 0; y < b.H; y += 2) {
            const bool first = y == 0;
            for (int q0 = 0; q0 < quads; q0 += 2) {
                int rho[2], U[2], u[2], ek[2];
                uint64_t v[2][4];
                for (int i = 0; i < 2; ++i) {
                    const int x = 2 * (q0 + i);
                    // Samples are numbered down the left column, then down the right one, and the
                    // bits of Rho, Ek and E1 follow this order.
                    const int sx[4] = {x, x, x + 1, x + 1}, sy[4] = {y, y + 1, y, y + 1};
                    rho[i] = 0;
                    int emax = 0;
                    for (int n = 0; n < 4; ++n) {
                        if (b.Sig(sx[n], sy[n])) {
                            rho[i] |= 1 << n;
                            v[i][n] = b.Vn(sx[n], sy[n]);
                            emax = std::max(emax, b.E(sx[n], sy[n]));
                        }
                    }
                    int ctx, kappa = 1;
                    if (first) {
                        // In the first row the context comes from the quad to the left alone: 1
                        // for its left column, 2 for its upper right sample and 4 for its lower
                        // right one.
                        ctx = (b.Sig(x - 2, 0) || b.Sig(x - 2, 1)) + 2 * b.Sig(x - 1, 0) + 4 * b.Sig(x - 1, 1);
                    } else {
                        // Further down it also looks at the row above: 1 for above left or above,
                        // 2 for the column to the left, 4 for the two samples above right.
                        ctx = (b.Sig(x - 1, y - 1) || b.Sig(x, y - 1)) + 2 * (b.Sig(x - 1, y) || b.Sig(x - 1, y + 1)) +
                              4 * (b.Sig(x + 1, y - 1) || b.Sig(x + 2, y - 1));
                        // Only a quad with two or more significant samples takes its exponent
                        // guess from the row above; others keep 1. A largest exponent of 5 above
                        // gives kappa 4.
                        if (std::popcount(unsigned(rho[i])) > 1) {
                            int above = 0;
                            for (int dx = -1; dx <= 2; ++dx)
                                above = std::max(above, b.E(x + dx, y - 1));
                            kappa = std::max(1, above - 1);
                        }
                    }
                    // U is the bit count shared by the quad and never less than any of its
                    // exponents, so each Vn fits in U bits. Only the excess u over the guess is
                    // sent.
                    U[i] = std::max(kappa, emax);
                    u[i] = U[i] - kappa;
                    const HtVlcRow* row = nullptr;
                    for (const HtVlcRow& r : rows_) {
                        if (r.Table != (first ? 0 : 1) || r.Context != ctx || r.Rho != rho[i] || r.UOff != (u[i] > 0))
                            continue;
                        // Ek may name significant samples only, and this also keeps the next loop
                        // away from entries of v that were never set.
                        bool usable = (r.Ek & ~rho[i]) == 0;
                        for (int n = 0; n < 4 && usable; ++n)
                            if ((r.Ek >> n) & 1)
                                usable = int((v[i][n] >> (U[i] - 1)) & 1) == ((r.E1 >> n) & 1);
                        // Among the rows that fit, the one telling the most top bits wins, as each
                        // of them saves a MagSgn bit.
                        if (usable && (!row || std::popcount(unsigned(r.Ek)) > std::popcount(unsigned(row->Ek))))
                            row = &r;
                    }
                    // For width 5 there are three quads, so the second pair has a partner at
                    // column 6. It is wholly outside, so rho and u are zero and it adds nothing
                    // below either.
                    if (q0 + i >= quads) {
                        ek[i] = 0; // the missing partner of a lone last quad: nothing coded
                        continue;
                    }
                    // With context 0, a MEL symbol tells whether the quad has anything
                    // significant. If not, no codeword follows; with other contexts an empty quad
                    // still gets one.
                    if (ctx == 0)
                        mel.push_back(rho[i] != 0);
                    if (ctx != 0 || rho[i] != 0) {
                        if (!row)
                            throw std::runtime_error("no codeword for a quad");
                        Put(vlc, uint64_t(row->Codeword), row->Length);
                        ek[i] = row->Ek;
                    } else {
                        ek[i] = 0;
                    }
                }
                // Bit 0 is set when the first quad has an excess, bit 1 when the second has.
                const int mode = (u[0] > 0) + 2 * (u[1] > 0);
                if (first && mode == 3) {
                    // In the first row a pair with two excesses gets one more MEL symbol. If both
                    // exceed 2 they are sent less 2, so 5 and 3 go out as 3 and 1.
                    const bool both = u[0] > 2 && u[1] > 2;
                    mel.push_back(both);
                    if (both) {
                        Uvlc(vlc, u[0] - 2, true);
                        Uvlc(vlc, u[1] - 2, true);
                        Uvlc(vlc, u[0] - 2, false);
                        Uvlc(vlc, u[1] - 2, false);
                    } else if (u[0] > 2) {
                        Uvlc(vlc, u[0], true);
                        // The second excess is 1 or 2 here, so a single bit is enough. It stands
                        // between the prefix and the suffix of the first.
                        Put(vlc, uint64_t(u[1] - 1), 1);
                        Uvlc(vlc, u[0], false);
                    } else {
                        Uvlc(vlc, u[0], true);
                        Uvlc(vlc, u[1], true);
                        Uvlc(vlc, u[0], false);
                        Uvlc(vlc, u[1], false);
                    }
                } else if (mode == 3) {
                    // Both prefixes come before both suffixes, and the reader has to follow the
                    // same order.
                    Uvlc(vlc, u[0], true);
                    Uvlc(vlc, u[1], true);
                    Uvlc(vlc, u[0], false);
                    Uvlc(vlc, u[1], false);
                } else if (mode != 0) {
                    const int uu = u[mode - 1];
                    Uvlc(vlc, uu, true);
                    Uvlc(vlc, uu, false);
                }
                for (int i = 0; i < 2; ++i)
                    for (int n = 0; n < 4; ++n)
                        if ((rho[i] >> n) & 1)
                            Put(magSgn, v[i][n], U[i] - ((ek[i] >> n) & 1));
            }
        }
    }

    // Visits stripes of four rows, column by column, and sends the bit below the cleanup plane for
    // each sample in state 1.
    static void EncodeMagRef(const Block& b, const std::vector<int>& state, std::vector<uint8_t>& bits)
    {
        for (int y0 = 0; y0 < b.H; y0 += 4)
            for (int x = 0; x < b.W; ++x)
                for (int y = y0; y < std::min(y0 + 4, b.H); ++y) {
                    const size_t i = size_t(y) * b.W + x;
                    if (state[i] == 1)
                        bits.push_back(static_cast<uint8_t>((std::abs(b.V[i]) >> (b.P - 1)) & 1));
                }
    }

    static void EncodeSigProp(const Block& b, std::vector<int>& state, bool causal, std::vector<uint8_t>& bits)
    {
        auto sig = [&](int x, int y) { return b.In(x, y) && state[size_t(y) * b.W + x] != 0; };
        for (int y0 = 0; y0 < b.H; y0 += 4) {
            for (int x0 = 0; x0 < b.W; x0 += 4) {
                // Signs are held back until the group of up to four columns is done, then follow
                // its significance bits in the order the samples were found.
                std::vector<size_t> fresh;
                for (int x = x0; x < std::min(x0 + 4, b.W); ++x) {
                    for (int y = y0; y < std::min(y0 + 4, b.H); ++y) {
                        const size_t i = size_t(y) * b.W + x;
                        if (state[i])
                            continue;
                        bool any = false;
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx)
                                if ((dx || dy) && !(causal && dy == 1 && y == y0 + 3))
                                    any = any || sig(x + dx, y + dy);
                        if (!any)
                            continue;
                        const uint8_t bit = (std::abs(b.V[i]) >> (b.P - 1)) & 1;
                        bits.push_back(bit);
                        if (bit) {
                            // Stored at once, so later samples in the scan already see this one as
                            // a neighbour.
                            state[i] = 2;
                            fresh.push_back(i);
                        }
                    }
                }
                for (size_t i : fresh)
                    bits.push_back(b.V[i] < 0);
            }
        }
    }

    // Least significant bit first; a byte after 0xFF holds 7 bits.
    static std::vector<uint8_t> ForwardBytes(const std::vector<uint8_t>& bits, uint8_t pad)
    {
        std::vector<uint8_t> out;
        uint32_t cur = 0;
        int n = 0;
        bool lastFF = false;
        auto emit = [&] {
            out.push_back(static_cast<uint8_t>(cur));
            lastFF = cur == 0xFF;
            cur = 0;
            n = 0;
        };
        for (uint8_t bit : bits) {
            cur |= uint32_t{bit} << n;
            // After 0xFF the eighth bit is left at zero, so no two 0xFF bytes follow each other.
            if (++n == (lastFF ? 7 : 8))
                emit();
        }
        // Fills the last byte with the pad bit: Encode passes 1 for MagSgn and 0 for SigProp.
        if (n > 0) {
            const int cap = lastFF ? 7 : 8;
            for (; n < cap; ++n)
                cur |= uint32_t{pad} << n;
            emit();
        }
        return out;
    }

    // Most significant bit first; a byte after 0xFF holds 7 bits.
    static std::vector<uint8_t> MelBytes(const std::vector<uint8_t>& symbols)
    {
        // Run-length exponents by state: in state k, a full run is 2^exponent[k] zeros.
        static const int exponent[13] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 4, 5};
        std::vector<uint8_t> bits;
        int k = 0, run = 0;
        for (uint8_t s : symbols) {
            const int e = exponent[k];
            if (!s) {
                // A full run costs one 1 bit and moves up a state; a 1 symbol costs a 0 bit plus
                // the run so far in e bits and moves down. From the start, symbols 0 0 0 0 1 give
                // the bits 1 1 1 0 1.
                if (++run == (1 << e)) {
                    bits.push_back(1);
                    run = 0;
                    k = std::min(k + 1, 12);
                }
            } else {
                bits.push_back(0);
                for (int i = e - 1; i >= 0; --i)
                    bits.push_back(static_cast<uint8_t>((run >> i) & 1));
                run = 0;
                k = std::max(k - 1, 0);
            }
        }
        // An unfinished run is sent as a full one; the surplus zeros lie past the last symbol.
        if (run > 0)
            bits.push_back(1);
        std::vector<uint8_t> out;
        uint32_t cur = 0;
        int n = 0;
        bool lastFF = false;
        for (uint8_t bit : bits) {
            cur = cur << 1 | bit;
            if (++n == (lastFF ? 7 : 8)) {
                out.push_back(static_cast<uint8_t>(cur));
                lastFF = cur == 0xFF;
                cur = 0;
                n = 0;
            }
        }
        if (n > 0) {
            // Moves the remaining bits to the top of the byte's capacity, with zeros below.
            out.push_back(static_cast<uint8_t>(cur << ((lastFF ? 7 : 8) - n)));
            lastFF = out.back() == 0xFF;
        }
        if (lastFF)
            out.push_back(0); // never leave 0xFF in front of the VLC bytes
        return out;
    }

    // Backward streams, in the order the decoder reads them: least significant bit first; after a
    // byte above 0x8F, seven 1-bits make a 7-bit byte 0x7F.
    static std::vector<uint8_t> ReverseBytes(const std::vector<uint8_t>& bits, bool previousAbove8F, size_t from = 0)
    {
        std::vector<uint8_t> out;
        uint32_t cur = 0;
        int n = 0;
        bool prev = previousAbove8F;
        for (size_t i = from; i < bits.size(); ++i) {
            cur |= uint32_t{bits[i]} << n;
            ++n;
            // The byte closes a bit early here, its top bit left at zero. Any other seven bits go
            // on to take an eighth.
            if (n == 7 && prev && cur == 0x7F) {
                out.push_back(0x7F);
                prev = false;
                cur = 0;
                n = 0;
            } else if (n == 8) {
                out.push_back(static_cast<uint8_t>(cur));
                prev = cur > 0x8F;
                cur = 0;
                n = 0;
            }
        }
        // The unused high bits of a last partial byte stay zero.
        if (n > 0)
            out.push_back(static_cast<uint8_t>(cur));
        return out;
    }

    static void VlcBytes(const std::vector<uint8_t>& bits, uint8_t& nibble, std::vector<uint8_t>& bytes)
    {
        // Reading past the end gives zeros, so a very short list still fills the nibble.
        auto bit = [&](size_t i) { return i < bits.size() ? uint32_t{bits[i]} : 0u; };
        const uint32_t three = bit(0) | bit(1) << 1 | bit(2) << 2;
        size_t used;
        // Three 1 bits fill the nibble as 0111 and the fourth bit waits for the next byte, which
        // is the rule of ReverseBytes applied to this half byte.
        if (three == 7) {
            nibble = 7;
            used = 3;
        } else {
            nibble = static_cast<uint8_t>(three | bit(3) << 3);
            used = 4;
        }
        // The half byte counts as if its low four bits were ones, so a nibble of 9 or more is
        // above 0x8F and 8 is not. The minimum keeps the start within a list shorter than the
        // nibble.
        bytes = ReverseBytes(bits, (nibble << 4 | 0x0F) > 0x8F, std::min(used, bits.size()));
    }

    const std::vector<HtVlcRow>& rows_;
};

} // namespace Tarvo::TestSupport
