/*
 * Describes the shell DLL's COM classes as ComType values, each joining a class id, a name, a
 * registration kind, a factory and file-type roles. Build gathers them into the class table, with
 * ids from the accessors and factories chosen per platform. An id is parsed from text once, on
 * first use, and its reference then stays valid until the process ends.
 */
#include "Tarvo.Shell/ShellClasses.h"

#include "Ostrel.Peekora.Core/Hosting/ShellIntegrationInstaller.h"

namespace Tarvo::Shell {

using Ostrel::Peekora::Core::FileTypeRoles;
using Ostrel::Peekora::Core::Hosting::ClassIdOf;
using Ostrel::Peekora::Core::Hosting::ComType;
using Ostrel::Peekora::Core::Hosting::Guid;
using Ostrel::Peekora::Core::Hosting::HandlerRegistrationType;
using Ostrel::Peekora::Core::Hosting::ShellIntegrationInstaller;

const Guid& ShellClasses::ThumbnailHandlerId()
{
    static const Guid id = ClassIdOf(ShellIntegrationInstaller::ThumbnailHandlerClsid);
    return id;
}

const Guid& ShellClasses::PreviewHandlerId()
{
    static const Guid id = ClassIdOf(ShellIntegrationInstaller::PreviewHandlerClsid);
    return id;
}

const Guid& ShellClasses::PropertyHandlerId()
{
    // This id is written out here, while the other three come from the installer's constants.
    static const Guid id = ClassIdOf("{a7f3c921-6d48-4e2b-9f5c-1b8e3d07a264}");
    return id;
}

const Guid& ShellClasses::WicDecoderId()
{
    static const Guid id = ClassIdOf(ShellIntegrationInstaller::WicDecoderClsid);
    return id;
}

// Shared by Build and ShellIntegration, so both describe the handler in the same way.
ComType ShellClasses::PropertyHandlerType()
{
    return ComType::ForRole(PropertyHandlerId(), "Jp2PropertyHandler", HandlerRegistrationType::PropertyHandler,
                            PropertyFactory(), FileTypeRoles::Properties);
}

std::vector<ComType> ShellClasses::Build()
{
    // The decoder has registration type None and no roles, unlike the three shell handlers.
    return {ComType::ForRole(ThumbnailHandlerId(), "Jp2ThumbnailHandler", HandlerRegistrationType::ThumbnailHandler,
                             ThumbnailFactory(), FileTypeRoles::Thumbnail),
            ComType::ForRole(PreviewHandlerId(), "Jp2PreviewHandler", HandlerRegistrationType::PreviewHandler,
                             PreviewFactory(), FileTypeRoles::Preview),
            PropertyHandlerType(),
            ComType(WicDecoderId(), "Jp2WicDecoder", HandlerRegistrationType::None, WicDecoderFactory(), {})};
}

} // namespace Tarvo::Shell
