#include "Quarnel/Controls/CpuPicture.h"
#include "Quarnel/Controls/ViewerPictures.h"

namespace Quarnel {

std::shared_ptr<IPictureFactory> CreateDefaultPictures()
{
    return std::make_shared<CpuPictureFactory>();
}

} // namespace Quarnel
