#pragma once
// What the viewer control needs of the world: the UI thread's dispatcher (queue, timers and
// clock), and behind small interfaces the thread pool, the decoder, the GPU picture and the image
// host's surfaces. The app passes the real ones; tests pass a dispatcher on a manual window and
// clock, a manual pool and fakes.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Tarvo/Jp2Metadata.h"
#include "Tarvo/Jp2Region.h"
#include "Tarvo/Jp2Samples.h"
#include "Ostrel.Peekora.WinUI/Ui/Dispatcher.h"
#include "Tarvo/Threading.h"

namespace Quarnel {

class IWorkPool {
  public:
    virtual ~IWorkPool() = default;
    // Runs the work on a worker; the work catches its own failures.
    virtual void Run(std::function<void()> work) = 0;

    // The process's shared thread pool.
    static std::shared_ptr<IWorkPool> Shared();
};

// An opened document that decodes windows at any reduction, one call at a time.
class IRegionDecoder {
  public:
    virtual ~IRegionDecoder() = default;
    virtual const Tarvo::Jp2Metadata& Metadata() const = 0;
    virtual int32_t MinimumReduce() const = 0;
    virtual Tarvo::Jp2Samples DecodeRegion(int32_t reduce, const Tarvo::Jp2Region& region,
                                           const Tarvo::CancellationToken& token) = 0;
    // Releases the file or stream, after a decode still running on it; idempotent.
    virtual void Dispose() = 0;
};

class IDecoderFactory {
  public:
    virtual ~IDecoderFactory() = default;
    // A file path or a shell parsing name; throws FileNotFoundException or Jp2DecodeException.
    virtual std::shared_ptr<IRegionDecoder> Open(const std::string& source) = 0;
};

// A decoded window prepared for drawing; released with its last reference.
class IViewerPicture {
  public:
    virtual ~IViewerPicture() = default;
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
};

class IPictureFactory {
  public:
    virtual ~IPictureFactory() = default;
    // The shared graphics device's generation, raised each time it is lost and released.
    virtual int32_t DeviceGeneration() = 0;
    // A picture on the current device; throws when there is no device.
    virtual std::shared_ptr<IViewerPicture> Create(const Tarvo::Jp2Samples& samples, bool stretchHighDepth,
                                                   bool honorColorProfile) = 0;
    // Releases the device when that generation is still current.
    virtual void Lose(int32_t generation) = 0;
};

struct RectF {
    float Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const RectF&) const = default;
};

enum class DrawInterpolation : int32_t { Linear = 1, HighQualityCubic = 5 };
enum class PointerCursor { Default, SizeAll };

// One draw on the back surface, in its device pixels.
class IDrawContext {
  public:
    virtual ~IDrawContext() = default;
    virtual void PushAxisAlignedClip(const RectF& clip) = 0;
    virtual void PopAxisAlignedClip() = 0;
    virtual void Clear() = 0; // to transparent
    // Device pixels per picture pixel for that placement.
    virtual float DeviceScale(IViewerPicture& picture, const RectF& destination) = 0;
    virtual void DrawPicture(IViewerPicture& picture, const RectF& destination, DrawInterpolation mode) = 0;
};

struct SpriteTransform {
    double Scale = 1;
    double OffsetX = 0; // DIPs
    double OffsetY = 0;
    bool operator==(const SpriteTransform&) const = default;
};

// The image host: a child window with two drawing surfaces, a sprite visual that shows the
// front one under a transform, pointer capture and the cursor. Failures of drawing carry an
// HRESULT (Ostrel::Diagnostics::HResultError).
class IImageHost {
  public:
    virtual ~IImageHost() = default;
    virtual double ActualWidth() const = 0; // DIPs
    virtual double ActualHeight() const = 0;
    // Device pixels per DIP of the window's monitor.
    virtual double RasterScale() const = 0;

    virtual bool CapturePointer() = 0;
    virtual void ReleasePointerCapture() = 0;
    virtual void SetCursor(PointerCursor cursor) = 0;

    // Binds the surfaces to the shared device of that generation; throws without a device.
    virtual void BindRenderingDevice(int32_t generation) = 0;
    virtual void ResizeBackSurface(int32_t width, int32_t height) = 0;
    virtual IDrawContext& BeginDraw() = 0;
    virtual void EndDraw() = 0;
    virtual void SwapSurfaces() = 0;
    virtual void SetVisualSize(double width, double height) = 0; // DIPs
    virtual void UpdateSprite(bool visible, const SpriteTransform& transform) = 0;
};

struct ViewerServices {
    // Its clock is the tick count of every time-driven step.
    std::shared_ptr<Ostrel::Peekora::WinUI::Ui::Dispatcher> Dispatcher;
    std::shared_ptr<IWorkPool> Pool;
    std::shared_ptr<IDecoderFactory> Decoders;
    std::shared_ptr<IPictureFactory> Pictures;
};

} // namespace Quarnel
