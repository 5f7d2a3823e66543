/*
 * Tests a history path on POSIX systems, where a failed lookup counts as missing.
 */
#include "Ostrel.Peekora.Core/History.h"

namespace Ostrel::Peekora::Core {

bool History::ItemExists(const std::string& parsingName)
{
    std::error_code ec;
    return !parsingName.empty() && std::filesystem::exists(PathFromUtf8(parsingName), ec);
}

} // namespace Ostrel::Peekora::Core
