/*
 * Lets a test drive the viewer step by step: work handed to ManualPool and messages queued on the
 * dispatcher wait until the test runs them. ViewerRig joins the fakes to a Jp2Image and shares
 * them through shared_ptr, so a test can set a failure or read a counter on the object the viewer
 * is using. A render goes from a pool job through FakeDecoder::DecodeRegion back to the
 * dispatcher, and FakeHost records the draw once its surfaces are swapped. A pool job therefore
 * has to run before the drain that delivers its completion.
 */
#pragma once
// A manual UI queue, clock and pool, a scripted decoder and a recording image host: the viewer's
// scheduling runs step by step on virtual time.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.WinUI/Ui/ManualMessageWindow.h"
#include "Quarnel/Controls/Jp2Image.h"
#include "Quarnel/Controls/ViewerServices.h"
#include "Quarnel/Pages/AppState.h"
#include "Tarvo/Jp2DecodeException.h"

namespace QuarnelTests {
using namespace Quarnel;

class ManualClock : public Ostrel::Peekora::WinUI::Ui::IUiClock {
  public:
    uint64_t NowMilliseconds() override { return Now; }
    uint64_t Now = 100000;
};

// The UI layer's dispatcher on a manual window and clock, pumped by the test.
class ManualDispatcher {
  public:
    explicit ManualDispatcher(std::shared_ptr<ManualClock> clock)
        : Clock(std::move(clock)), Ui(Ostrel::Peekora::WinUI::Ui::Dispatcher::Create(
                                       std::make_shared<Ostrel::Peekora::WinUI::Ui::ManualMessageWindow>(), Clock))
    {
    }
    void Drain() { Ostrel::Peekora::WinUI::Ui::RunPending(*Ui); }
    bool Idle() const { return Ui->QueuedCount() == 0; }
    bool TimerRunning() const { return Ui->NextDue().has_value(); }
    // Moves the clock forward, firing due timers in order.
    void Advance(uint64_t milliseconds)
    {
        // The end is fixed before anything runs, so a timer set by a callback still fires if it
        // falls due within the span. With Now at 100000 and Advance(101), a timer due at 100050
        // that sets another for 100090 gets both fired, and the clock ends at 100101.
        uint64_t end = Clock->Now + milliseconds;
        // Work already queued may set timers, so it has to run before the first look at NextDue.
        Drain();
        for (auto next = Ui->NextDue(); next && *next <= end; next = Ui->NextDue()) {
            // An overdue timer must not turn the clock back, so the later of the two times is
            // kept.
            Clock->Now = std::max(Clock->Now, *next);
            Ui->ProcessTimers();
            Drain();
        }
        Clock->Now = end;
    }

