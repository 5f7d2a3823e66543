#include "Tarvo.Shell/Res.h"

namespace Tarvo::Shell {

// Native builds have no user-interface language of their own: the neutral texts.
std::string Res::SystemCultureName()
{
    return {};
}

} // namespace Tarvo::Shell
