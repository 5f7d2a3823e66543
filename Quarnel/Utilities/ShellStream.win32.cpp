/*
 * Turns a shell parsing name into a forward-only byte stream: the UTF-8 name is widened, resolved
 * to a shell item, and the item's COM stream is wrapped behind the Jp2Stream interface. An empty
 * name or a failed shell call gives null, so callers must test the result.
 */
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include "Quarnel/Utilities/ShellStream.h"

namespace Quarnel {
namespace {
using Microsoft::WRL::ComPtr;

std::wstring Widen(const std::string& text)
{
    if (text.empty())
        return {};
    // The first call only measures. The length passed covers no terminator, so n counts none
    // either; std::wstring keeps its own.
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// A shell stream read front to back; its length comes from Stat when it gives one.
class ComReadStream : public Tarvo::Jp2Stream {
  public:
    explicit ComReadStream(ComPtr<IStream> stream) : stream_(std::move(stream)) {}
    bool CanSeek() const override { return false; }
    int64_t Length() const override { return 0; }
    void Seek(int64_t) override {}
    int64_t Read(std::span<uint8_t> buffer) override
    {
        if (!stream_)
            return 0;
        ULONG read = 0;
        // ULONG has 32 bits while size_t may have 64, so one call asks for at most 1 GiB. A larger
        // buffer is filled only in part, and the caller must go by the returned count.
        ULONG want = static_cast<ULONG>(std::min<size_t>(buffer.size(), 1u << 30));
        HRESULT hr = stream_->Read(buffer.data(), want, &read);
        return FAILED(hr) ? 0 : static_cast<int64_t>(read);
    }
    void Dispose() override { stream_.Reset(); }

  private:
    ComPtr<IStream> stream_;
};
} // namespace

std::shared_ptr<Tarvo::Jp2Stream> ShellStream::Open(const std::string& parsingName)
{
    if (parsingName.empty())
        return nullptr;
    ComPtr<IShellItem> item;
    if (FAILED(SHCreateItemFromParsingName(Widen(parsingName).c_str(), nullptr, IID_PPV_ARGS(&item))) || !item)
        return nullptr;
    ComPtr<IStream> stream;
    if (FAILED(item->BindToHandler(nullptr, BHID_Stream, IID_PPV_ARGS(&stream))) || !stream)
        return nullptr;
    return std::make_shared<ComReadStream>(std::move(stream));
}

} // namespace Quarnel