    std::shared_ptr<ManualClock> Clock;
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::Dispatcher> Ui;
};

class ManualPool : public IWorkPool {
  public:
    void Run(std::function<void()> work) override { Jobs.push_back(std::move(work)); }
    // Runs the oldest job; false when none waits.
    bool RunNext()
    {
        if (Jobs.empty())
            return false;
        // The job leaves the queue before it runs, so one that throws is not run again, and one
        // that calls Run or RunNext finds the queue consistent.
        auto job = std::move(Jobs.front());
        Jobs.pop_front();
        job();
        return true;
    }
    std::deque<std::function<void()>> Jobs;
};

struct DecodeCall {
    int32_t Reduce;
    Tarvo::Jp2Region Region;
    bool CancelledAtEnd = false;
};

// Answers every region with samples of its size; can refuse reductions below a minimum the way
// the decoder's budget does, and records each call and whether its token was cancelled.
class FakeDecoder : public IRegionDecoder {
  public:
    FakeDecoder(int32_t width, int32_t height, int32_t levels)
    {
        meta_.Width = width;
        meta_.Height = height;
        meta_.ResolutionLevels = levels;
        meta_.Components = 1;
        meta_.BitDepths = {8};
        meta_.Signed = {false};
    }
    const Tarvo::Jp2Metadata& Metadata() const override { return meta_; }
    int32_t MinimumReduce() const override { return minimumReduce_; }
    Tarvo::Jp2Samples DecodeRegion(int32_t reduce, const Tarvo::Jp2Region& region,
                                   const Tarvo::CancellationToken& token) override
    {
        Calls.push_back({reduce, region});
        if (BeforeReturn)
            BeforeReturn();
        // The token is read after BeforeReturn, so a test can cancel from that callback. The
        // result is stored before the throw, so a cancelled call shows in the record too.
        Calls.back().CancelledAtEnd = token.IsCancellationRequested();
        token.ThrowIfCancellationRequested();
        // Throw stays set and fails later calls as well until the test clears it, unlike
        // FakeHost's FailDraw and FailEndDraw, which are used up by one failure.
        if (Throw)
            throw std::runtime_error(*Throw);
        // MinimumReduce learns of the budget through a refusal. With BudgetMinimum 2, a call with
        // reduce 1 raises the reported minimum from 0 to 2 and throws an exception carrying 2; a
        // retry with reduce 2 succeeds.
        if (reduce < BudgetMinimum) {
            minimumReduce_ = std::max(minimumReduce_, BudgetMinimum);
            throw Tarvo::Jp2DecodeException("over the limit.", BudgetMinimum);
        }
        Tarvo::Jp2Samples s;
        s.Width = region.Width;
        s.Height = region.Height;
        s.BitDepths = {8};
        s.Signed = {false};
        // One plane matches the single component in the metadata. The cast precedes the
        // multiplication, so the product is formed in size_t.
        s.Planes.assign(1, Tarvo::SamplePlane(static_cast<size_t>(region.Width) * region.Height, 7));
        return s;
    }
    // A count instead of a flag lets a test notice a second disposal.
    void Dispose() override { ++Disposed; }

    std::vector<DecodeCall> Calls;
    std::function<void()> BeforeReturn;
    std::optional<std::string> Throw;
    int32_t BudgetMinimum = 0;
    int Disposed = 0;

