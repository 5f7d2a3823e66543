#pragma once
// Windows only. What the handler bases take from the caller's objects: the shell item's names,
// a read stream on it, a stream's name and size, and the guard that keeps exceptions off COM.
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

} // namespace Ostrel::Peekora::Core::Handlers
