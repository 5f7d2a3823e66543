/*
 * Stores the picture's transform and announces it only when some value really differs.
 */
#include "Ostrel.Peekora.WinUI/Ui/ImageHost.h"

namespace Ostrel::Peekora::WinUI::Ui {

void ImageHost::SetTransform(const ImageTransform& transform)
{
    if (transform == transform_)
        return;
    transform_ = transform;
    Changed("Transform");
}

} // namespace Ostrel::Peekora::WinUI::Ui