  private:
    Tarvo::Jp2Metadata meta_;
    int32_t minimumReduce_ = 0;
};

class FakeDecoders : public IDecoderFactory {
  public:
    std::shared_ptr<IRegionDecoder> Open(const std::string& source) override
    {
        ++Opens;
        auto it = Files.find(source);
        if (it == Files.end())
            throw Tarvo::Jp2DecodeException(
                "not a recognized JPEG 2000 stream (no JP2 signature box or J2K SOC/SIZ marker).");
        // Each open of a name hands out the same decoder object, so its Calls and Disposed run on
        // across reopenings.
        return it->second;
    }
    std::map<std::string, std::shared_ptr<FakeDecoder>> Files;
    int Opens = 0;
};

// Live points to a counter inside the FakePictures that made the picture, so the factory must
// outlive its pictures.
struct FakePicture : IViewerPicture {
    FakePicture(int32_t w, int32_t h, int32_t generation, int* live) : W(w), H(h), Generation(generation), Live(live)
    {
        ++*Live;
    }
    ~FakePicture() override { --*Live; }
    int32_t Width() const override { return W; }
    int32_t Height() const override { return H; }
    int32_t W, H, Generation;
    int* Live;
};

class FakePictures : public IPictureFactory {
  public:
    int32_t DeviceGeneration() override { return Generation; }
    std::shared_ptr<IViewerPicture> Create(const Tarvo::Jp2Samples& samples, bool, bool) override
    {
        ++Created;
        // The picture keeps the generation it was made with, so a draw record can show that one
        // from before a device loss was used.
        return std::make_shared<FakePicture>(samples.Width, samples.Height, Generation, &Live);
    }
    void Lose(int32_t generation) override
    {
        ++LoseCalls;
        // A report for an older generation is counted but changes nothing. After Lose(1) has
        // raised Generation from 1 to 2, a second Lose(1) leaves it at 2 and Recreated at 1.
        if (generation == Generation) {
            ++Generation;
            ++Recreated;
        }
    }
    int32_t Generation = 1;
    int Created = 0;
    int Live = 0;
    int LoseCalls = 0;
    int Recreated = 0;
};

struct DrawRecord {
    int32_t Width = 0, Height = 0;
    // Stays empty when the frame was drawn without a picture.
    std::optional<RectF> Destination;
    DrawInterpolation Mode = DrawInterpolation::Linear;
    int32_t PictureGeneration = 0;
};

// Records the draws; can fail a draw with an HRESULT, and refuses a BeginDraw while a draw is
// still open, as a real surface does.
class FakeHost : public IImageHost, public IDrawContext {
  public:
    double ActualWidth() const override { return Width; }
    double ActualHeight() const override { return Height; }
    double RasterScale() const override { return Scale; }
    bool CapturePointer() override { return Captured = AllowCapture; }
    void ReleasePointerCapture() override { Captured = false; }
    void SetCursor(PointerCursor cursor) override { Cursor = cursor; }
    void BindRenderingDevice(int32_t generation) override
    {
        // The throw comes before any change, so Bound and Binds reflect successful bindings alone.
        if (NoDevice)
            throw std::runtime_error("no device");
        Bound = generation;
        ++Binds;
    }
    void ResizeBackSurface(int32_t w, int32_t h) override { BackW = w, BackH = h; }
    IDrawContext& BeginDraw() override
    {
        if (Drawing)
            throw Ostrel::Diagnostics::HResultError(static_cast<int32_t>(0x88990001), "BeginDraw while drawing");
        Drawing = true;
        Clips = 0;
        // Each draw starts a fresh record and takes the back surface's size now; a resize during
        // the draw does not alter it.
        current_ = DrawRecord{};
        current_.Width = BackW;
        current_.Height = BackH;
        return *this;
    }
    void EndDraw() override
    {
        // The draw is closed and counted before a failure is thrown, so the next BeginDraw is
        // accepted after a failed EndDraw.
        Drawing = false;
        ++Ends;
        if (FailEndDraw) {
            int32_t hr = *FailEndDraw;
            // The code is copied out and the switch cleared before the throw, so the failure
            // happens once and a retry goes through.
            FailEndDraw.reset();
            throw Ostrel::Diagnostics::HResultError(hr, "EndDraw failed");
        }
    }
    void SwapSurfaces() override
    {
        // A record enters Draws only at the swap, so a frame abandoned before it leaves no entry.
        Draws.push_back(current_);
        ++Swaps;
    }
    void SetVisualSize(double, double) override {}
    void UpdateSprite(bool visible, const SpriteTransform& transform) override
    {
        Visible = visible;
        Transform = transform;
    }
    void PushAxisAlignedClip(const RectF&) override { ++Clips; }
    void PopAxisAlignedClip() override { --Clips; }
    void Clear() override {}
    float DeviceScale(IViewerPicture& picture, const RectF& d) override
    {
        // The scale is taken from the width alone: a picture 500 wide drawn from 0 to 1000 gives
        // 2.
        return (d.Right - d.Left) / static_cast<float>(picture.Width());
    }
    void DrawPicture(IViewerPicture& picture, const RectF& destination, DrawInterpolation mode) override
    {
        if (FailDraw) {
            int32_t hr = *FailDraw;
            FailDraw.reset();
            throw Ostrel::Diagnostics::HResultError(hr, "draw failed");
        }
        current_.Destination = destination;
        current_.Mode = mode;
        if (auto* fake = dynamic_cast<FakePicture*>(&picture))
            current_.PictureGeneration = fake->Generation;
    }

