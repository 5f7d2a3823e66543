#pragma once
// The picture a preview frame shows: Jp2Picture implements it below the handlers.
#include <memory>

namespace Ostrel::DirectX {
class TiledBitmap;
}

namespace Ostrel::Peekora::Core::Handlers {

class IPreviewPicture {
  public:
    virtual ~IPreviewPicture() = default;
    // The bitmap to draw; shared so that a frame being drawn keeps it alive.
    virtual std::shared_ptr<Ostrel::DirectX::TiledBitmap> Bitmap() = 0;
};

} // namespace Ostrel::Peekora::Core::Handlers
