// The bit-plane passes of one code-block and the loop over its segments. Included inside an
// anonymous namespace by each build of them (T1Decoder.cpp, T1Decoder_avx2.cpp), so that each
// build keeps its own copy.

// Flag word of one column of a stripe. Significance of the 3 x 6 window (rows r: above, the four
// stripe rows, below; columns c: left, this, right) in bits 3r + c, the refined bit of stripe row k
// at 20 + 3k, and per window row a nibble at 32 + 4r of what its sign context needs: bit 0 this
// column's coefficient is significant and positive, bit 1 significant and negative, bits 2 and 3
// the same of a coefficient beside it (the first two only for the rows above and below).
constexpr uint32_t Sig = 0x10;
constexpr uint32_t Neighbours = 0x1EF;
constexpr uint32_t Refined = 1u << 20;
constexpr uint32_t AllSig = 0x2490; // significance of the four stripe rows

// Zero-coding contexts 0 to 8 from the 3 x 3 window bits, per band orientation.
consteval std::array<uint8_t, 2048> BuildZeroCoding()
{
    std::array<uint8_t, 2048> t{};
    for (int o = 0; o < 4; ++o) {
        for (int i = 0; i < 512; ++i) {
            const int h = ((i >> 3) & 1) + ((i >> 5) & 1);
            const int v = ((i >> 1) & 1) + ((i >> 7) & 1);
            const int d = (i & 1) + ((i >> 2) & 1) + ((i >> 6) & 1) + ((i >> 8) & 1);
            int ctx;
            if (o == 3) {
                const int hv = h + v;
                if (d >= 3)
                    ctx = 8;
                else if (d == 2)
                    ctx = hv >= 1 ? 7 : 6;
                else if (d == 1)
                    ctx = hv >= 2 ? 5 : hv == 1 ? 4 : 3;
                else
                    ctx = hv >= 2 ? 2 : hv;
            } else {
                const int a = o == 1 ? v : h; // HL is horizontally high-pass: sums exchanged
                const int b = o == 1 ? h : v;
                if (a == 2)
                    ctx = 8;
                else if (a == 1)
                    ctx = b >= 1 ? 7 : d >= 1 ? 6 : 5;
                else if (b == 2)
                    ctx = 4;
                else if (b == 1)
                    ctx = 3;
                else
                    ctx = d >= 2 ? 2 : d;
            }
            t[o * 512 + i] = static_cast<uint8_t>(ctx);
        }
    }
    return t;
}

// The sign context and its XOR bit (at bit 7) of a row, from its flag word shifted by 32 + 4k:
// bits 0-1 the row above (positive, negative), 6-7 the rows beside it, 8-9 the row below.
constexpr uint32_t SignIndexBits = 0x3C3;

consteval std::array<uint8_t, 1024> BuildSignTable()
{
    std::array<uint8_t, 1024> t{};
    for (int i = 0; i < 1024; ++i) {
        auto contribution = [&](int bit) { return ((i >> bit) & 1) - ((i >> (bit + 1)) & 1); };
        const int h = contribution(6);
        const int v = std::clamp(contribution(0) + contribution(8), -1, 1);
        int ctx;
        int x = 0;
        if (h == 0) {
            ctx = v == 0 ? 9 : 10;
            x = v < 0;
        } else {
            ctx = 12 + h * v;
            x = h < 0;
        }
        t[i] = static_cast<uint8_t>(ctx | x << 7);
    }
    return t;
}

constexpr std::array<uint8_t, 2048> ZeroCoding = BuildZeroCoding();
constexpr std::array<uint8_t, 1024> SignTable = BuildSignTable();

// The rows of a stripe column that exist, at the significance positions, by row count.
constexpr uint32_t RowsPresent[5] = {0, 0x10, 0x90, 0x490, 0x2490};

// The passes walk a stripe in groups of up to 16 columns. A group's rows are one word, four bits a
// column (row k of the group's i-th column at bit 4i + k), taken lowest first, so that the jumps go
// by the rows left in the group rather than by each column's count. Per group the decoder keeps
// the significant rows and the rows the significance pass of the current bit-plane decided.
constexpr int GroupColumns = 16;

