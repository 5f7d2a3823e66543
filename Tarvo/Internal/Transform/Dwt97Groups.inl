// The inverse 9/7 lifting of a block of columns in one pass down their rows, and of a group of
// rows in one pass along them, included by every kernel set's file inside its anonymous
// namespace. O gives the lane group: its type V of O::Width floats, Add, Mul, Splat, and the
// loads and stores of float bits at any address (contiguous lanes, lanes a stride apart, and
// four or eight positions of Width rows at once, transposed).
//
// Positions arrive in order; when a high-pass position k arrives, step 1 runs at k - 1, step 2
// at k - 2, step 3 at k - 3 and step 4 at k - 4, so every step reads its neighbours after the
// step before it and before the one after it, as in whole-signal steps, and the eight latest
// positions are all a group holds. Each sample meets the operations of the step-by-step
// lifting in the same order, so the bits are the same.
//
// A finished position whose place is the source of a high-pass sample goes straight back: that
// sample has arrived already (a high sample i sits at position 2i or 2i + 1 and its place is
// low + i). The others wait in the scratch until the group's last position has arrived.
//
// A group runs down the whole column before the next one starts: taking turns over strips of
// rows was slower (the prefetcher follows one stream of rows at a time).

// A block of columns: lane l is column l, the sample at index i is row i.
template <typename O> struct ColumnLayout {
    using V = typename O::V;
    int32_t* Data;
    ptrdiff_t Stride;
    int Low;
    int32_t* Scratch; // low * Width values

    V Load(int i) const { return O::Load(Data + static_cast<ptrdiff_t>(i) * Stride); }
    void Store(int j, V v) const
    {
        O::Store(j >= Low ? Data + static_cast<ptrdiff_t>(j) * Stride : Scratch + static_cast<ptrdiff_t>(j) * O::Width,
                 v);
    }
    // Low samples i .. i + 3 and high ones i .. i + 3; positions j0 .. j0 + 7.
    void LoadBlock(int i, V* lo, V* hi) const
    {
        for (int m = 0; m < 4; ++m) {
            lo[m] = Load(i + m);
            hi[m] = Load(Low + i + m);
        }
    }
    void StoreBlock(int j0, const V* e) const
    {
        if (j0 >= Low || j0 + 8 <= Low) {
            int32_t* p = j0 >= Low ? Data + static_cast<ptrdiff_t>(j0) * Stride
                                   : Scratch + static_cast<ptrdiff_t>(j0) * O::Width;
            const ptrdiff_t step = j0 >= Low ? Stride : O::Width;
            for (int m = 0; m < 8; ++m)
                O::Store(p + m * step, e[m]);
        } else {
            for (int m = 0; m < 8; ++m)
                Store(j0 + m, e[m]);
        }
    }
    void Finish() const
    {
        for (int j = 0; j < Low; ++j)
            O::Store(Data + static_cast<ptrdiff_t>(j) * Stride,
                     O::Load(Scratch + static_cast<ptrdiff_t>(j) * O::Width));
    }
};

// A group of rows: lane l is row l, the sample at index i is element i of the row.
template <typename O> struct RowLayout {
    using V = typename O::V;
    int32_t* Data;
    ptrdiff_t Stride;
    int Low;
    int32_t* Scratch; // Width rows of low values

    V Load(int i) const { return O::Gather(Data + i, Stride); }
    void Store(int j, V v) const
    {
        if (j >= Low)
            O::Scatter(Data + j, Stride, v);
        else
            O::Scatter(Scratch + j, Low, v);
    }
    void LoadBlock(int i, V* lo, V* hi) const { O::GatherQuads(Data + i, Data + Low + i, Stride, lo, hi); }
    void StoreBlock(int j0, const V* e) const
    {
        if (j0 >= Low)
            O::ScatterOctets(e, Data + j0, Stride);
        else if (j0 + 8 <= Low)
            O::ScatterOctets(e, Scratch + j0, Low);
        else
            for (int m = 0; m < 8; ++m)
                Store(j0 + m, e[m]);
    }
    void Finish() const
    {
        for (ptrdiff_t r = 0; r < O::Width; ++r)
            __builtin_memcpy(Data + r * Stride, Scratch + r * Low, sizeof(int32_t) * static_cast<size_t>(Low));
    }
};

