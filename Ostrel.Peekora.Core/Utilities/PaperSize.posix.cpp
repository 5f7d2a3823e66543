/*
 * Takes the two characters after the underscore from the first of LC_ALL, LC_PAPER and LANG that
 * is set and not empty.
 */
#include "Ostrel.Peekora.Core/Utilities/PdfImageWriter.h"

#include <cstdlib>

namespace Ostrel::Peekora::Core {

// The territory of the locale environment ("en_US.UTF-8" gives "US").
std::string PaperSize::CurrentRegionCode()
{
    for (const char* name : {"LC_ALL", "LC_PAPER", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value)
            continue;
        std::string s(value);
        size_t underscore = s.find('_');
        // A value without a territory, such as "C", ends the search with an empty result; later
        // variables are not tried.
        if (underscore == std::string::npos || underscore + 3 > s.size())
            return {};
        return s.substr(underscore + 1, 2);
    }
    return {};
}

} // namespace Ostrel::Peekora::Core
