/*
 * Computes SHA-256 with CryptoAPI. The state object holds the provider and hash handles for the
 * life of the hash; Update feeds the hash and Finish reads the result, which closes it for more
 * data.
 */
#include "Ostrel.Peekora.Core/Hosting/Sha256.h"

#include <windows.h>

#include <wincrypt.h>

#include <limits>
#include <stdexcept>

#include "Ostrel.Diagnostics/ExceptionInfo.h"

namespace Ostrel::Peekora::Core::Hosting {

namespace {
[[noreturn]] void ThrowLast(const char* call)
{
    throw Ostrel::Diagnostics::HResultError(HRESULT_FROM_WIN32(::GetLastError()), std::string(call) + " failed.");
}
} // namespace

struct Sha256::State {
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;

    State()
    {
        // CRYPT_VERIFYCONTEXT asks for no stored key container, as hashing needs no keys.
        if (!::CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
            ThrowLast("CryptAcquireContextW");
        if (!::CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash)) {
            // The destructor does not run when the constructor throws, so the provider is released
            // here. The error is saved because the release may overwrite what ThrowLast reads.
            DWORD error = ::GetLastError();
            ::CryptReleaseContext(provider, 0);
            ::SetLastError(error);
            ThrowLast("CryptCreateHash");
        }
    }
    ~State()
    {
        ::CryptDestroyHash(hash);
        ::CryptReleaseContext(provider, 0);
    }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}

// Defined here because State is a complete type only in this place.
Sha256::~Sha256() = default;

void Sha256::Update(const void* data, size_t size)
{
    const auto* bytes = static_cast<const BYTE*>(data);
    while (size > 0) {
        // The API takes a 32-bit length: 5 GiB goes as 4294967295 bytes and then 1073741825.
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, std::numeric_limits<DWORD>::max()));
        if (!::CryptHashData(state_->hash, bytes, chunk, 0))
            ThrowLast("CryptHashData");
        bytes += chunk;
        size -= chunk;
    }
}

Sha256::Digest Sha256::Finish()
{
    Digest digest{};
    DWORD size = static_cast<DWORD>(digest.size());
    if (!::CryptGetHashParam(state_->hash, HP_HASHVAL, digest.data(), &size, 0))
        ThrowLast("CryptGetHashParam");
    if (size != digest.size())
        throw Ostrel::Diagnostics::HResultError(Ostrel::Diagnostics::HResultFail,
                                                "SHA-256 gave a digest of " + std::to_string(size) + " bytes.");
    return digest;
}

} // namespace Ostrel::Peekora::Core::Hosting