// The rows at the significance positions (bits 4, 7, 10, 13) as four adjacent bits.
[[gnu::always_inline]] constexpr uint64_t RowNibble(uint32_t rows)
{
    const uint32_t r = rows >> 4;
    return (r & 1) | ((r >> 2) & 2) | ((r >> 4) & 4) | ((r >> 6) & 8);
}

// The group's bits of n columns.
[[gnu::always_inline]] inline uint64_t GroupColumnsMask(int n)
{
    return n == GroupColumns ? ~uint64_t{0} : (uint64_t{1} << (4 * n)) - 1;
}

// Rows without significance that have a significant neighbour. The neighbourhood of row k is
// window rows k and k + 2 and the sides of row k + 1.
[[gnu::always_inline]] constexpr uint32_t SigCandidates(uint32_t w)
{
    const uint32_t anyInRow = w | (w >> 1) | (w << 1); // at the middle bit of each window row
    return ((anyInRow << 3) | (anyInRow >> 3) | (w << 1) | (w >> 1)) & ~w & AllSig;
}

// The candidates of the first two stripe rows from window rows 0-3 (bits 0-11) as two bits; the
// last two rows are the same function of window rows 2-5.
consteval std::array<uint8_t, 4096> BuildCandidatePairs()
{
    std::array<uint8_t, 4096> t{};
    for (uint32_t i = 0; i < 4096; ++i)
        t[i] = static_cast<uint8_t>(RowNibble(SigCandidates(i)) & 3);
    return t;
}

constexpr std::array<uint8_t, 4096> CandidatePairs = BuildCandidatePairs();

// RowNibble(SigCandidates(w)) in two loads.
[[gnu::always_inline]] inline uint64_t CandidateNibble(uint32_t w)
{
    return CandidatePairs[w & 0xFFF] | uint64_t{CandidatePairs[(w >> 6) & 0xFFF]} << 2;
}

// Refinement context from the word shifted to the row: 16 once refined, else 15 or 14 by
// whether a neighbour is significant.
[[gnu::always_inline]] inline uint32_t MagnitudeContext(uint32_t shifted)
{
    const uint32_t refined = (shifted >> 20) & 1;
    return 14 + (refined | static_cast<uint32_t>((shifted & Neighbours) != 0)) + refined;
}

// The flag bits a new significant row k sets: in its own word (by sign), in the words beside it,
// and, for rows 0 and 3, in the stripe above or below (none for the middle rows, whose writes then
// go to the column's own stripe with no bits, so that the row picks no jump).
struct RowUpdate {
    uint64_t Own[2], Left[2], Right[2];
    uint64_t VerticalOwn[2], VerticalLeft, VerticalRight;
};

template <bool Causal> consteval std::array<RowUpdate, 4> BuildRowUpdates()
{
    std::array<RowUpdate, 4> t{};
    auto sign = [](int r, int bit, int negative) { return uint64_t{1} << (32 + 4 * r + bit + negative); };
    for (int k = 0; k < 4; ++k) {
        const int s = 3 * k;
        for (int n = 0; n < 2; ++n) {
            t[k].Own[n] = uint64_t{Sig} << s | sign(k + 1, 0, n);
            t[k].Left[n] = uint64_t{0x20} << s | sign(k + 1, 2, n);
            t[k].Right[n] = uint64_t{0x8} << s | sign(k + 1, 2, n);
        }
    }
    // Row 0 is the row below the stripe above (its window row 5), row 3 the row above the stripe
    // below (window row 0); in stripe-causal mode the stripe above is not told.
    if (!Causal) {
        t[0].VerticalOwn[0] = 0x10000 | sign(5, 0, 0);
        t[0].VerticalOwn[1] = 0x10000 | sign(5, 0, 1);
        t[0].VerticalLeft = 0x20000;
        t[0].VerticalRight = 0x8000;
    }
    t[3].VerticalOwn[0] = 0x2 | sign(0, 0, 0);
    t[3].VerticalOwn[1] = 0x2 | sign(0, 0, 1);
    t[3].VerticalLeft = 0x4;
    t[3].VerticalRight = 0x1;
    return t;
}

template <bool Causal> constexpr std::array<RowUpdate, 4> RowUpdates = BuildRowUpdates<Causal>();

