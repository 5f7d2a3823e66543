// The inverse 5/3 lifting of a block of columns in one pass down their rows, and of a group of
// rows in one pass along them, included by every kernel set's file after Dwt97Groups.inl (whose
// layouts it shares). O gives the lane group: its type V of O::Width 32-bit integers, Predict
// (v - ((a + b + 2) >> 2)) and Update (v + ((a + b) >> 1)), both wrapping in 32 bits, and the
// loads and stores of the 9/7 groups.
//
// Positions arrive in order; when a high-pass position k arrives, the predict step runs at k - 1
// and the update step at k - 2, so each reads its neighbours after the step before has made them
// and before the one after needs them, as in whole-signal steps; positions k - 3 and k - 2 are
// then finished. The ends mirror (position -1 is position 1, position n is n - 2), which is what
// the clamped neighbours of the step-by-step lifting amount to once a signal has two samples.
// A window lifts the positions [From, To) only: a step whose neighbour lies outside them (and is
// no mirrored end) is left out, which touches only positions the window's margin keeps from its
// output.

template <typename O, typename L> struct Lift53Group {
    using V = typename O::V;

    L Place;
    int Low, N, Parity;
    int From = 0, To = 0;
    V X[8];
    int K = 0; // the next position to arrive

    bool IsLow(int k) const { return ((k ^ Parity) & 1) == 0; }

    void Lift(int j, bool predict)
    {
        if (j < From || j >= To || (j > 0 && j - 1 < From) || (j < N - 1 && j + 1 >= To))
            return;
        const V a = X[(j == 0 ? 1 : j - 1) & 7];
        const V b = X[(j == N - 1 ? j - 1 : j + 1) & 7];
        V& v = X[j & 7];
        v = predict ? O::Predict(v, a, b) : O::Update(v, a, b);
    }

    void Arrive(int k)
    {
        if (k >= From && k < To)
            X[k & 7] = Place.Load(IsLow(k) ? k >> 1 : Low + (k >> 1));
        if (IsLow(k))
            return;
        Lift(k - 1, true);
        Lift(k - 2, false);
        for (int j = k - 3; j <= k - 2; ++j)
            if (j >= From && j < To)
                Place.Store(j, X[j & 7]);
    }

    // Eight arrivals at a time from k0 (a multiple of 8) up to `end`, every step away from the
    // signal's ends, the eight latest positions in registers.
    template <int P> int Steady(int k0, int end)
    {
        V r[8];
        for (int i = 0; i < 8; ++i)
            r[i] = X[i];
        // The finished positions of a block: from k0 - 2 with the high samples at odd offsets,
        // from k0 - 3 with them at even ones.
        constexpr int first = P == 0 ? -2 : -3;
        for (; k0 + 8 <= end; k0 += 8) {
            V lo[4], hi[4], e[8];
            Place.LoadBlock(k0 >> 1, lo, hi);
            auto arrive = [&]<int Off>() {
                constexpr bool low = ((Off ^ P) & 1) == 0;
                r[Off] = low ? lo[Off >> 1] : hi[Off >> 1];
                if constexpr (!low) {
                    constexpr int a = (Off + 7) & 7, b = (Off + 6) & 7, c = (Off + 5) & 7;
                    r[a] = O::Predict(r[a], r[b], r[Off]);
                    r[b] = O::Update(r[b], r[c], r[a]);
                    e[Off - 3 - first] = r[c];
                    e[Off - 2 - first] = r[b];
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

    void Run(L place, int low, int n, int parity, int from, int to)
    {
        Place = place;
        Low = low;
        N = n;
        Parity = parity;
        From = from;
        To = to;
        K = from;
        while (K < To + 3) {
            if (K >= From + 8 && (K & 7) == 0 && K + 8 <= To)
                K = Parity == 0 ? Steady<0>(K, To) : Steady<1>(K, To);
            else
                Arrive(K++);
        }
        Place.Finish();
    }
};

// A window's signals in a buffer (Window53), lanes side by side: nothing waits, as the output
// has a buffer of its own.
template <typename O> struct WindowColumnLayout {
    using V = typename O::V;
    Window53 W;

    const int32_t* At(int i) const
    {
        return i < W.Low ? W.Lo + (i - W.LoBase) * W.SampleStep : W.Hi + (i - W.Low - W.HiBase) * W.SampleStep;
    }
    bool Written(int j) const { return j >= W.OutFrom && j < W.OutTo; }
    int32_t* Output(int j) const { return W.Out + (j - W.OutFrom) * W.OutSampleStep; }
    V Load(int i) const { return O::Load(At(i)); }
    void Store(int j, V v) const
    {
        if (Written(j))
            O::Store(Output(j), v);
    }
    void LoadBlock(int i, V* lo, V* hi) const
    {
        for (int m = 0; m < 4; ++m) {
            lo[m] = Load(i + m);
            hi[m] = Load(W.Low + i + m);
        }
    }
    void StoreBlock(int j0, const V* e) const
    {
        for (int m = 0; m < 8; ++m)
            Store(j0 + m, e[m]);
    }
    void Finish() const {}
};

// The same with rows of samples side by side, transposed into lanes.
template <typename O> struct WindowRowLayout : WindowColumnLayout<O> {
    using V = typename O::V;
    using Base = WindowColumnLayout<O>;
    using Base::At;
    using Base::Output;
    using Base::W;
    using Base::Written;

    V Load(int i) const { return O::Gather(At(i), W.LaneStep); }
    void Store(int j, V v) const
    {
        if (Written(j))
            O::Scatter(Output(j), W.OutLaneStep, v);
    }
    void LoadBlock(int i, V* lo, V* hi) const { O::GatherQuads(At(i), At(W.Low + i), W.LaneStep, lo, hi); }
    void StoreBlock(int j0, const V* e) const
    {
        if (Written(j0) && Written(j0 + 7))
            O::ScatterOctets(e, Output(j0), W.OutLaneStep);
        else
            for (int m = 0; m < 8; ++m)
                Store(j0 + m, e[m]);
    }
};

// One integer at a time, for the columns or rows past the last whole group.
struct ScalarIntLanes : ScalarMoves<int32_t> {
    static int32_t Predict(int32_t v, int32_t a, int32_t b)
    {
        const uint32_t s =
            static_cast<uint32_t>(static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b) + 2u) >> 2);
        return static_cast<int32_t>(static_cast<uint32_t>(v) - s);
    }
    static int32_t Update(int32_t v, int32_t a, int32_t b)
    {
        const uint32_t s =
            static_cast<uint32_t>(static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)) >> 1);
        return static_cast<int32_t>(static_cast<uint32_t>(v) + s);
    }
};

