/*
 * Supplies the four factory getters for builds without Windows COM. Each getter returns a callable
 * that throws a not-implemented error only when invoked, so fetching the factories for the class
 * table does not fail on these platforms.
 */
#include "Tarvo.Shell/ShellClasses.h"

#include "Ostrel.Diagnostics/ExceptionInfo.h"

namespace Tarvo::Shell {
namespace {
Ostrel::Peekora::Core::Hosting::ComType::FactoryFunction Refuse()
{
    return []() -> IUnknown* {
        throw Ostrel::Diagnostics::HResultError(Ostrel::Diagnostics::HResultNotImplemented,
                                                "COM classes exist only in the Windows build.");
    };
}
} // namespace

Ostrel::Peekora::Core::Hosting::ComType::FactoryFunction ShellClasses::ThumbnailFactory() { return Refuse(); }
Ostrel::Peekora::Core::Hosting::ComType::FactoryFunction ShellClasses::PreviewFactory() { return Refuse(); }
Ostrel::Peekora::Core::Hosting::ComType::FactoryFunction ShellClasses::PropertyFactory() { return Refuse(); }
Ostrel::Peekora::Core::Hosting::ComType::FactoryFunction ShellClasses::WicDecoderFactory() { return Refuse(); }

} // namespace Tarvo::Shell
