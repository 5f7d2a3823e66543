// Natively there is no shell namespace: only files are documents.
#include "Quarnel/Utilities/ShellStream.h"

namespace Quarnel {

std::shared_ptr<Tarvo::Jp2Stream> ShellStream::Open(const std::string&)
{
    return nullptr;
}

} // namespace Quarnel
