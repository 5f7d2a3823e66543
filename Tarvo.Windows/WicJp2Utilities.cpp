/*
 * Caps decode sizes for WIC: a side outside 1..LargestSide becomes LargestSide, so 0, -5 and 9000
 * give 8192 while 300 stays.
 */
#include "Tarvo.Windows/WicJp2Utilities.h"

namespace Tarvo::Windows {

Jp2DecodeOptions WicJp2Utilities::ForWic(const std::optional<Jp2DecodeOptions>& options)
{
    Jp2DecodeOptions capped = options.value_or(Jp2DecodeOptions::Default);
    auto cap = [](int32_t side) { return side >= 1 && side <= LargestSide ? side : LargestSide; };
    capped.MaxWidth = cap(capped.MaxWidth);
    capped.MaxHeight = cap(capped.MaxHeight);
    return capped;
}

} // namespace Tarvo::Windows
