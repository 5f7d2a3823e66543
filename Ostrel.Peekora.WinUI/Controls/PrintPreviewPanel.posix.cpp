/*
 * Stands in for the window side with no view and a scale of 1, so PageImage only stores its
 * source.
 */
#include "Ostrel.Peekora.WinUI/Controls/PrintPreviewPanel.h"

namespace Ostrel::Peekora::WinUI::Controls {

std::shared_ptr<void> PageImage::CreateView(PageImage&) { return nullptr; }

void PageImage::ShowInView(void*, const Printing::PageBitmap*) {}

double PageImage::WindowScale(Ui::Element&) { return 1; }

} // namespace Ostrel::Peekora::WinUI::Controls