// The offset of the word a row's vertical bits go to, by row: the stripe above, none, none, the
// stripe below.
struct VerticalOffsets {
    explicit VerticalOffsets(int stride) : At{-stride, 0, 0, stride} {}
    int At[4];
};

// Row k of the column whose word is w (held in a local; f points at its slot) became significant.
template <bool Causal>
[[gnu::always_inline]] inline void UpdateFlags(uint64_t& w, uint64_t* f, int k, uint32_t sign,
                                               const VerticalOffsets& vertical)
{
    const RowUpdate& u = RowUpdates<Causal>[k];
    w |= u.Own[sign];
    f[-1] |= u.Left[sign];
    f[1] |= u.Right[sign];
    uint64_t* g = f + vertical.At[k];
    // Word by word (the empty statements keep the compiler from joining them): a wide load of two
    // words that were stored apart a moment ago waits until both stores are done.
    g[-1] |= u.VerticalLeft;
    asm("" : "+m"(g[-1]));
    g[0] |= u.VerticalOwn[sign];
    asm("" : "+m"(g[0]));
    g[1] |= u.VerticalRight;
}

// Row k just became significant: its sign, its first value and the flags.
template <bool Causal, bool Raw>
[[gnu::always_inline]] inline void DecodeSign(MqLocal& mq, uint64_t& w, uint64_t* f, int32_t* c, int k,
                                              int32_t oneplushalf, const VerticalOffsets& vertical)
{
    uint32_t sign;
    if constexpr (Raw) {
        sign = mq.RawBit();
    } else {
        const uint32_t entry = SignTable[(w >> (32 + 4 * k)) & SignIndexBits];
        sign = mq.Decide(entry & 0x7F) ^ (entry >> 7);
    }
    *c = static_cast<int32_t>(static_cast<uint32_t>(oneplushalf) | sign << 31);
    UpdateFlags<Causal>(w, f, k, sign, vertical);
}

// The magnitude of a significant coefficient is at least 3 x half, so the step never reaches the
// sign bit.
[[gnu::always_inline]] inline void Refine(int32_t* c, uint32_t bit, int32_t half)
{
    *c += bit ? half : -half;
}

// The neighbours of row k that the significance pass reaches after it: the row below and three
// rows of the next column.
constexpr uint64_t LaterNeighbours[4] = {0x32, 0x74, 0xE8, 0xC0};

// What the passes share of one block.
struct PassBlock {
    MqCoder& Coder;
    int32_t* Coefficients;
    uint64_t* Flags;
    uint64_t* SigRows;
    uint64_t* VisitedRows;
    const uint8_t* ZeroCoding; // the band orientation's contexts
    int Width, Height;
};

void ResetContexts(MqCoder& coder)
{
    coder.ResetStates();
    coder.SetState(MqUniformContext, 92);
    coder.SetState(MqRunLengthContext, 6);
    coder.SetState(0, 8);
}

// Each pass walks the groups of a stripe in order. rowAt holds the sample offset of row k. The
// passes stay out of line: inside the segment loop they lose registers to it.
template <bool Causal, bool Raw> [[gnu::noinline]] void DecSigpass(const PassBlock& b, int p)
{
    const int32_t oneplushalf = (1 << p) | (1 << (p - 1));
    const uint8_t* zc = b.ZeroCoding;
    const int width = b.Width, height = b.Height, stride = b.Width + 2;
    const int rowAt[4] = {0, width, 2 * width, 3 * width};
    const VerticalOffsets vertical(stride);
    MqLocal mq = b.Coder.Load();
    uint64_t* f = b.Flags + stride + 1;
    int32_t* c = b.Coefficients;
    uint64_t* sigRows = b.SigRows;
    uint64_t* visitedRows = b.VisitedRows;
    for (int y0 = 0; y0 < height; y0 += 4, f += stride, c += 4 * width) {
        const uint64_t rows = RowNibble(RowsPresent[std::min(4, height - y0)]) * 0x1111'1111'1111'1111;
        for (int x0 = 0; x0 < width; x0 += GroupColumns, ++sigRows, ++visitedRows) {
            const int n = std::min(GroupColumns, width - x0);
            const uint64_t groupRows = rows & GroupColumnsMask(n);
            uint64_t* fg = f + x0;
            int32_t* cg = c + x0;
            uint64_t todo = 0;
            for (int i = 0; i < n; ++i)
                todo |= CandidateNibble(static_cast<uint32_t>(fg[i])) << (4 * i);
            todo &= groupRows;
            uint64_t visited = 0;
            uint64_t sig = *sigRows;
            while (todo != 0) {
                const uint64_t lowest = todo & (0 - todo);
                const int bit = __builtin_ctzll(todo);
                todo ^= lowest;
                visited |= lowest;
                const int i = bit >> 2;
                const int k = bit & 3;
                uint64_t w = fg[i];
                const bool significant = Raw ? mq.RawBit() != 0 : mq.Decide(zc[(w >> (3 * k)) & Neighbours]) != 0;
                if (significant) {
                    DecodeSign<Causal, Raw>(mq, w, fg + i, cg + i + rowAt[k], k, oneplushalf, vertical);
                    fg[i] = w;
                    sig |= lowest;
                    // Its neighbours still to come are candidates now unless significant.
                    todo |= (LaterNeighbours[k] << (4 * i)) & groupRows & ~sig;
                }
            }
            *sigRows = sig;
            *visitedRows = visited;
        }
    }
    b.Coder.Store(mq);
}

