/*
 * Converts 8-bit colours from an embedded ICC profile to sRGB with the Windows colour system.
 * TryCreate opens the embedded profile from memory and the system's sRGB profile from disk, then
 * joins them into one transform owned by the returned object. Apply runs pixels through that
 * transform in rows, and the destructor deletes it. Creation problems are reported through why and
 * a null result, but Apply throws.
 */
#include "Tarvo.Windows/IccTransform.h"

#include <windows.h>

#include <icm.h>

#include <vector>

#include "Ostrel.DirectX/DirectXError.h"

namespace Tarvo::Windows {

namespace {

// LCS_sRGB, spelled out: the header writes it as a multi-character constant.
constexpr DWORD StandardRgb = 0x73524742;

// Closes the profile on each return path of TryCreate. Keep it a plain local: a copy would close
// the same handle twice.
struct ProfileHandle {
    HPROFILE Handle = nullptr;
    ~ProfileHandle()
    {
        if (Handle)
            CloseColorProfile(Handle);
    }
};

// Call this straight after the failing function, since another API call may overwrite the thread's
// last error.
std::string LastError(const char* operation)
{
    return std::string(operation) + " failed with " +
           Ostrel::DirectX::HResultText(HRESULT_FROM_WIN32(GetLastError())) + ".";
}

} // namespace

std::unique_ptr<IccTransform> IccTransform::TryCreate(const std::vector<uint8_t>& profile, std::string& why)
{
    // The colour system reads the header's size field; a profile shorter than its header is malformed.
    if (profile.size() < 132) {
        why = "The profile is shorter than an ICC header.";
        return nullptr;
    }
    // The descriptor points into the caller's vector without copying it. The const_cast only
    // satisfies the structure's non-const field; the profile is opened for reading.
    PROFILE source{PROFILE_MEMBUFFER, const_cast<uint8_t*>(profile.data()), static_cast<DWORD>(profile.size())};
    ProfileHandle from{OpenColorProfileW(&source, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING)};
    if (!from.Handle) {
        why = LastError("OpenColorProfileW");
        return nullptr;
    }
    BOOL valid = FALSE;
    // A failed check and a negative verdict are treated alike, with a fixed text because a
    // negative verdict need not set a last error.
    if (!IsColorProfileValid(from.Handle, &valid) || !valid) {
        why = "The profile is not valid.";
        return nullptr;
    }
    wchar_t path[MAX_PATH] = {};
    // The size is in bytes, not characters, here and in the descriptor below, which also counts
    // the terminator: a 10-character path gives 22.
    DWORD size = sizeof path;
    if (!GetStandardColorSpaceProfileW(nullptr, StandardRgb, path, &size)) {
        why = LastError("GetStandardColorSpaceProfileW");
        return nullptr;
    }
    PROFILE target{PROFILE_FILENAME, path, static_cast<DWORD>((wcslen(path) + 1) * sizeof(wchar_t))};
    ProfileHandle to{OpenColorProfileW(&target, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING)};
    if (!to.Handle) {
        why = LastError("OpenColorProfileW(sRGB)");
        return nullptr;
    }
    HPROFILE profiles[2] = {from.Handle, to.Handle};
    DWORD intents[1] = {INTENT_PERCEPTUAL};
    HTRANSFORM transform = CreateMultiProfileTransform(profiles, 2, intents, 1, BEST_MODE, INDEX_DONT_CARE);
    if (!transform) {
        why = LastError("CreateMultiProfileTransform");
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot reach it. Both profile handles close
    // on return; the transform does not need them any longer.
    std::unique_ptr<IccTransform> result(new IccTransform());
    result->transform_ = transform;
    return result;
}

IccTransform::~IccTransform()
{
    if (transform_)
        DeleteColorTransform(static_cast<HTRANSFORM>(transform_));
}

// If a later row fails, the rows before it have already been converted in place.
void IccTransform::Apply(uint8_t* rgba, size_t count) const
{
    // In rows of at most 64 Ki pixels so that the sizes fit the colour system's 32-bit arguments.
    constexpr size_t Row = 65536;
    // The spare 4 bytes leave room for the stride's padding, which adds at most 3. A count of 0
    // skips the loop.
    std::vector<uint8_t> rgb(std::min(count, Row) * 3 + 4);
    for (size_t done = 0; done < count; done += Row) {
        const size_t n = std::min(Row, count - done);
        uint8_t* pixels = rgba + done * 4;
        for (size_t i = 0; i < n; ++i) {
            rgb[i * 3] = pixels[i * 4];
            rgb[i * 3 + 1] = pixels[i * 4 + 1];
            rgb[i * 3 + 2] = pixels[i * 4 + 2];
        }
        // Scan lines are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and get a stride
        // of 16. Input and output share the buffer, layout and stride.
        const DWORD stride = static_cast<DWORD>((n * 3 + 3) & ~size_t{3});
        if (!TranslateBitmapBits(static_cast<HTRANSFORM>(transform_), rgb.data(), BM_BGRTRIPLETS, static_cast<DWORD>(n),
                                 1, stride, rgb.data(), BM_BGRTRIPLETS, stride, nullptr, 0))
            Ostrel::DirectX::ThrowHResult(HRESULT_FROM_WIN32(GetLastError()), "TranslateBitmapBits");
        for (size_t i = 0; i < n; ++i) {
            pixels[i * 4] = rgb[i * 3];
            pixels[i * 4 + 1] = rgb[i * 3 + 1];
            pixels[i * 4 + 2] = rgb[i * 3 + 2];
        }
    }
}

} // namespace Tarvo::Windows