template <typename O, typename L> struct Lift97Group {
    using V = typename O::V;

    L Place;
    int Low, N, Parity;
    V Step[4], Step2[4], LowScale, HighScale;
    V X[8];
    int K = 0; // the next position to arrive

    bool IsLow(int k) const { return ((k ^ Parity) & 1) == 0; }

    // One step at position j with its edge rules: the first position takes its right neighbour
    // twice, the last one 2c times its left one.
    void Lift(int j, int s)
    {
        if (j < 0 || j >= N)
            return;
        V& v = X[j & 7];
        if (j == N - 1)
            v = O::Add(v, O::Mul(Step2[s], X[(j - 1) & 7]));
        else
            v = O::Add(v, O::Mul(Step[s], O::Add(X[(j == 0 ? j + 1 : j - 1) & 7], X[(j + 1) & 7])));
    }

    void Arrive(int k)
    {
        if (k < N)
            X[k & 7] = O::Mul(Place.Load(IsLow(k) ? k >> 1 : Low + (k >> 1)), IsLow(k) ? LowScale : HighScale);
        if (IsLow(k))
            return;
        for (int s = 0; s < 4; ++s)
            Lift(k - 1 - s, s);
        for (int j = k - 4; j <= k - 3; ++j)
            if (j >= 0 && j < N)
                Place.Store(j, X[j & 7]);
    }

    // Eight arrivals at a time from k0 (a multiple of 8) up to `end`, every position inside the
    // signal and past the first one, the eight latest in registers.
    template <int P> int Steady(int k0, int end)
    {
        V r[8];
        for (int i = 0; i < 8; ++i)
            r[i] = X[i];
        // The finished positions of a block: from k0 - 3 with the high samples at odd offsets,
        // from k0 - 4 with them at even ones.
        constexpr int first = P == 0 ? -3 : -4;
        for (; k0 + 8 <= end; k0 += 8) {
            V lo[4], hi[4], e[8];
            Place.LoadBlock(k0 >> 1, lo, hi);
            auto arrive = [&]<int Off>() {
                constexpr bool low = ((Off ^ P) & 1) == 0;
                r[Off] = low ? O::Mul(lo[Off >> 1], LowScale) : O::Mul(hi[Off >> 1], HighScale);
                if constexpr (!low) {
                    constexpr int a = (Off + 7) & 7, b = (Off + 6) & 7, c = (Off + 5) & 7, d = (Off + 4) & 7,
                                  f = (Off + 3) & 7;
                    r[a] = O::Add(r[a], O::Mul(Step[0], O::Add(r[b], r[Off])));
                    r[b] = O::Add(r[b], O::Mul(Step[1], O::Add(r[c], r[a])));
                    r[c] = O::Add(r[c], O::Mul(Step[2], O::Add(r[d], r[b])));
                    r[d] = O::Add(r[d], O::Mul(Step[3], O::Add(r[f], r[c])));
                    e[Off - 4 - first] = r[d];
                    e[Off - 3 - first] = r[c];
                }
            };
            arrive.template operator()<0>();
            arrive.template operator()<1>();
            arrive.template operator()<2>();
            arrive.template operator()<3>();
            arrive.template operator()<4>();
            arrive.template operator()<5>();
            arrive.template operator()<6>();
            arrive.template operator()<7>();
            Place.StoreBlock(k0 + first, e);
        }
        for (int i = 0; i < 8; ++i)
            X[i] = r[i];
        return k0;
    }

    void Run(L place, int low, int n, int parity, const Lift97Constants& k)
    {
        Place = place;
        Low = low;
        N = n;
        Parity = parity;
        for (int s = 0; s < 4; ++s) {
            Step[s] = O::Splat(k.Steps[s]);
            Step2[s] = O::Splat(2.0f * k.Steps[s]);
        }
        LowScale = O::Splat(k.LowScale);
        HighScale = O::Splat(k.HighScale);
        while (K < N + 4) {
            if (K >= 8 && (K & 7) == 0 && K + 8 <= N)
                K = Parity == 0 ? Steady<0>(K, N) : Steady<1>(K, N);
            else
                Arrive(K++);
        }
        Place.Finish();
    }
};

// The moves of one value at a time, for the columns or rows past the last whole group.
template <typename T> struct ScalarMoves {
    using V = T;
    static constexpr ptrdiff_t Width = 1;
    static T Load(const int32_t* p)
    {
        T f;
        __builtin_memcpy(&f, p, 4);
        return f;
    }
    static void Store(int32_t* p, T f) { __builtin_memcpy(p, &f, 4); }
    static T Gather(const int32_t* p, ptrdiff_t) { return Load(p); }
    static void Scatter(int32_t* p, ptrdiff_t, T f) { Store(p, f); }
    static void GatherQuads(const int32_t* lo, const int32_t* hi, ptrdiff_t, T* lo4, T* hi4)
    {
        __builtin_memcpy(lo4, lo, 16);
        __builtin_memcpy(hi4, hi, 16);
    }
    static void ScatterOctets(const T* e, int32_t* p, ptrdiff_t) { __builtin_memcpy(p, e, 32); }
};

struct ScalarLanes : ScalarMoves<float> {
    static float Add(float a, float b) { return a + b; }
    static float Mul(float a, float b) { return a * b; }
    static float Splat(float f) { return f; }
};

template <typename O, template <typename> typename L>
void Lift97Lanes(int32_t* data, ptrdiff_t stride, ptrdiff_t laneStep, int low, int high, int parity, ptrdiff_t lanes,
                 const Lift97Constants& k, int32_t* scratch)
{
    ptrdiff_t c = 0;
    for (; c + O::Width <= lanes; c += O::Width) {
        Lift97Group<O, L<O>> g;
        g.Run({data + c * laneStep, stride, low, scratch}, low, low + high, parity, k);
    }
    for (; c < lanes; ++c) {
        Lift97Group<ScalarLanes, L<ScalarLanes>> g;
        g.Run({data + c * laneStep, stride, low, scratch}, low, low + high, parity, k);
    }
}

template <typename O>
void Columns97Lanes(int32_t* data, ptrdiff_t stride, int low, int high, int parity, ptrdiff_t lanes,
                    const Lift97Constants& k, int32_t* scratch)
{
    Lift97Lanes<O, ColumnLayout>(data, stride, 1, low, high, parity, lanes, k, scratch);
}

template <typename O>
void Rows97Lanes(int32_t* data, ptrdiff_t stride, int low, int high, int parity, ptrdiff_t rows,
                 const Lift97Constants& k, int32_t* scratch)
{
    Lift97Lanes<O, RowLayout>(data, stride, stride, low, high, parity, rows, k, scratch);
}