template <typename O, template <typename> typename L>
void Lift53Lanes(int32_t* data, ptrdiff_t stride, ptrdiff_t laneStep, int low, int high, int parity, ptrdiff_t lanes,
                 int32_t* scratch)
{
    ptrdiff_t c = 0;
    for (; c + O::Width <= lanes; c += O::Width) {
        Lift53Group<O, L<O>> g;
        g.Run({data + c * laneStep, stride, low, scratch}, low, low + high, parity, 0, low + high);
    }
    for (; c < lanes; ++c) {
        Lift53Group<ScalarIntLanes, L<ScalarIntLanes>> g;
        g.Run({data + c * laneStep, stride, low, scratch}, low, low + high, parity, 0, low + high);
    }
}

template <typename O>
void Columns53Lanes(int32_t* data, ptrdiff_t stride, int low, int high, int parity, ptrdiff_t lanes, int32_t* scratch)
{
    Lift53Lanes<O, ColumnLayout>(data, stride, 1, low, high, parity, lanes, scratch);
}

template <typename O>
void Rows53Lanes(int32_t* data, ptrdiff_t stride, int low, int high, int parity, ptrdiff_t rows, int32_t* scratch)
{
    Lift53Lanes<O, RowLayout>(data, stride, stride, low, high, parity, rows, scratch);
}

template <typename O, template <typename> typename L> void Window53Lanes(const Window53& w, ptrdiff_t lanes)
{
    auto run = [&]<typename P>(ptrdiff_t c) {
        Window53 at = w;
        at.Lo += c * w.LaneStep;
        at.Hi += c * w.LaneStep;
        at.Out += c * w.OutLaneStep;
        Lift53Group<P, L<P>> g;
        g.Run({at}, w.Low, w.Low + w.High, w.Parity, w.From, w.To);
    };
    ptrdiff_t c = 0;
    for (; c + O::Width <= lanes; c += O::Width)
        run.template operator()<O>(c);
    for (; c < lanes; ++c)
        run.template operator()<ScalarIntLanes>(c);
}
