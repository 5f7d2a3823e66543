#include "Ostrel.Peekora.Core/History.h"

#include <windows.h>

#include <shobjidl.h>

#include "Ostrel.Diagnostics/TextUtilities.h"

namespace Ostrel::Peekora::Core {

bool History::ItemExists(const std::string& parsingName)
{
    if (parsingName.empty())
        return false;
    // File-system paths are asked of the file system: the shell's parser of some systems
    // faults on names such as "/a/b" instead of failing.
    if (IsFileSystemPath(parsingName))
        return IOUtilities::PathGetAttributes(PathFromUtf8(parsingName)).has_value();
    std::wstring name = Ostrel::Diagnostics::Text::Utf8ToWide(parsingName);
    IShellItem* item = nullptr;
    HRESULT hr = ::SHCreateItemFromParsingName(name.c_str(), nullptr, IID_IShellItem, reinterpret_cast<void**>(&item));
    if (FAILED(hr) || item == nullptr)
        return false;
    item->Release();
    return true;
}

} // namespace Ostrel::Peekora::Core
