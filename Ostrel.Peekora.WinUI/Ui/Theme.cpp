/*
 * Picks one of two constant palettes, built once on first use, so the returned reference stays
 * valid and callers need not copy it.
 */
#include "Ostrel.Peekora.WinUI/Ui/Theme.h"

namespace Ostrel::Peekora::WinUI::Ui {

const Palette& PaletteFor(ElementTheme theme) noexcept
{
    static const Palette light{{243, 243, 243}, {27, 27, 27}, {96, 96, 96}, {251, 251, 251}, {229, 229, 229}, {0, 95, 184}, {238, 238, 238}};
    static const Palette dark{{32, 32, 32}, {255, 255, 255}, {200, 200, 200}, {43, 43, 43}, {29, 29, 29}, {96, 205, 255}, {28, 28, 28}};
    return theme == ElementTheme::Dark ? dark : light;
}

} // namespace Ostrel::Peekora::WinUI::Ui
