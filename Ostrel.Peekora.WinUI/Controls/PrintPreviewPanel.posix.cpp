#include "Ostrel.Peekora.WinUI/Controls/PrintPreviewPanel.h"

namespace Ostrel::Peekora::WinUI::Controls {

std::shared_ptr<void> PageImage::CreateView(PageImage&) { return nullptr; }

void PageImage::ShowInView(void*, const Printing::PageBitmap*) {}

} // namespace Ostrel::Peekora::WinUI::Controls
