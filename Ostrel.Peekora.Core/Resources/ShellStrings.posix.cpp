/*
 * Gives "en" as the system UI culture on this platform.
 */
#include "Ostrel.Peekora.Core/Resources/ShellStrings.h"

namespace Ostrel::Peekora::Core::Resources {

std::string ShellStrings::SystemUICulture()
{
    return "en";
}

} // namespace Ostrel::Peekora::Core::Resources
