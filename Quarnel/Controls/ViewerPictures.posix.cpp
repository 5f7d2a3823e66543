/*
 * Supplies the picture factory that draws without a graphics device.
 */
#include "Quarnel/Controls/ViewerPictures.h"
#include "Quarnel/Controls/CpuPicture.h"

namespace Quarnel {

std::shared_ptr<IPictureFactory> CreateDefaultPictures()
{
    return std::make_shared<CpuPictureFactory>();
}

} // namespace Quarnel