template <bool Raw> [[gnu::noinline]] void DecRefpass(const PassBlock& b, int p)
{
    const int32_t half = 1 << (p - 1);
    const int width = b.Width, height = b.Height, stride = b.Width + 2;
    const int rowAt[4] = {0, width, 2 * width, 3 * width};
    MqLocal mq = b.Coder.Load();
    uint64_t* f = b.Flags + stride + 1;
    int32_t* c = b.Coefficients;
    const uint64_t* sigRows = b.SigRows;
    const uint64_t* visitedRows = b.VisitedRows;
    for (int y0 = 0; y0 < height; y0 += 4, f += stride, c += 4 * width) {
        for (int x0 = 0; x0 < width; x0 += GroupColumns, ++sigRows, ++visitedRows) {
            // Significant before this bit-plane: those that became so in its significance pass were
            // decided there.
            uint64_t todo = *sigRows & ~*visitedRows;
            while (todo != 0) {
                const int bit = __builtin_ctzll(todo);
                todo &= todo - 1;
                const int x = x0 + (bit >> 2);
                const int s = 3 * (bit & 3);
                const uint64_t w = f[x];
                const auto shifted = static_cast<uint32_t>(w >> s);
                Refine(c + x + rowAt[bit & 3], Raw ? mq.RawBit() : mq.Decide(MagnitudeContext(shifted)), half);
                f[x] = w | Refined << s;
            }
        }
    }
    b.Coder.Store(mq);
}

