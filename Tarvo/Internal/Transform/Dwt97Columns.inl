// The inverse 9/7 lifting of a block of columns in one pass over their rows, included by every
// kernel set's file inside its anonymous namespace. O gives the lane group: its type V of
// O::Width floats and Load, Store (float bits at any address), Add, Mul, Splat.
//
// Positions arrive in order; when a high-pass position k arrives, step 1 runs at k - 1, step 2
// at k - 2, step 3 at k - 3 and step 4 at k - 4, so every step reads its neighbours after the
// step before it and before the one after it, as in whole-signal steps, and the eight latest
// positions are all a group holds. Each sample meets the operations of the step-by-step
// lifting in the same order, so the bits are the same.
//
// A finished position whose row is the source of a high-pass sample goes straight back: that
// row has arrived already (a high sample i sits at position 2i or 2i + 1 and lands on row
// low + i). The others wait in the scratch until the group's last row has arrived.
//
// A group runs down the whole column before the next one starts: taking turns over strips of
// rows was slower (the prefetcher follows one stream of rows at a time).

template <typename O> struct Columns97Group {
    using V = typename O::V;
    static constexpr ptrdiff_t Width = O::Width;

    int32_t* Data;
    ptrdiff_t Stride;
    int Low, N, Parity;
    int32_t* Scratch;
    V Step[4], Step2[4], LowScale, HighScale;
    V X[8];

    bool IsLow(int k) const { return ((k ^ Parity) & 1) == 0; }
    int32_t* Row(int k) const
    {
        return Data + static_cast<ptrdiff_t>(IsLow(k) ? k >> 1 : Low + (k >> 1)) * Stride;
    }
    int32_t* Target(int j) const
    {
        return j >= Low ? Data + static_cast<ptrdiff_t>(j) * Stride : Scratch + static_cast<ptrdiff_t>(j) * Width;
    }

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
            X[k & 7] = O::Mul(O::Load(Row(k)), IsLow(k) ? LowScale : HighScale);
        if (IsLow(k))
            return;
        for (int s = 0; s < 4; ++s)
            Lift(k - 1 - s, s);
        for (int j = k - 4; j <= k - 3; ++j)
            if (j >= 0 && j < N)
                O::Store(Target(j), X[j & 7]);
    }

    // Eight arrivals at a time from k0 (a multiple of 8) up to `end`, every position inside the
    // signal and past the first one, the eight latest in registers.
    template <int P> int Steady(int k0, int end)
    {
        V r[8];
        for (int i = 0; i < 8; ++i)
            r[i] = X[i];
        for (; k0 + 8 <= end; k0 += 8) {
            const int32_t* lo = Data + static_cast<ptrdiff_t>(k0 >> 1) * Stride;
            const int32_t* hi = Data + static_cast<ptrdiff_t>(Low + (k0 >> 1)) * Stride;
            auto arrive = [&]<int Off>() {
                constexpr bool low = ((Off ^ P) & 1) == 0;
                const int32_t* row = (low ? lo : hi) + (Off >> 1) * Stride;
                r[Off] = O::Mul(O::Load(row), low ? LowScale : HighScale);
                if constexpr (!low) {
                    constexpr int a = (Off + 7) & 7, b = (Off + 6) & 7, c = (Off + 5) & 7, d = (Off + 4) & 7,
                                  e = (Off + 3) & 7;
                    r[a] = O::Add(r[a], O::Mul(Step[0], O::Add(r[b], r[Off])));
                    r[b] = O::Add(r[b], O::Mul(Step[1], O::Add(r[c], r[a])));
                    r[c] = O::Add(r[c], O::Mul(Step[2], O::Add(r[d], r[b])));
                    r[d] = O::Add(r[d], O::Mul(Step[3], O::Add(r[e], r[c])));
                    O::Store(Target(k0 + Off - 4), r[d]);
                    O::Store(Target(k0 + Off - 3), r[c]);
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
        }
        for (int i = 0; i < 8; ++i)
            X[i] = r[i];
        return k0;
    }

    int K = 0; // the next position to arrive

    void Start(int32_t* data, ptrdiff_t stride, int low, int n, int parity, const Lift97Constants& k, int32_t* scratch)
    {
        Data = data;
        Stride = stride;
        Low = low;
        N = n;
        Parity = parity;
        Scratch = scratch;
        K = 0;
        for (int s = 0; s < 4; ++s) {
            Step[s] = O::Splat(k.Steps[s]);
            Step2[s] = O::Splat(2.0f * k.Steps[s]);
        }
        LowScale = O::Splat(k.LowScale);
        HighScale = O::Splat(k.HighScale);
    }

    void Run()
    {
        while (K < N + 4) {
            if (K >= 8 && (K & 7) == 0 && K + 8 <= N)
                K = Parity == 0 ? Steady<0>(K, N) : Steady<1>(K, N);
            else
                Arrive(K++);
        }
        for (int j = 0; j < Low; ++j)
            O::Store(Data + static_cast<ptrdiff_t>(j) * Stride, O::Load(Scratch + static_cast<ptrdiff_t>(j) * Width));
    }
};

// One float at a time, for the columns past the last whole group.
struct ScalarLanes {
    using V = float;
    static constexpr ptrdiff_t Width = 1;
    static float Load(const int32_t* p)
    {
        float f;
        __builtin_memcpy(&f, p, 4);
        return f;
    }
    static void Store(int32_t* p, float f) { __builtin_memcpy(p, &f, 4); }
    static float Add(float a, float b) { return a + b; }
    static float Mul(float a, float b) { return a * b; }
    static float Splat(float f) { return f; }
};

template <typename O>
void Columns97Lanes(int32_t* data, ptrdiff_t stride, int low, int high, int parity, ptrdiff_t lanes,
                    const Lift97Constants& k, int32_t* scratch)
{
    ptrdiff_t c = 0;
    for (; c + O::Width <= lanes; c += O::Width) {
        Columns97Group<O> g;
        g.Start(data + c, stride, low, low + high, parity, k, scratch);
        g.Run();
    }
    for (; c < lanes; ++c) {
        Columns97Group<ScalarLanes> g;
        g.Start(data + c, stride, low, low + high, parity, k, scratch);
        g.Run();
    }
}
