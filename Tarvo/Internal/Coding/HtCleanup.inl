// The HT cleanup pass and the segment readers, included inside an unnamed namespace by each file
// that builds them for an instruction set (HtBlockDecoder.cpp, HtBlockDecoder_avx2.cpp), after the
// standard headers, HtCleanup.h, HtVlcTables.h and Jp2DecodeException.h.

constexpr uint8_t MelExponent[13] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 4, 5};
// The MEL state after a run by the state before and whether the run was full.
constexpr uint8_t MelNextK[13][2] = {{0, 1}, {0, 2}, {1, 3}, {2, 4},   {3, 5},   {4, 6},  {5, 7},
                                     {6, 8}, {7, 9}, {8, 10}, {9, 11}, {10, 12}, {11, 12}};
// By the next three VLC bits: bits 0-1 prefix length, 2-4 suffix length, 5-7 prefix value.
constexpr uint8_t UvlcPrefix[8] = {3 | 5 << 2 | 5 << 5, 1 | 1 << 5, 2 | 2 << 5, 1 | 1 << 5,
                                   3 | 1 << 2 | 3 << 5, 1 | 1 << 5, 2 | 2 << 5, 1 | 1 << 5};

[[noreturn]] void Malformed(const char* message)
{
    throw Jp2DecodeException(message);
}

