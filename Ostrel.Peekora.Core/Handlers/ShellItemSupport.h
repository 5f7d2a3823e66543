#pragma once
// Windows only. What the handler bases take from the caller's objects: the shell item's names,
// a read stream on it, a stream's name and size, the guard that keeps exceptions off COM and the
// frame of the IInitializeWith* methods.
#include <objidl.h>
#include <shobjidl.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace Ostrel::Peekora::Core::Handlers {

// SIGDN_DESKTOPABSOLUTEPARSING; none when the item has none.
std::optional<std::string> DisplayNameOf(IShellItem* item);
// SIGDN_FILESYSPATH; none for items outside the file system.
std::optional<std::string> FileSystemPathOf(IShellItem* item);
// A read stream on the item (BHID_Stream); null when it has none.
Microsoft::WRL::ComPtr<IStream> OpenReadStream(IShellItem* item);
// The name and size that IStream::Stat reports.
struct StreamFacts {
    std::optional<std::string> Name;
    uint64_t Size = 0;
};
StreamFacts StatOf(IStream* stream);

// The HRESULT an exception stands for: its own for HResultError, E_OUTOFMEMORY, E_INVALIDARG
// for argument errors, else E_FAIL.
HRESULT HResultOf(const std::exception& e) noexcept;
// "Exception: " + text at error level; answers the exception's HRESULT.
HRESULT LogException(std::exception_ptr failure) noexcept;

std::wstring Wide(const std::string& utf8);
std::string Utf8(const wchar_t* text);

namespace Detail {
inline HRESULT LoadFrom(IStream* stream, auto& load)
{
    return load(stream);
}
inline HRESULT LoadFrom(const wchar_t* path, auto& load)
{
    return load(Utf8(path));
}
inline HRESULT LoadFrom(IShellItem* item, auto& load)
{
    Microsoft::WRL::ComPtr<IShellItem> shellItem;
    if (FAILED(item->QueryInterface(IID_PPV_ARGS(&shellItem))))
        return E_FAIL;
    return load(shellItem.Get());
}
} // namespace Detail

// What IInitializeWithStream, IInitializeWithFile and IInitializeWithItem share: the previous
// item is dropped, a null argument is E_INVALIDARG, load gets the stream, the UTF-8 path or the
// queried shell item, and an exception is logged and answered with its HRESULT, which failed
// may log further.
template <class Argument, class Reset, class Load, class Failed>
HRESULT InitializeItem(Argument* argument, Reset&& reset, Load&& load, Failed&& failed)
{
    try {
        reset();
        if (argument == nullptr)
            return E_INVALIDARG;
        return Detail::LoadFrom(argument, load);
    } catch (...) {
        return failed(LogException(std::current_exception()));
    }
}

template <class Argument, class Reset, class Load>
HRESULT InitializeItem(Argument* argument, Reset&& reset, Load&& load)
{
    return InitializeItem(argument, reset, load, [](HRESULT hr) { return hr; });
}

} // namespace Ostrel::Peekora::Core::Handlers
