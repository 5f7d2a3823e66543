#pragma once
// What a rendered preview shows (a view), what a render produces (a frame) and the content a
// render works on, free of any window system.
#include <cmath>
#include <cstdint>
#include <memory>

namespace Ostrel::Peekora::Core::Handlers {

struct PreviewView {
    bool HonorColorProfile = false;
    float Scale = 1.0f;
    int32_t OffsetX = 0, OffsetY = 0;
    int32_t Width = 0, Height = 0;
    int32_t Generation = 0;

    bool operator==(const PreviewView& o) const noexcept
    {
        bool sameScale = Scale == o.Scale || (std::isnan(Scale) && std::isnan(o.Scale));
        return HonorColorProfile == o.HonorColorProfile && sameScale && OffsetX == o.OffsetX && OffsetY == o.OffsetY &&
               Width == o.Width && Height == o.Height && Generation == o.Generation;
    }
};

// A rendered picture; the display layer's picture behind it on Windows.
class PreviewPicture {
  public:
    virtual ~PreviewPicture() = default;
    virtual void Dispose() {}
};

struct PreviewFrame {
    std::shared_ptr<PreviewPicture> Picture;
    int32_t Width = 0, Height = 0; // in the picture's own pixels
    float X = 0, Y = 0;            // the picture's origin in view pixels
    float Scale = 1;               // view pixels per picture pixel

    bool IsEmpty() const noexcept { return !Picture || Width <= 0 || Height <= 0; }
    void Dispose()
    {
        if (Picture)
            Picture->Dispose();
        Picture.reset();
    }
    // The shared frame with nothing in it.
    static std::shared_ptr<PreviewFrame> Empty();
};

// The subclass's loaded item.
class PreviewContent {
  public:
    virtual ~PreviewContent() = default;
    virtual void Dispose() {}
};

} // namespace Ostrel::Peekora::Core::Handlers