inline uint32_t Mask(int bits)
{
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

// True when any byte of w is 0xFF.
inline bool HasFF(uint32_t w)
{
    return (((w & 0x7F7F7F7Fu) + 0x01010101u) & w & 0x80808080u) != 0;
}

inline bool HasFF64(uint64_t w)
{
    constexpr uint64_t Low7 = 0x7F7F7F7F7F7F7F7Full, Ones = 0x0101010101010101ull, High = 0x8080808080808080ull;
    return (((w & Low7) + Ones) & w & High) != 0;
}

// True when any byte of w has its low seven bits all set.
inline bool HasLow7F(uint32_t w)
{
    return (((w & 0x7F7F7F7Fu) + 0x01010101u) & 0x80808080u) != 0;
}

inline bool HasLow7F64(uint64_t w)
{
    constexpr uint64_t Low7 = 0x7F7F7F7F7F7F7F7Full, Ones = 0x0101010101010101ull, High = 0x8080808080808080ull;
    return (((w & Low7) + Ones) & High) != 0;
}

// MEL: forward, most significant bit first; a byte after 0xFF carries 7 bits; 0xFF after its bytes.
class MelReader {
  public:
    bool Init(const uint8_t* data, int lcup, int scup)
    {
        data_ = data;
        position_ = lcup - scup;
        size_ = scup - 1;
        // The first bytes up to a four-byte boundary: 0xFF followed by a marker byte is refused.
        bool previousFF = false;
        while ((position_ & 3) != 0 && size_ > 0) {
            const uint32_t d = PushByte();
            if (previousFF && d > 0x8F)
                return false;
            previousFF = d == 0xFF;
        }
        return true;
    }

    // The symbols, one bit each (set for an event), decoded ahead into out until it holds at least
    // count of them, so that the quad loops take them with a load and a shift and no decision of
    // their own. out is zeroed and has room for count + 32 bits (a run overshoots by at most 32).
    void DecodeAhead(uint8_t* out, int count)
    {
        while (decoded_ < count) {
            const uint32_t run = GetRun();
            decoded_ += static_cast<int>(run >> 1);
            out[decoded_ >> 3] |= static_cast<uint8_t>((run & 1) << (decoded_ & 7));
            decoded_ += static_cast<int>(run & 1);
        }
    }

  private:
    uint32_t PushByte()
    {
        uint32_t d = 0xFF;
        if (size_ > 0) {
            d = data_[position_++];
            if (--size_ == 0)
                d |= 0x0F;
        }
        const int n = unstuff_ ? 7 : 8;
        tmp_ |= uint64_t{d & Mask(n)} << (64 - bits_ - n);
        bits_ += n;
        unstuff_ = d == 0xFF;
        return d;
    }

    // Next run: r >> 1 zero symbols (at most 32), then an event when bit 0 is set. A run takes at
    // most six bits; the bytes come in several at a time, and which kind of run it is decides no
    // branch.
    uint32_t GetRun()
    {
        if (bits_ < 6) {
            while (bits_ <= 56)
                PushByte();
        }
        const int e = MelExponent[k_];
        const int full = static_cast<int>(tmp_ >> 63);
        const int taken = e & (full - 1); // the bits of m after the first
        const auto m = static_cast<uint32_t>((tmp_ << 1 >> 1) >> (63 - taken)); // 0 when taken is 0
        tmp_ <<= 1 + taken;
        bits_ -= 1 + taken;
        k_ = MelNextK[k_][full];
        // Full: 2^e zeros; else m zeros and an event.
        return (2 * m + 1) ^ ((((2u << e) ^ 1)) & (0u - static_cast<uint32_t>(full)));
    }

    const uint8_t* data_ = nullptr;
    int position_ = 0;
    int size_ = 0;
    uint64_t tmp_ = 0;
    int bits_ = 0;
    bool unstuff_ = false;
    int k_ = 0;
    int decoded_ = 0;
};

// At least 57 MEL symbols from symbol p on, the first lowest.
inline uint64_t MelSymbols(const uint8_t* symbols, int p)
{
    uint64_t w;
    std::memcpy(&w, symbols + (p >> 3), 8);
    return w >> (p & 7);
}

// A reader's bits, least significant first, and their count: hot loops keep it in locals, so that
// it stays in registers, and hand it to the reader only to refill.
struct BitWindow {
    uint64_t Bits;
    int Count;

    void Advance(int n)
    {
        Bits >>= n;
        Count -= n;
    }
};

// The bit window both segment readers share: least significant bit first, topped up to more than
// 32 bits by the reader's own Fill.
template <class Reader> class LsbBitWindow {
  public:
    BitWindow Take() const { return {tmp_, bits_}; }
    void Put(BitWindow w)
    {
        tmp_ = w.Bits;
        bits_ = w.Count;
    }
    // w with more than 32 bits.
    BitWindow Refilled(BitWindow w)
    {
        Put(w);
        static_cast<Reader*>(this)->Fill();
        return Take();
    }

    uint32_t Bit()
    {
        if (bits_ == 0)
            static_cast<Reader*>(this)->Fill();
        const auto b = static_cast<uint32_t>(tmp_ & 1);
        tmp_ >>= 1;
        --bits_;
        return b;
    }

  protected:
    uint64_t tmp_ = 0;
    int bits_ = 0;
};

// Backward reader (MagRef): least significant bit first; a byte whose low seven bits are set,
// read right after a byte above 0x8F, carries 7 bits; zero bits after its bytes.
class RevReader : public LsbBitWindow<RevReader> {
  public:
    void Init(const uint8_t* data, int last, int size, bool previousAbove8F)
    {
        data_ = data;
        position_ = last;
        size_ = size;
        previousAbove8F_ = previousAbove8F;
    }

  private:
    friend class LsbBitWindow<RevReader>;
    void Fill()
    {
        while (bits_ <= 32) {
            if (size_ >= 4) {
                const uint32_t w = uint32_t{data_[position_]} | uint32_t{data_[position_ - 1]} << 8 |
                                   uint32_t{data_[position_ - 2]} << 16 | uint32_t{data_[position_ - 3]} << 24;
                if (!HasLow7F(w)) {
                    tmp_ |= uint64_t{w} << bits_;
                    bits_ += 32;
                    previousAbove8F_ = data_[position_ - 3] > 0x8F;
                    position_ -= 4;
                    size_ -= 4;
                    continue;
                }
            }
            PushByte();
        }
    }

    void PushByte()
    {
        uint32_t d = 0;
        if (size_ > 0) {
            d = data_[position_--];
            --size_;
        }
        const int n = previousAbove8F_ && (d & 0x7F) == 0x7F ? 7 : 8;
        tmp_ |= uint64_t{d & Mask(n)} << bits_;
        bits_ += n;
        previousAbove8F_ = d > 0x8F;
    }

    const uint8_t* data_ = nullptr;
    int position_ = 0;
    int size_ = 0;
    bool previousAbove8F_ = false;
};

// Forward reader (SigProp): least significant bit first; a byte after 0xFF carries 7 bits.
class FwdReader : public LsbBitWindow<FwdReader> {
  public:
    void Init(const uint8_t* data, int start, int size, uint8_t fill)
    {
        data_ = data;
        position_ = start;
        size_ = size;
        fill_ = fill;
    }

  private:
    friend class LsbBitWindow<FwdReader>;
    void Fill()
    {
        while (bits_ <= 32) {
            if (size_ >= 4 && !unstuff_) {
                const uint32_t w = uint32_t{data_[position_]} | uint32_t{data_[position_ + 1]} << 8 |
                                   uint32_t{data_[position_ + 2]} << 16 | uint32_t{data_[position_ + 3]} << 24;
                if (!HasFF(w)) {
                    tmp_ |= uint64_t{w} << bits_;
                    bits_ += 32;
                    position_ += 4;
                    size_ -= 4;
                    continue;
                }
            }
            PushByte();
        }
    }

    void PushByte()
    {
        uint32_t d = fill_;
        if (size_ > 0) {
            d = data_[position_++];
            --size_;
        }
        const int n = unstuff_ ? 7 : 8;
        tmp_ |= uint64_t{d & Mask(n)} << bits_;
        bits_ += n;
        unstuff_ = d == 0xFF;
    }

    const uint8_t* data_ = nullptr;
    int position_ = 0;
    int size_ = 0;
    bool unstuff_ = false;
    uint8_t fill_ = 0;
};

// A segment's bits with their stuffing taken out before the pass, in reading order: the bits at
// a position are one unaligned load and a shift away, so that the hot loops keep a bit position
// only, with no refill to decide. Past the segment's bits it reads as the fill its reader gives.
class BitRun {
  public:
    // The bytes beyond the segment's that the builders write.
    static constexpr size_t Padding = 16;

    // MagSgn, forward: a byte after 0xFF carries 7 bits; ones after its bytes. out: room for
    // size + Padding bytes.
    void InitMagSgn(const uint8_t* data, int size, uint8_t* out)
    {
        Writer to{out};
        bool afterFF = false;
        int i = 0;
        // Eight bytes at a time while none is stuffed.
        for (; i + 8 <= size; i += 8) {
            uint64_t w;
            std::memcpy(&w, data + i, 8); // the stream's first byte lowest
            if (afterFF || HasFF64(w)) {
                for (int k = 0; k < 8; ++k)
                    to.Byte(data[i + k], afterFF ? 7 : 8), afterFF = data[i + k] == 0xFF;
                continue;
            }
            to.Word(w);
        }
        for (; i < size; ++i)
            to.Byte(data[i], afterFF ? 7 : 8), afterFF = data[i] == 0xFF;
        Finish(to, 0xFF);
    }

    // VLC, backward from the byte before the Scup byte, whose upper nibble it starts in: a byte whose
    // low seven bits are set, read right after a byte above 0x8F, carries 7 bits; zeros after its
    // bytes. out: room for scup + Padding + reach bytes, of which the reach past the bits' fill are
    // zeroed too, for Near.
    void InitVlc(const uint8_t* data, int lcup, int scup, uint8_t* out, size_t reach)
    {
        Writer to{out};
        const uint32_t b = data[lcup - 2];
        to.Byte(b >> 4, (b >> 4 & 7) == 7 ? 3 : 4);
        bool above8F = (b | 0x0F) > 0x8F;
        int position = lcup - 3;
        int size = scup - 2;
        // Eight bytes at a time while none can be stuffed.
        for (; size >= 8; position -= 8, size -= 8) {
            uint64_t w;
            std::memcpy(&w, data + position - 7, 8);
            w = __builtin_bswap64(w); // the byte at position lowest
            if (HasLow7F64(w)) {
                for (int k = 0; k < 8; ++k) {
                    const uint32_t d = data[position - k];
                    to.Byte(d, above8F && (d & 0x7F) == 0x7F ? 7 : 8);
                    above8F = d > 0x8F;
                }
                continue;
            }
            to.Word(w);
            above8F = (w >> 56) > 0x8F;
        }
        for (; size > 0; --position, --size) {
            const uint32_t d = data[position];
            to.Byte(d, above8F && (d & 0x7F) == 0x7F ? 7 : 8);
            above8F = d > 0x8F;
        }
        Finish(to, 0);
        std::memset(to.Out + to.Size + Padding, 0, reach);
    }

    // At least 57 bits from bit position p on, the first lowest.
    uint64_t At(int p) const
    {
        uint64_t w;
        std::memcpy(&w, bytes_ + std::min(p >> 3, fill_), 8);
        return w >> (p & 7);
    }
    // The same without the clamp, for p at most the reach (bytes, less 8) past End.
    uint64_t Near(int p) const
    {
        uint64_t w;
        std::memcpy(&w, bytes_ + (p >> 3), 8);
        return w >> (p & 7);
    }
    // A bit position past which all bits read as the fill.
    int End() const { return 8 * fill_; }

  private:
    struct Writer {
        uint8_t* Out;
        size_t Size = 0;
        uint64_t Pending = 0; // bits not yet written, Count of them (fewer than 8)
        int Count = 0;

        // The low n bits of d (n at most 8).
        void Byte(uint32_t d, int n)
        {
            Pending |= uint64_t{d & ((1u << n) - 1)} << Count;
            Count += n;
            if (Count >= 8) {
                Out[Size++] = static_cast<uint8_t>(Pending);
                Pending >>= 8;
                Count -= 8;
            }
        }
        // Eight whole bytes, Count bits later.
        void Word(uint64_t w)
        {
            const uint64_t word = Pending | w << Count;
            std::memcpy(Out + Size, &word, 8);
            Size += 8;
            Pending = Count != 0 ? w >> (64 - Count) : 0;
        }
    };

    // The fill after the last bit, and whole bytes of it from fill_ on.
    void Finish(const Writer& to, uint8_t fill)
    {
        const uint64_t ones = fill != 0 ? ~uint64_t{0} << to.Count : 0;
        const uint64_t last = to.Pending | ones;
        std::memcpy(to.Out + to.Size, &last, 8);
        std::memset(to.Out + to.Size + 8, fill, 8);
        bytes_ = to.Out;
        fill_ = static_cast<int>(to.Size) + (to.Count != 0 ? 1 : 0);
    }

    const uint8_t* bytes_ = nullptr;
    int fill_ = 0; // the first byte past the segment's bits
};

// U_q of both quads of a pair by row kind and mode (first row: 0-4, later rows: 5-8) and the next
// six VLC bits. Entry: bits 0-2 prefix bits, 3-5 and 6-8 the lengths of the two suffixes that
// follow, 9-12 and 13-16 the values they add to, bit 17 set when the first suffix is the second
// quad's, bits 18-22 all bits used.
consteval std::array<uint32_t, 9 * 64> BuildUvlcTable()
{
    std::array<uint32_t, 9 * 64> t{};
    struct Code {
        uint32_t PrefixLength, SuffixLength, PrefixValue;
    };
    auto prefix = [](uint32_t bits) {
        const uint32_t v = UvlcPrefix[bits & 7];
        return Code{v & 3, (v >> 2) & 7, v >> 5};
    };
    for (uint32_t row = 0; row < 9; ++row) {
        const bool first = row < 5;
        const uint32_t mode = first ? row : row - 5;
        for (uint32_t bits = 0; bits < 64; ++bits) {
            uint32_t p = 0, l1 = 0, l2 = 0, b1 = 1, b2 = 1, swap = 0;
            const Code a = prefix(bits);
            if (mode == 1 || mode == 2) {
                p = a.PrefixLength;
                l1 = a.SuffixLength;
                b1 = a.PrefixValue + 1;
                swap = mode == 2;
            } else if (mode == 3 && first && a.PrefixLength == 3) {
                // The first u is above 2: one bit, ahead of the first's suffix, gives the second.
                p = 3;
                l1 = 1;
                b1 = 2;
                swap = 1;
                l2 = a.SuffixLength;
                b2 = a.PrefixValue + 1;
            } else if (mode >= 3) {
                const Code b = prefix(bits >> a.PrefixLength);
                const uint32_t add = mode == 4 ? 3 : 1;
                p = a.PrefixLength + b.PrefixLength;
                l1 = a.SuffixLength;
                b1 = a.PrefixValue + add;
                l2 = b.SuffixLength;
                b2 = b.PrefixValue + add;
            }
            t[row * 64 + bits] = p | l1 << 3 | l2 << 6 | b1 << 9 | b2 << 13 | swap << 17 | (p + l1 + l2) << 18;
        }
    }
    return t;
}

constexpr std::array<uint32_t, 9 * 64> UvlcTable = BuildUvlcTable();

// u of the two quads of a pair from their table entry and the VLC bits. Returns the bits used.
[[gnu::always_inline]] constexpr int DecodeUvlc(uint32_t entry, uint32_t bits, int u[2])
{
    bits >>= entry & 7;
    const uint32_t l1 = (entry >> 3) & 7, l2 = (entry >> 6) & 7;
    const int first = static_cast<int>(((entry >> 9) & 15) + (bits & ((1u << l1) - 1)));
    bits >>= l1;
    const int second = static_cast<int>(((entry >> 13) & 15) + (bits & ((1u << l2) - 1)));
    // Without a branch: whose suffix comes first is as unpredictable as the data.
    const uint32_t both = std::rotl(static_cast<uint32_t>(first) | static_cast<uint32_t>(second) << 16,
                                    static_cast<int>((entry >> 13) & 16));
    u[0] = static_cast<int>(both & 0xFFFF);
    u[1] = static_cast<int>(both >> 16);
    return static_cast<int>(entry >> 18);
}

// The same by one lookup of the next eight VLC bits where the pair's UVLC takes no more (the usual
// case), in the row kind and mode order of UvlcTable. Entry: bits 0-5 and 6-11 the two u, bits
// 12-15 the bits used; 0 where the code is longer.
consteval std::array<uint16_t, 9 * 256> BuildShortUvlcTable()
{
    std::array<uint16_t, 9 * 256> t{};
    for (uint32_t row = 0; row < 9; ++row) {
        for (uint32_t bits = 0; bits < 256; ++bits) {
            int u[2] = {};
            const int used = DecodeUvlc(UvlcTable[row * 64 + (bits & 63)], bits, u);
            if (used <= 8)
                t[row * 256 + bits] = static_cast<uint16_t>(u[0] | u[1] << 6 | used << 12);
        }
    }
    return t;
}

constexpr std::array<uint16_t, 9 * 256> ShortUvlcTable = BuildShortUvlcTable();

// The samples a pass works on: sign (bit 31) and magnitude, row-major with the given stride.
struct SampleGrid {
    uint32_t* Origin;
    int Stride;
    int Width;
    int Height;
};

// MEL, VLC and UVLC of one quad row: the codeword entry of each quad with its U_q in bits 16 and
// up. previous holds the line state of the quad row above: the exponent of each sample of its
// bottom row, one byte per column from column -1 on, 0x80 set when significant. symbols: the MEL
// symbols decoded ahead, melPosition the next one to take.
template <bool firstRow>
void DecodeQuadRow(MelReader& mel, uint8_t* symbols, int& melPosition, const BitRun& vlc, int& vlcPosition,
                   const uint8_t* previous, uint16_t* above, uint32_t* quadInfo, bool twoRows, int width)
{
    const int quads = (width + 1) / 2;
    const int pairs = (quads + 1) / 2;
    // What each quad takes from the row above, in one loop that vectorises: the significance of the
    // two samples above it in bits 0 and 2 of its context, and in bits 8 and up what their larger
    // exponent adds to U_q when the quad has more than one significant sample.
    if constexpr (!firstRow) {
        for (int q = 0; q < 2 * pairs; ++q) {
            const uint32_t left = std::max(previous[2 * q], previous[2 * q + 1]);
            const uint32_t right = std::max(previous[2 * q + 2], previous[2 * q + 3]);
            const uint32_t emax = std::max(left & 0x7F, right & 0x7F);
            above[q] = static_cast<uint16_t>((left >> 7) | (right >> 7) << 2 | (emax >= 3 ? emax - 2 : 0) << 8);
        }
    }
    // A quad takes at most one MEL symbol, and a pair of the first row one more.
    int mp = melPosition;
    mel.DecodeAhead(symbols, mp + quads + (firstRow ? pairs : 0));
    // The bits at the position and those 32 further on, loaded a pair ahead: the next pair's bits
    // are a shift and an or away from what this one used, and no load waits on it.
    // Past End every position reads the same, so from there on the row reads within the reach.
    int vp = std::min(vlcPosition, vlc.End());
    uint64_t window = vlc.Near(vp), ahead = vlc.Near(vp + 32);
    const uint32_t* table = firstRow ? HtVlcTableFirstRow : HtVlcTableOtherRows;
    const uint32_t* uvlc = UvlcTable.data() + (firstRow ? 0 : 5 * 64);
    const uint16_t* shortUvlc = ShortUvlcTable.data() + (firstRow ? 0 : 5 * 256);
    uint32_t before = 0; // what the quad before, in this row, adds to the next one's context
    for (int pair = 0; pair < pairs; ++pair) {
        const int q = 2 * pair;
        uint32_t both = 0; // what the two quads take from the row above, in one load
        if constexpr (!firstRow)
            std::memcpy(&both, above + q, sizeof both);
        uint64_t pending = MelSymbols(symbols, mp);
        // Two quads of context 0 with two MEL zeros, the usual case in quiet areas: nothing is
        // significant, no VLC bit is read, and U_q is 1.
        if ((before | (both & 0x00050005u)) == 0 && (pending & 3) == 0 && q + 1 < quads) {
            mp += 2;
            quadInfo[q] = quadInfo[q + 1] = 1u << 16;
            continue;
        }
        // A pair takes at most 7 + 7 codeword bits and 16 UVLC bits; the window is shifted along
        // the pair from one lookup to the next.
        uint64_t bits = window;
        uint32_t used = 0;
        // The codeword entry of a quad, 0 when nothing is coded for it; values, not an array, so
        // that the pair stays in registers. A quad of context 0 takes a MEL symbol and is coded when
        // it is an event; no branch decides it.
        auto quad = [&](int i, bool coded) [[gnu::always_inline]] {
            const uint32_t ctx = before | ((both >> (16 * i)) & 5u);
            const uint32_t takes = coded && ctx == 0;
            const uint32_t keep = 0u - static_cast<uint32_t>(coded && (ctx | (pending & 1)) != 0);
            const uint32_t e = table[ctx * 128 + (bits & 0x7F)] & keep;
            pending >>= takes;
            mp += static_cast<int>(takes);
            bits >>= e & 7;
            used += e & 7;
            before = (e >> 16) & 7;
            return e;
        };
        const uint32_t entry0 = quad(0, true);
        // A row with an odd number of quads ends in a lone quad: nothing is coded for its partner.
        const uint32_t entry1 = quad(1, q + 1 < quads);
        int mode = static_cast<int>(((entry0 >> 3) & 1) | ((entry1 >> 2) & 2));
        if constexpr (firstRow) {
            // Both quads with u_off: a MEL symbol tells whether both u are above 2.
            const int takes = mode == 3;
            mode += takes & static_cast<int>(pending);
            mp += takes;
        }
        uint32_t u0, u1;
        if (const uint32_t fast = shortUvlc[mode * 256 + (bits & 255)]; fast != 0) [[likely]] {
            u0 = fast & 63;
            u1 = (fast >> 6) & 63;
            bits >>= fast >> 12;
            used += fast >> 12;
        } else {
            int u[2];
            const int n = DecodeUvlc(uvlc[mode * 64 + (bits & 63)], static_cast<uint32_t>(bits), u);
            bits >>= n;
            used += static_cast<uint32_t>(n);
            u0 = static_cast<uint32_t>(u[0]);
            u1 = static_cast<uint32_t>(u[1]);
        }
        vp += static_cast<int>(used);
        window = bits | ahead << (32 - used); // used is at most 30
        ahead = vlc.Near(vp + 32);
        if constexpr (!firstRow) {
            u0 += (above[q] >> 8) & (entry0 >> 24);
            u1 += (above[q + 1] >> 8) & (entry1 >> 24);
        }
        quadInfo[q] = (entry0 & 0xFFFF) | u0 << 16;
        quadInfo[q + 1] = (entry1 & 0xFFFF) | u1 << 16;
    }
    // Only the last quad of an odd width and a lone last row have samples outside the block.
    uint32_t outside = (width & 1) != 0 ? (quadInfo[quads - 1] >> 4) & 0xC : 0;
    if (!twoRows) {
        for (int q = 0; q < quads; ++q)
            outside |= (quadInfo[q] >> 4) & 0xA;
    }
    if (outside != 0)
        Malformed("malformed HT codeblock (significant sample outside area).");
    melPosition = mp;
    vlcPosition = vp;
}

// Of a pair's exponents, one byte per sample, those of its bottom row (samples 1, 3, 5, 7).
inline uint32_t BottomRow(uint64_t exponents)
{
    const uint64_t odd = (exponents >> 8) & 0x00FF00FF00FF00FFull;
    const uint64_t packed = (odd | odd >> 8) & 0x0000FFFF0000FFFFull;
    return static_cast<uint32_t>(packed) | static_cast<uint32_t>(packed >> 32) << 16;
}

// The build without a vector kernel for whole quad pairs.
struct ScalarPairs {
    static constexpr bool Vector = false;
    template <bool refine>
    static uint32_t Decode(const uint32_t*, uint64_t, uint32_t*, int, int, int&)
    {
        return 0;
    }
};

// MagSgn of one quad row: the magnitudes and signs of its significant samples, and the exponents
// of its bottom row into the line state for the row below. With refine the samples are kept as
// sign and magnitude for the refinement passes, else written as two's complement. Quads go in
// pairs, so that one loop over the pair's significant samples ends in one hard-to-predict branch;
// Pairs::Decode, where a build has it, takes a whole pair inside the block at once.
template <class Pairs, bool refine>
void DecodeMagSgnRow(const BitRun& magSgn, int& position, const uint32_t* quadInfo, uint8_t* current,
                     const SampleGrid& grid, int y, int bitPlanes, int maxU)
{
    const int quads = (grid.Width + 1) / 2;
    const int pairs = (quads + 1) / 2;
    const bool twoRows = y + 1 < grid.Height;
    const int shift = bitPlanes - 1;
    const int stride = grid.Stride;
    // Top-left, bottom-left, top-right, bottom-right of the first quad, then of the second.
    const int offset[8] = {0, stride, 1, stride + 1, 2, stride + 2, 3, stride + 3};
    // Up to this U_q the samples of a pair fit one 57-bit window (U_q of both at most 14 together),
    // ((v | 1) + 2) << shift stays below 2^31, and U_q is valid. An empty quad's U_q is 1, valid
    // with any plane count, so only significant ones are checked.
    const int narrowU = std::min({14, 29 - shift, maxU});
    // Pairs with all four columns and both rows inside the block.
    const int wholePairs = Pairs::Vector && twoRows ? grid.Width / 4 : 0;
    uint32_t* const row = grid.Origin + y * stride;
    int p = position; // in a register through the row
    // The refinement buffer starts zeroed; the direct output holds the block before, so its rows
    // are cleared at once rather than sample by sample.
    if constexpr (!refine) {
        std::fill_n(grid.Origin + y * stride, grid.Width, 0u);
        if (twoRows)
            std::fill_n(grid.Origin + (y + 1) * stride, grid.Width, 0u);
    }
    for (int pair = 0; pair < pairs; ++pair) {
        const int q = 2 * pair;
        // The second quad of a lone last one is empty.
        const uint32_t info0 = quadInfo[q], info1 = quadInfo[q + 1];
        // Empty quads leave their zeros and add nothing to the line state (zero already).
        if (((info0 | info1) & 0xF0) == 0)
            continue;
        // rho, e_1 and e_k of both quads, one bit per sample; the vector path takes them itself.
        auto field = [info0, info1](int bit) { return ((info0 >> bit) & 0xF) | ((info1 >> (bit - 4)) & 0xF0); };
        const int u0 = static_cast<int>(info0 >> 16), u1 = static_cast<int>(info1 >> 16);
        uint32_t* at = row + 4 * pair;
        uint32_t columns; // the exponents of the pair's bottom row, for the line state
        if (std::max(u0, u1) <= narrowU && u0 + u1 <= 14) {
            // One load for the pair and 32-bit arithmetic: no magnitude reaches the clamp.
            uint64_t w = magSgn.At(p);
            int used = 0;
            if (pair < wholePairs) {
                columns = Pairs::template Decode<refine>(quadInfo + q, w, at, stride, shift, used);
            } else {
                uint64_t exponents = 0; // one byte per sample
                const uint32_t e1 = field(8), ek = field(12);
                for (uint32_t r = field(4); r != 0; r &= r - 1) {
                    const int n = std::countr_zero(r);
                    const int m = (n < 4 ? u0 : u1) - static_cast<int>((ek >> n) & 1);
                    const uint32_t v = (static_cast<uint32_t>(w) & ((1u << m) - 1)) | ((e1 >> n) & 1) << m;
                    w >>= m;
                    used += m;
                    const uint32_t magnitude = ((v | 1) + 2) << shift;
                    const uint32_t negative = v & 1;
                    at[offset[n]] = refine ? negative << 31 | magnitude : (magnitude ^ (0u - negative)) + negative;
                    exponents |= uint64_t{0x80u | static_cast<uint32_t>(std::bit_width(v | 1))} << (8 * n);
                }
                columns = BottomRow(exponents);
            }
            p += used;
        } else {
            if (std::max(u0, u1) > maxU)
                Malformed("malformed HT codeblock (U_q too large).");
            uint64_t exponents = 0;
            const uint32_t e1 = field(8), ek = field(12);
            for (uint32_t r = field(4); r != 0; r &= r - 1) {
                const int n = std::countr_zero(r);
                const auto f = static_cast<uint32_t>(magSgn.At(p));
                const int m = (n < 4 ? u0 : u1) - static_cast<int>((ek >> n) & 1); // at most 31
                p += m;
                const uint64_t v = uint64_t{f & ((1u << m) - 1)} | uint64_t{(e1 >> n) & 1} << m;
                const uint32_t magnitude =
                    static_cast<uint32_t>(std::min<uint64_t>(((v | 1) + 2) << shift, 0x7FFFFFFF));
                const uint32_t negative = static_cast<uint32_t>(v & 1);
                at[offset[n]] = refine ? negative << 31 | magnitude : (magnitude ^ (0u - negative)) + negative;
                exponents |= uint64_t{0x80u | static_cast<uint32_t>(std::bit_width(v | 1))} << (8 * n);
            }
            columns = BottomRow(exponents);
        }
        // Into the line state, one byte per column (column -1 first).
        std::memcpy(current + 4 * pair + 1, &columns, sizeof columns);
    }
    position = p;
}

// The cleanup pass of a block: MEL, VLC and UVLC of each quad row, then its MagSgn.
template <class Pairs = ScalarPairs>
void RunCleanup(const HtCleanupJob& job)
{
    // MagSgn is read from the segment's front, MEL and VLC from its back: asking for all of its
    // lines at once overlaps their misses instead of each stream waiting on its own.
    for (int i = 0; i < job.Cup; i += 64)
        __builtin_prefetch(job.Bytes + i);
    MelReader mel;
    if (!mel.Init(job.Bytes, job.Cup, job.Scup))
        Malformed("malformed HT codeblock (MEL init).");
    BitRun vlc;
    vlc.InitVlc(job.Bytes, job.Cup, job.Scup, job.Vlc, HtVlcReach(job.Width));
    int vlcPosition = 0;
    std::memset(job.Mel, 0, HtMelBytes(job.Width, job.Height));
    int melPosition = 0;
    BitRun magSgn;
    magSgn.InitMagSgn(job.Bytes, job.Cup - job.Scup, job.MagSgn);
    int magSgnPosition = 0;
    const SampleGrid grid{job.Origin, job.Stride, job.Width, job.Height};
    uint8_t* previous = job.LineState;
    uint8_t* current = previous + job.LineEntries;
    for (int y = 0; y < job.Height; y += 2) {
        std::fill_n(current, job.LineEntries, uint8_t{0});
        const bool twoRows = y + 1 < job.Height;
        if (y == 0)
            DecodeQuadRow<true>(mel, job.Mel, melPosition, vlc, vlcPosition, previous, job.Above, job.QuadInfo,
                                twoRows, job.Width);
        else
            DecodeQuadRow<false>(mel, job.Mel, melPosition, vlc, vlcPosition, previous, job.Above, job.QuadInfo,
                                 twoRows, job.Width);
        if (job.Refine)
            DecodeMagSgnRow<Pairs, true>(magSgn, magSgnPosition, job.QuadInfo, current, grid, y, job.BitPlanes,
                                         job.MaxU);
        else
            DecodeMagSgnRow<Pairs, false>(magSgn, magSgnPosition, job.QuadInfo, current, grid, y, job.BitPlanes,
                                          job.MaxU);
        std::swap(previous, current);
    }
}
