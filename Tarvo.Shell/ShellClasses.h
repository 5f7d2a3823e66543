#pragma once
// The four COM classes of the shell DLL, in the order of its class table: thumbnail, preview,
// property handler and WIC decoder.
#include <vector>

#include "Ostrel.Peekora.Core/Hosting/ComType.h"

namespace Tarvo::Shell {

class ShellClasses {
  public:
    static const Ostrel::Peekora::Core::Hosting::Guid& ThumbnailHandlerId();
    static const Ostrel::Peekora::Core::Hosting::Guid& PreviewHandlerId();
    static const Ostrel::Peekora::Core::Hosting::Guid& PropertyHandlerId();
    static const Ostrel::Peekora::Core::Hosting::Guid& WicDecoderId();

    // Windows: a new instance with one reference. Natively the factories refuse.
    static Ostrel::Peekora::Core::Hosting::ComType::FactoryFunction ThumbnailFactory();
    static Ostrel::Peekora::Core::Hosting::ComType::FactoryFunction PreviewFactory();
    static Ostrel::Peekora::Core::Hosting::ComType::FactoryFunction PropertyFactory();
    static Ostrel::Peekora::Core::Hosting::ComType::FactoryFunction WicDecoderFactory();

    static Ostrel::Peekora::Core::Hosting::ComType PropertyHandlerType();
    // Needs ProductInfo::Current for the extensions.
    static std::vector<Ostrel::Peekora::Core::Hosting::ComType> Build();
};

} // namespace Tarvo::Shell