template <bool Causal> [[gnu::noinline]] void DecClnpass(const PassBlock& b, int p, bool segmentationSymbols)
{
    const int32_t oneplushalf = (1 << p) | (1 << (p - 1));
    const uint8_t* zc = b.ZeroCoding;
    const int width = b.Width, height = b.Height, stride = b.Width + 2;
    const int rowAt[4] = {0, width, 2 * width, 3 * width};
    const VerticalOffsets vertical(stride);
    MqLocal mq = b.Coder.Load();
    uint64_t* f = b.Flags + stride + 1;
    int32_t* c = b.Coefficients;
    uint64_t* sigRows = b.SigRows;
    const uint64_t* visitedRows = b.VisitedRows;
    for (int y0 = 0; y0 < height; y0 += 4, f += stride, c += 4 * width) {
        const uint32_t present = RowsPresent[std::min(4, height - y0)];
        const uint64_t rows = RowNibble(present) * 0x1111'1111'1111'1111;
        const uint32_t shortStripe = present != AllSig; // no run mode there
        for (int x0 = 0; x0 < width; x0 += GroupColumns, ++sigRows, ++visitedRows) {
            const int n = std::min(GroupColumns, width - x0);
            uint64_t* fg = f + x0;
            int32_t* cg = c + x0;
            // Neither significant nor decided in this bit-plane's significance pass.
            uint64_t todo = ~(*sigRows | *visitedRows) & rows & GroupColumnsMask(n);
            uint64_t gained = 0;
            while (todo != 0) {
                const int bit = __builtin_ctzll(todo);
                int i = bit >> 2;
                uint64_t w = fg[i];
                int k = bit & 3;
                if ((w | static_cast<uint32_t>(k) | shortStripe) == 0) {
                    // Run mode: nothing significant in the column's window (so nothing decided in
                    // it yet), one decision for its four rows; the columns after it whose windows
                    // are empty too go the same way.
                    while (!mq.DecideLikelyMps(MqRunLengthContext)) {
                        todo &= ~(uint64_t{0xF} << (4 * i));
                        if (++i == n || fg[i] != 0)
                            break;
                    }
                    if (i == n || fg[i] != 0)
                        continue;
                    todo &= ~(uint64_t{0xF} << (4 * i));
                    k = static_cast<int>(mq.Decide(MqUniformContext)) << 1;
                    k |= static_cast<int>(mq.Decide(MqUniformContext));
                    DecodeSign<Causal, false>(mq, w, fg + i, cg + i + rowAt[k], k, oneplushalf, vertical);
                    fg[i] = w;
                    gained |= uint64_t{1} << (4 * i + k);
                    todo |= (uint64_t{0xE} << k & 0xF) << (4 * i); // the rows below it
                    continue;
                }
                todo &= todo - 1;
                const int s = 3 * k;
                if (mq.Decide(zc[(w >> s) & Neighbours])) {
                    DecodeSign<Causal, false>(mq, w, fg + i, cg + i + rowAt[k], k, oneplushalf, vertical);
                    fg[i] = w;
                    gained |= uint64_t{1} << bit;
                }
            }
            *sigRows |= gained;
        }
    }
    if (segmentationSymbols) {
        // Four uniform decisions whose values are not checked.
        for (int i = 0; i < 4; ++i)
            mq.Decide(MqUniformContext);
    }
    b.Coder.Store(mq);
}

// The passes keep sign and magnitude, so that a refinement needs no test of the sign; the block
// leaves in two's complement.
void ToTwosComplement(int32_t* c, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const int32_t sign = c[i] >> 31;
        c[i] = ((c[i] & 0x7FFF'FFFF) ^ sign) - sign;
    }
}

void RunPasses(const T1PassesJob& job)
{
    MqCoder& coder = *job.Coder;
    const PassBlock b{coder, job.Coefficients, job.Flags, job.SigRows, job.VisitedRows,
                      ZeroCoding.data() + job.Orientation * 512, job.Width, job.Height};
    int p = job.Planes;
    ResetContexts(coder);
    const bool causal = (job.CodeBlockStyle & CblkStyle::StripeCausal) != 0;
    const bool bypass = (job.CodeBlockStyle & CblkStyle::Bypass) != 0;
    const bool reset = (job.CodeBlockStyle & CblkStyle::Reset) != 0;
    const bool segSym = (job.CodeBlockStyle & CblkStyle::SegmentationSymbols) != 0;
    int passType = 2;
    uint32_t start = 0;
    for (const T1Segment& segment : job.Segments) {
        if (p <= 0)
            break;
        const bool raw = bypass && passType < 2 && p <= job.BitPlanes - 4;
        const auto length = static_cast<uint32_t>(segment.Length);
        if (raw)
            coder.RawInitDec(job.Data, start, length);
        else
            coder.InitDec(job.Data, start, length);
        start += length;
        for (int i = 0; i < segment.Passes && p > 0; ++i) {
            // A raw segment carries significance and refinement passes only; a cleanup pass
            // on raw registers could read past the segment's guard bytes.
            if (raw && passType == 2)
                break;
            switch (passType) {
            case 0:
                if (raw)
                    causal ? DecSigpass<true, true>(b, p) : DecSigpass<false, true>(b, p);
                else
                    causal ? DecSigpass<true, false>(b, p) : DecSigpass<false, false>(b, p);
                break;
            case 1:
                raw ? DecRefpass<true>(b, p) : DecRefpass<false>(b, p);
                break;
            default:
                causal ? DecClnpass<true>(b, p, segSym) : DecClnpass<false>(b, p, segSym);
                break;
            }
            if (reset && !raw)
                ResetContexts(coder);
            if (passType == 2) {
                passType = 0;
                --p;
            } else {
                ++passType;
            }
        }
        coder.RestoreBytes();
    }
    ToTwosComplement(job.Coefficients, static_cast<size_t>(job.Width) * static_cast<size_t>(job.Height));
}