    double Width = 1000, Height = 1000, Scale = 1;
    bool AllowCapture = true, Captured = false, NoDevice = false, Drawing = false, Visible = false;
    PointerCursor Cursor = PointerCursor::Default;
    int32_t Bound = 0, BackW = 0, BackH = 0, Clips = 0;
    int Binds = 0, Ends = 0, Swaps = 0;
    std::optional<int32_t> FailDraw, FailEndDraw;
    SpriteTransform Transform;
    std::vector<DrawRecord> Draws;

  private:
    DrawRecord current_;
};

// English texts of the keys the viewer's tests read.
inline void InstallTestStrings()
{
    Ostrel::Peekora::Core::Localization::SetResolver([](const std::string& key) -> std::optional<std::string> {
        static const std::map<std::string, std::string> texts = {{"AppDisplayName", "Quarnel"},
                                                                 {"Busy_PercentEta", "{0:F0} % ({1:F0} s left)"},
                                                                 {"Busy_Finishing", "Finishing"},
                                                                 {"Jp2Image", "Image"}};
        auto it = texts.find(key);
        return it == texts.end() ? std::optional<std::string>() : it->second;
    });
}

// A viewer on fakes, loaded and sized, with one document "a.jp2" known to the decoder factory.
struct ViewerRig {
    // Declaration order matters: Dispatcher is built from Clock and State from Settings, and Image
    // comes last so that it is destroyed first, while State still exists.
    std::shared_ptr<ManualClock> Clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualDispatcher> Dispatcher = std::make_shared<ManualDispatcher>(Clock);
    std::shared_ptr<ManualPool> Pool = std::make_shared<ManualPool>();
    std::shared_ptr<FakeDecoders> Decoders = std::make_shared<FakeDecoders>();
    std::shared_ptr<FakePictures> Pictures = std::make_shared<FakePictures>();
    std::shared_ptr<FakeHost> Host = std::make_shared<FakeHost>();
    std::shared_ptr<MemoryAppSettings> Settings = std::make_shared<MemoryAppSettings>();
    AppState State{Settings};
    std::unique_ptr<Jp2Image> Image;

    explicit ViewerRig(int32_t width = 4000, int32_t height = 4000, int32_t levels = 6)
    {
        InstallTestStrings();
        // The averages are reset through a static call and are not tied to one viewer; without
        // this, values from an earlier test could influence this one.
        Jp2Image::ResetAveragesForTests();
        Decoders->Files["a.jp2"] = std::make_shared<FakeDecoder>(width, height, levels);
        Image = std::make_unique<Jp2Image>(ViewerServices{Dispatcher->Ui, Pool, Decoders, Pictures}, Host, State);
        Image->OnLoaded();
        Image->OnImageSizeChanged(Host->Width, Host->Height);
    }
    FakeDecoder& Decoder(const std::string& name = "a.jp2") { return *Decoders->Files.at(name); }
    // Opens the source and runs the open job and its completion (the first render is started).
    void Open(const std::string& name = "a.jp2")
    {
        Image->SetSource(name);
        Pool->RunNext();
        Dispatcher->Drain();
    }
    // Runs the render job in flight and its completion.
    void FinishRender()
    {
        Pool->RunNext();
        Dispatcher->Drain();
    }
    // Everything queued, including debounce timers up to ms from now.
    void Settle(uint64_t ms = 1000)
    {
        // Each round empties the pool and the queue, and stops once no timer runs either.
        // Otherwise time moves by ms / 10 + 1, which is 101 for the default; the added 1 keeps it
        // moving when ms is below 10. The cap of 50 rounds ends the loop even if a timer is set
        // again forever.
        for (int i = 0; i < 50; ++i) {
            while (Pool->RunNext())
                Dispatcher->Drain();
            // Needed when the pool was empty from the start, since the drain inside the loop above
            // has then not run.
            Dispatcher->Drain();
            if (Pool->Jobs.empty() && Dispatcher->Idle() && !Dispatcher->TimerRunning())
                break;
            Dispatcher->Advance(ms / 10 + 1);
        }
    }
};

} // namespace QuarnelTests
