/*
 * Turns shell items and streams into plain strings, sizes and stream pointers, and exceptions into
 * HRESULTs. Null arguments and failed COM calls come back as empty results rather than errors, so
 * callers must test what they get. Strings that COM allocates are copied to UTF-8 and freed here.
 * InitializeItem in the header relies on LogException for its catch path.
 */
#include "Ostrel.Peekora.Core/Handlers/ShellItemSupport.h"

#include <shlguid.h>

#include <new>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/IOUtilities.h"

namespace Ostrel::Peekora::Core::Handlers {
namespace {

std::optional<std::string> NameOf(IShellItem* item, SIGDN kind)
{
    if (item == nullptr)
        return std::nullopt;
    PWSTR name = nullptr;
    if (FAILED(item->GetDisplayName(kind, &name)) || name == nullptr)
        return std::nullopt;
    std::string text = Utf8(name);
    // GetDisplayName hands over a buffer from the COM task allocator, which the caller has to
    // free.
    CoTaskMemFree(name);
    return text;
}

} // namespace

std::wstring Wide(const std::string& utf8)
{
    return PathFromUtf8(utf8).wstring();
}

std::string Utf8(const wchar_t* text)
{
    return text ? PathToUtf8(std::filesystem::path(text)) : std::string();
}

std::optional<std::string> DisplayNameOf(IShellItem* item)
{
    return NameOf(item, SIGDN_DESKTOPABSOLUTEPARSING);
}

std::optional<std::string> FileSystemPathOf(IShellItem* item)
{
    return NameOf(item, SIGDN_FILESYSPATH);
}

Microsoft::WRL::ComPtr<IStream> OpenReadStream(IShellItem* item)
{
    Microsoft::WRL::ComPtr<IStream> stream;
    if (item == nullptr || FAILED(item->BindToHandler(nullptr, BHID_Stream, IID_PPV_ARGS(&stream))))
        return nullptr;
    return stream;
}

StreamFacts StatOf(IStream* stream)
{
    StreamFacts facts;
    STATSTG stat{};
    // STATFLAG_DEFAULT asks for the name too, in a buffer the caller must free. A stream may
    // report no name, which leaves Name empty while Size is still set.
    if (stream != nullptr && SUCCEEDED(stream->Stat(&stat, STATFLAG_DEFAULT))) {
        if (stat.pwcsName != nullptr) {
            facts.Name = Utf8(stat.pwcsName);
            CoTaskMemFree(stat.pwcsName);
        }
        facts.Size = stat.cbSize.QuadPart;
    }
    return facts;
}

HRESULT HResultOf(const std::exception& e) noexcept
{
    if (auto* h = dynamic_cast<const Ostrel::Diagnostics::HResultError*>(&e))
        return static_cast<HRESULT>(h->HResult());
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return E_OUTOFMEMORY;
    if (dynamic_cast<const std::invalid_argument*>(&e))
        return E_INVALIDARG;
    return E_FAIL;
}

// Rethrows the failure to recover its type, so the pointer must not be null. Anything not derived
// from std::exception has no text to log and gives E_UNEXPECTED.
HRESULT LogException(std::exception_ptr failure) noexcept
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        Diagnostics::TraceError("Exception: " + Ostrel::Diagnostics::ExceptionText(e));
        return HResultOf(e);
    } catch (...) {
        Diagnostics::TraceError("Exception: unknown exception");
        return E_UNEXPECTED;
    }
}

} // namespace Ostrel::Peekora::Core::Handlers
