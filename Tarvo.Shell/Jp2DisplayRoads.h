#pragma once
// Windows only. The display layer behind the JPEG 2000 handlers: pictures of the preview on the
// shared device, and the WIC bitmaps of thumbnails.
#include "Tarvo.Shell/Jp2PreviewImage.h"
#include "Tarvo.Shell/Jp2ThumbnailHandler.h"

namespace Tarvo::Shell {

struct Jp2DisplayRoads {
    // A Jp2Picture on the shared device; null, with the log line, when there is none.
    static Jp2PreviewImage::PictureFactory PreviewPictures();
    // WicJp2Utilities::TryLoadBitmap on the path or the stream.
    static Jp2ThumbnailHandler::BitmapLoader ThumbnailBitmaps();
};

} // namespace Tarvo::Shell
