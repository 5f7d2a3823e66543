/*
 * Answers every page render with an exception, so that platforms without Direct2D still have a
 * definition to link.
 */
#include <stdexcept>

#include "Ostrel.Peekora.WinUI/Printing/BasePrintDocument.h"

namespace Ostrel::Peekora::WinUI::Printing {

std::shared_ptr<PageBitmap> D2DPrintDocument::RenderPage(int, const PrintPageLayout&, float)
{
    throw std::runtime_error("Direct2D pages need Windows.");
}

} // namespace Ostrel::Peekora::WinUI::Printing
