/*
 * Throws the typed decoder fault from one out-of-line place.
 */
#include "Tarvo/Internal/Common/Fault.h"

namespace Tarvo::Internal {

void ThrowFault(FaultKind kind, const char* what)
{
    throw DecoderFault(kind, what);
}

} // namespace Tarvo::Internal
