/*
 * Supplies the class factories on Windows. The property handler's factory creates an object; the
 * other three throw CLASS_E_CLASSNOTAVAILABLE, but only when invoked, so fetching them for the
 * class table succeeds.
 */
#include "Tarvo.Shell/ShellClasses.h"

#include <windows.h>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Tarvo.Shell/Jp2PropertyHandler.h"

namespace Tarvo::Shell {
namespace {
using Ostrel::Peekora::Core::Hosting::ComType;

// HOSTING-HANDLERS: the thumbnail and preview handler classes are created here once they are
// part of the library.
ComType::FactoryFunction NotYetBuilt(const char* name)
{
    // The lambda keeps only the pointer, so name must outlive it, as the string literals passed
    // here do.
    return [name]() -> IUnknown* {
        throw Ostrel::Diagnostics::HResultError(CLASS_E_CLASSNOTAVAILABLE,
                                                std::string(name) + " is not part of this build.");
    };
}
} // namespace

ComType::FactoryFunction ShellClasses::ThumbnailFactory()
{
    return NotYetBuilt("Jp2ThumbnailHandler");
}

ComType::FactoryFunction ShellClasses::PreviewFactory()
{
    return NotYetBuilt("Jp2PreviewHandler");
}

ComType::FactoryFunction ShellClasses::PropertyFactory()
{
    // The cast fixes which base supplies the IUnknown pointer; a class with several COM bases has
    // no unambiguous direct conversion.
    return []() -> IUnknown* { return static_cast<IPropertyStore*>(new Jp2PropertyHandler()); };
}

ComType::FactoryFunction ShellClasses::WicDecoderFactory()
{
    return NotYetBuilt("Jp2WicDecoder");
}

} // namespace Tarvo::Shell
