#pragma once
// The element of the viewer's picture area. Its transform (scale, offset, clip) and overlays are
// applied by the window side on every change, between the owner's renders, so that scrolling,
// zooming and resizing answer at once with the surfaces already drawn.
#include <optional>
#include <string>

#include "Ostrel.Peekora.WinUI/Ui/Element.h"

namespace Ostrel::Peekora::WinUI::Ui {

struct ImageTransform {
    double Scale = 1;
    double OffsetX = 0, OffsetY = 0;   // DIPs, where surface point (0, 0) lands in the host
    std::optional<Rect> Clip;          // in host DIPs; none shows the whole host
    bool operator==(const ImageTransform&) const = default;
};

class ImageHost : public Element {
  public:
    explicit ImageHost(std::string name = "ImageHost") : Element(ElementKind::ImageHost, std::move(name)) {}
    const ImageTransform& Transform() const noexcept { return transform_; }
    // Raises a present of the surfaces with the new transform.
    void SetTransform(const ImageTransform& transform);
    // Asks for a present without a change (an overlay changed).
    void InvalidateFrame() { Changed("Frame"); }

  private:
    ImageTransform transform_;
};

} // namespace Ostrel::Peekora::WinUI::Ui
