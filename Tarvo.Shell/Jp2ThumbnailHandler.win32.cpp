/*
 * Checks a JPEG 2000 item when it is initialized and renders its thumbnail on request. The
 * initializers leave a path or a stream and hand over to Validate, which reads the header and
 * clears the item on failure. GetThumbnail then calls the process-wide bitmap loader, which must
 * have been installed through SetBitmapLoader, and converts the result to a DIB. Exceptions from
 * the header check and the rendering are logged and answered with false or null.
 */
#include "Tarvo.Shell/Jp2ThumbnailHandler.h"

#include <mutex>

#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/Handlers/ShellItemSupport.h"
#include "Ostrel.Peekora.Core/IOUtilities.h"
#include "Tarvo.Shell/Jp2SeekableStream.h"
#include "Tarvo.Shell/Jp2ShellStreams.h"
#include "Tarvo.Shell/Settings.h"
#include "Tarvo/Jp2Decoder.h"

namespace Tarvo::Shell {

using Microsoft::WRL::ComPtr;
using Ostrel::Peekora::Core::ArgumentNullException;
using Ostrel::Peekora::Core::Diagnostics;
namespace Handlers = Ostrel::Peekora::Core::Handlers;

namespace {

std::mutex& LoaderLock()
{
    static std::mutex lock;
    return lock;
}

// Touch the slot only while holding LoaderLock. As a function-local static it is built on first
// use, so a loader can be set during static initialization too.
Jp2ThumbnailHandler::BitmapLoader& LoaderSlot()
{
    static Jp2ThumbnailHandler::BitmapLoader loader;
    return loader;
}

bool HonorColorProfile()
{
    try {
        return Settings::Current().HonorColorProfile();
    } catch (const std::exception& e) {
        Diagnostics::TraceWarning(std::string("Cannot read the colour profile setting, the profile is honoured: ") +
                                  e.what());
        // Unreadable settings cost the user's choice, not the thumbnail.
        return true;
    }
}

} // namespace

void Jp2ThumbnailHandler::SetBitmapLoader(BitmapLoader loader)
{
    std::lock_guard guard(LoaderLock());
    LoaderSlot() = std::move(loader);
}

Jp2ThumbnailHandler::BitmapLoader Jp2ThumbnailHandler::CurrentBitmapLoader()
{
    std::lock_guard guard(LoaderLock());
    // Returns a copy, so the caller runs the loader without the lock and a slow decode does not
    // block others who set or read it.
    return LoaderSlot();
}

Jp2DecodeOptions Jp2ThumbnailHandler::OptionsFor(uint32_t cx, bool applyColorProfile)
{
    Jp2DecodeOptions options;
    options.Reduce = 0;
    options.Layers = 0;
    // Limited before the cast, so a huge cx cannot turn negative: 256 stays 256, 20000 becomes
    // 8192.
    int32_t side = static_cast<int32_t>(std::min<uint32_t>(cx, 8192));
    options.MaxWidth = side;
    options.MaxHeight = side;
    options.StretchHighDepth = true;
    options.ApplyColorProfile = applyColorProfile;
    return options;
}

void Jp2ThumbnailHandler::ResetItem()
{
    filePath_.reset();
    itemStream_.Reset();
    validated_.reset();
    BaseThumbnailHandler::ResetItem();
}

bool Jp2ThumbnailHandler::InitializeWithStream(IStream* stream)
{
    if (stream == nullptr)
        throw ArgumentNullException("stream");
    return Validate(std::make_shared<Jp2ComStream>(stream));
}

bool Jp2ThumbnailHandler::InitializeWithFile(const std::string& path)
{
    filePath_ = path;
    // A null stream tells Validate to open the stored path.
    return Validate(nullptr);
}

bool Jp2ThumbnailHandler::InitializeWithShellItem(IShellItem* item)
{
    if (item == nullptr)
        throw ArgumentNullException("item");
    // With a path the loader can open the file itself, so no stream has to be held between the
    // calls.
    if (auto path = Handlers::FileSystemPathOf(item)) {
        filePath_ = *path;
        return Validate(nullptr);
    }
    itemStream_ = Handlers::OpenReadStream(item);
    if (!itemStream_)
        return false;
    return Validate(std::make_shared<Jp2ComStream>(itemStream_));
}

std::string Jp2ThumbnailHandler::NameForLog() const
{
    return filePath_ ? *filePath_ : ParsingName().value_or("");
}

bool Jp2ThumbnailHandler::Validate(const std::shared_ptr<Jp2Stream>& stream)
{
    try {
        if (stream) {
            // Reading the header moves the stream: a stream that cannot seek back is read into
            // memory once, so that the decode sees the same bytes from their start.
            validated_ = Seekable(stream);
            Jp2Decoder::ReadMetadata(validated_);
        } else if (filePath_) {
            Jp2FileStream file(Ostrel::Peekora::Core::PathFromUtf8(*filePath_));
            // The deleter does nothing because the file object lives on the stack, so the decoder
            // must not keep the pointer past this call. The handle closes at the end of the block;
            // GetThumbnail gives the loader the path instead.
            Jp2Decoder::ReadMetadata(std::shared_ptr<Jp2Stream>(&file, [](Jp2Stream*) {}));
        } else {
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        Diagnostics::TraceError("Failed to load JP2 '" + NameForLog() + "' for thumbnail: " + e.what());
        // Comes after the log line, since NameForLog reads the path that this clears. With path
        // and stream gone, a later GetThumbnail returns null.
        ResetItem();
        return false;
    }
}

HBITMAP Jp2ThumbnailHandler::GetThumbnail(uint32_t cx)
{
    if (cx == 0 || (!validated_ && !filePath_))
        return nullptr;
    try {
        auto loader = CurrentBitmapLoader();
        if (!loader) {
            Diagnostics::TraceError("Failed to render thumbnail for '" + NameForLog() +
                                    "': no renderer is installed.");
            return nullptr;
        }
        auto options = OptionsFor(cx, HonorColorProfile());
        ComPtr<IWICBitmapSource> bitmap;
        if (filePath_) {
            bitmap = loader(Ostrel::Peekora::Core::PathFromUtf8(*filePath_), nullptr, options);
        } else {
            // The header check and any earlier thumbnail have moved the stream, so it goes back to
            // the start before each decode.
            validated_->Seek(0);
            bitmap = loader(std::nullopt, validated_, options);
        }
        if (!bitmap)
            return nullptr;
        return ToPremultipliedDib(bitmap.Get());
    } catch (const std::exception& e) {
        Diagnostics::TraceError("Failed to render thumbnail for '" + NameForLog() + "': " + e.what());
        return nullptr;
    }
}

} // namespace Tarvo::Shell
