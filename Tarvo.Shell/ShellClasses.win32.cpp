#include "Tarvo.Shell/ShellClasses.h"

#include <windows.h>

#include "Ostrel.Peekora.Core/PreviewRefreshSignal.h"
#include "Tarvo.Shell/Jp2PreviewHandler.h"
#include "Tarvo.Shell/Jp2PropertyHandler.h"
#include "Tarvo.Shell/Jp2ThumbnailHandler.h"
#include "Tarvo.Shell/Jp2WicDecoder.h"

namespace Tarvo::Shell {
using Ostrel::Peekora::Core::Hosting::ComType;

ComType::FactoryFunction ShellClasses::ThumbnailFactory()
{
    return []() -> IUnknown* {
        auto* handler = static_cast<IThumbnailProvider*>(new Jp2ThumbnailHandler());
        // The first thumbnail handler of a process starts the refresh listener.
        try {
            Ostrel::Peekora::Core::PreviewRefreshSignal::Listen();
        } catch (...) {
            handler->Release();
            throw;
        }
        return handler;
    };
}

ComType::FactoryFunction ShellClasses::PreviewFactory()
{
    return []() -> IUnknown* { return static_cast<IPreviewHandler*>(new Jp2PreviewHandler()); };
}

ComType::FactoryFunction ShellClasses::PropertyFactory()
{
    return []() -> IUnknown* { return static_cast<IPropertyStore*>(new Jp2PropertyHandler()); };
}

ComType::FactoryFunction ShellClasses::WicDecoderFactory()
{
    return []() -> IUnknown* { return static_cast<IWICBitmapDecoder*>(new Jp2WicDecoder()); };
}

} // namespace Tarvo::Shell
