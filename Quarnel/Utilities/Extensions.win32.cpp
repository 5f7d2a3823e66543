/*
 * Resets the Windows thumbnail cache by creating its COM object and calling one method through an
 * interface declared here. Failed HRESULTs become exceptions that are caught in the same method,
 * so tracing happens in one place and the caller sees only true or false. COM must be initialized
 * before the call, or creating the object fails and the result is false.
 */
#include "Quarnel/Utilities/Extensions.h"

#include <windows.h>
#include <wrl/client.h>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"

namespace Quarnel::Utilities {

namespace {

// The local thumbnail cache's private interface. Only the fifth method is called; the first four
// keep their places in the table.
MIDL_INTERFACE("3413B9CD-0DB3-4E97-8BF4-68FB100D1815")
IThumbnailCachePrivate : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetThumbnailCachePath() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCachePath() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCacheSize() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSimulatedFreeSpace() = 0;
    virtual HRESULT STDMETHODCALLTYPE ResetThumbnailCacheFiles(BOOL flag) = 0;
};

constexpr CLSID LocalThumbnailCache = {0x50EF4544, 0xAC9F, 0x4A8E, {0xB2, 0x1B, 0x8A, 0x26, 0x18, 0x0D, 0xB1, 0x3F}};
// This must stay equal to the identifier in the interface declaration above: the object is asked
// for this ID, and the returned pointer is then used with that declaration's method table.
constexpr IID ThumbnailCachePrivateId = {0x3413B9CD, 0x0DB3, 0x4E97, {0x8B, 0xF4, 0x68, 0xFB, 0x10, 0x0D, 0x18, 0x15}};
// In-process server and handler, local and remote server.
constexpr DWORD CacheClassContext = 0x17;

} // namespace

bool Extensions::ResetThumbnailCacheFiles(bool flag)
{
    try {
        Microsoft::WRL::ComPtr<IThumbnailCachePrivate> cache;
        // The new reference is written straight into the ComPtr, which releases it on return and
        // also when a throw below leaves the block.
        HRESULT hr = CoCreateInstance(LocalThumbnailCache, nullptr, CacheClassContext, ThumbnailCachePrivateId,
                                      reinterpret_cast<void**>(cache.GetAddressOf()));
        if (FAILED(hr))
            throw Ostrel::Diagnostics::HResultError(static_cast<int32_t>(hr), "Cannot create the local thumbnail cache");
        hr = cache->ResetThumbnailCacheFiles(flag ? TRUE : FALSE);
        if (FAILED(hr))
            throw Ostrel::Diagnostics::HResultError(static_cast<int32_t>(hr), "The thumbnail cache refused the reset");
        return true;
    } catch (const std::exception& e) {
        Ostrel::Peekora::Core::Diagnostics::TraceError(
            "Failed to reset thumbnail cache files: " + Ostrel::Diagnostics::ExceptionText(e), "ResetThumbnailCacheFiles",
            "Extensions");
        return false;
    }
}

} // namespace Quarnel::Utilities
