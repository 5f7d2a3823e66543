#pragma once
// The pictures the viewer draws by default: GPU pictures on the shared graphics device under
// Windows, the CPU road elsewhere.
#include <memory>

#include "Quarnel/Controls/ViewerServices.h"

namespace Quarnel {

std::shared_ptr<IPictureFactory> CreateDefaultPictures();

} // namespace Quarnel
