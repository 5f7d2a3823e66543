/*
 * Supplies the Windows ImagingSystem on top of WIC and the package query of kernel32. The first
 * call of Components enumerates the installed components once into a table, which later calls
 * return unchanged. Reading is tolerant: a component that fails is skipped, and a failed
 * enumeration leaves what was gathered so far. CreateEncoder and FindPackagesForUser do fresh work
 * on each call and throw on failure, which ImageFormat turns into a negative answer. COM is
 * entered per operation through ComScope, and interface pointers are released by Ref before that
 * scope ends.
 */
#include "Ostrel.Peekora.Core/ImageFormat.h"

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"

#include <wincodec.h>
#include <wincodecsdk.h>
#include <windows.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace Ostrel::Peekora::Core {

namespace {

// Copies field by field between the Windows type and the project's own Guid, which keeps Windows
// headers out of ImageFormat.h. The last eight bytes have no byte order to convert.
Guid FromGuid(const GUID& g)
{
    Guid r;
    r.Data1 = g.Data1;
    r.Data2 = g.Data2;
    r.Data3 = g.Data3;
    std::memcpy(r.Data4, g.Data4, 8);
    return r;
}

GUID ToGuid(const Guid& g)
{
    GUID r;
    r.Data1 = g.Data1;
    r.Data2 = g.Data2;
    r.Data3 = g.Data3;
    std::memcpy(r.Data4, g.Data4, 8);
    return r;
}

void Check(HRESULT hr, const char* operation)
{
    if (FAILED(hr))
        throw Ostrel::Diagnostics::HResultError(static_cast<int32_t>(hr), operation);
}

// Owns one COM reference and releases it on destruction. Copying is disabled because a second
// owner would release the same reference twice. Filling it through & does not release an earlier
// pointer, so each instance must be filled at most once.
template <class T> struct Ref {
    T* p = nullptr;
    Ref() = default;
    Ref(const Ref&) = delete;
    ~Ref()
    {
        if (p)
            p->Release();
    }
    T** operator&() { return &p; }
    T* operator->() const { return p; }
};

// Initializes COM on the calling thread for the duration of a call when nobody has.
struct ComScope {
    bool owns = false;
    ComScope()
    {
        // S_FALSE, meaning COM was already initialized in this mode, is a success too and needs
        // its matching CoUninitialize. Failure with RPC_E_CHANGED_MODE means the thread already
        // uses another mode; COM works there, but this scope must not uninitialize it.
        HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        owns = SUCCEEDED(hr);
    }
    ~ComScope()
    {
        if (owns)
            CoUninitialize();
    }
};

std::string Lower(const std::wstring& w)
{
    std::string s;
    for (wchar_t c : w) {
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c + 32);
        // Extensions are ASCII; anything else cannot match a lower-case ASCII name anyway.
        s.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return s;
}

// Splits at commas or semicolons, trims blanks and tabs, and drops empty items: ".JPG, .jpeg;"
// gives ".jpg" and ".jpeg". After the final separator start equals the list's size, which substr
// accepts and answers with an empty item.
std::vector<std::string> SplitExtensions(const std::wstring& list)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find_first_of(L",;", start);
        std::wstring item = list.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
        size_t b = item.find_first_not_of(L" \t");
        size_t e = item.find_last_not_of(L" \t");
        if (b != std::wstring::npos)
            out.push_back(Lower(item.substr(b, e - b + 1)));
        if (comma == std::wstring::npos)
            break;
        start = comma + 1;
    }
    return out;
}

// A GUID list of a WIC component info, asked for its size first; empty when it cannot be read.
template <class Get> std::vector<Guid> ReadGuids(Get get)
{
    std::vector<Guid> out;
    UINT count = 0;
    // The first call asks for the count alone. The upper limit keeps an implausible count from a
    // component from causing a huge allocation.
    if (SUCCEEDED(get(0, nullptr, &count)) && count > 0 && count < 4096) {
        std::vector<GUID> formats(count);
        if (SUCCEEDED(get(count, formats.data(), &count)))
            for (UINT i = 0; i < count && i < formats.size(); ++i)
                out.push_back(FromGuid(formats[i]));
    }
    return out;
}

// The two identifiers are required, and failing to read one throws, which drops the encoder. The
// remaining facts are optional and fall back to an empty list or false.
WicEncoderInfo ReadEncoder(IWICBitmapEncoderInfo* info)
{
    WicEncoderInfo e;
    GUID g{};
    Check(info->GetCLSID(&g), "IWICBitmapEncoderInfo::GetCLSID");
    e.Clsid = FromGuid(g);
    Check(info->GetContainerFormat(&g), "IWICBitmapEncoderInfo::GetContainerFormat");
    e.ContainerFormat = FromGuid(g);
    e.PixelFormats =
        ReadGuids([&](UINT size, GUID* formats, UINT* count) { return info->GetPixelFormats(size, formats, count); });
    UINT length = 0;
    if (SUCCEEDED(info->GetFileExtensions(0, nullptr, &length)) && length > 0 && length < 65536) {
        std::wstring text(length, L'\0');
        if (SUCCEEDED(info->GetFileExtensions(length, text.data(), &length))) {
            // Cuts at the first null character. The terminator would otherwise become part of the
            // last extension, which would then match nothing.
            text.resize(wcsnlen(text.c_str(), text.size()));
            e.FileExtensions = SplitExtensions(text);
        }
    }
    BOOL flag = FALSE;
    e.SupportsChromakey = SUCCEEDED(info->DoesSupportChromaKey(&flag)) && flag;
    // Reset so that the chroma key answer cannot carry over into the multiframe answer.
    flag = FALSE;
    e.SupportsMultiframe = SUCCEEDED(info->DoesSupportMultiframe(&flag)) && flag;
    return e;
}

WicMetadataWriterInfo ReadWriter(IWICMetadataWriterInfo* info)
{
    WicMetadataWriterInfo w;
    GUID g{};
    Check(info->GetMetadataFormat(&g), "IWICMetadataWriterInfo::GetMetadataFormat");
    w.MetadataFormat = FromGuid(g);
    // If the containers cannot be read the list stays empty, and DeclaresWriter then finds no
    // match for this writer.
    w.ContainerFormats = ReadGuids(
        [&](UINT size, GUID* formats, UINT* count) { return info->GetContainerFormats(size, formats, count); });
    return w;
}

class WicImagingSystem final : public ImagingSystem {
  public:
    const WicComponentTable& Components() const override
    {
        // Enumerate catches standard exceptions itself, so the flag is set even after a failure
        // and the enumeration is not tried again.
        std::call_once(once_, [this] { Enumerate(); });
        return table_;
    }

    void CreateEncoder(const Guid& containerFormat) const override
    {
        // Declared first so that it is destroyed last: the factory and encoder below must be
        // released before CoUninitialize runs.
        ComScope com;
        Ref<IWICImagingFactory> factory;
        Check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory.p)),
              "CoCreateInstance(WICImagingFactory)");
        Ref<IWICBitmapEncoder> encoder;
        GUID container = ToGuid(containerFormat);
        Check(factory->CreateEncoder(container, nullptr, &encoder), "IWICImagingFactory::CreateEncoder");
    }

    bool FindPackagesForUser(std::string_view packageFamilyName) const override
    {
        using FindFn = LONG(WINAPI*)(PCWSTR, UINT32, UINT32*, PWSTR*, UINT32*, WCHAR*, UINT32*);
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        // Looked up at run time, so the program still starts on a system whose kernel32 lacks this
        // function. There the query throws, and the caller treats the package as absent.
        auto find = kernel ? reinterpret_cast<FindFn>(
                                 reinterpret_cast<void*>(GetProcAddress(kernel, "FindPackagesByPackageFamily")))
                           : nullptr;
        if (!find)
            throw std::runtime_error("The package query is not available on this system.");
        // A string_view need not end in a null, so its length is passed explicitly and n counts no
        // terminator. The wstring adds the one that c_str() needs.
        int n = MultiByteToWideChar(CP_UTF8, 0, packageFamilyName.data(), static_cast<int>(packageFamilyName.size()),
                                    nullptr, 0);
        std::wstring family(static_cast<size_t>(n), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, packageFamilyName.data(), static_cast<int>(packageFamilyName.size()),
                            family.data(), n);
        constexpr UINT32 PackageFilterHead = 0x10, PackageFilterDirect = 0x20;
        UINT32 count = 0, length = 0;
        // Passing no buffers asks for the counts alone. Matches are then reported as
        // ERROR_INSUFFICIENT_BUFFER with a count above zero, while no match is a plain success
        // with zero, so both codes are valid answers.
        LONG rc =
            find(family.c_str(), PackageFilterHead | PackageFilterDirect, &count, nullptr, &length, nullptr, nullptr);
        if (rc == ERROR_SUCCESS || rc == ERROR_INSUFFICIENT_BUFFER)
            return count > 0;
        throw Ostrel::Diagnostics::HResultError(static_cast<int32_t>(HRESULT_FROM_WIN32(static_cast<DWORD>(rc))),
                                                "FindPackagesByPackageFamily");
    }

  private:
    void Enumerate() const
    {
        try {
            ComScope com;
            Ref<IWICImagingFactory> factory;
            Check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory.p)),
                  "CoCreateInstance(WICImagingFactory)");
            Ref<IEnumUnknown> components;
            Check(factory->CreateComponentEnumerator(0x3F /* all component types */, WICComponentEnumerateDefault,
                                                     &components),
                  "IWICImagingFactory::CreateComponentEnumerator");
            std::vector<Guid> seen;
            while (true) {
                // Declared inside the loop, so each component is released before the next one is
                // fetched into a new, empty Ref.
                Ref<IUnknown> item;
                ULONG fetched = 0;
                if (components->Next(1, &item, &fetched) != S_OK || fetched == 0)
                    break;
                Ref<IWICComponentInfo> info;
                if (FAILED(item->QueryInterface(IID_PPV_ARGS(&info.p))))
                    continue;
                GUID clsid{};
                if (FAILED(info->GetCLSID(&clsid)))
                    continue;
                Guid id = FromGuid(clsid);
                // Keeps the first component for each class identifier, so a repeated one does not
                // add its facts twice.
                if (std::find(seen.begin(), seen.end(), id) != seen.end())
                    continue;
                // Recorded before the facts are read, so a component that fails below is not tried
                // again if it recurs.
                seen.push_back(id);
                try {
                    Ref<IWICBitmapEncoderInfo> encoder;
                    // The two interface queries sort the components; one that offers neither
                    // interface adds nothing. ReadEncoder finishes before push_back starts, so a
                    // failure leaves no half-filled entry in the table.
                    if (SUCCEEDED(item->QueryInterface(IID_PPV_ARGS(&encoder.p))))
                        table_.Encoders.push_back(ReadEncoder(encoder.p));
                    Ref<IWICMetadataWriterInfo> writer;
                    if (SUCCEEDED(item->QueryInterface(__uuidof(IWICMetadataWriterInfo),
                                                       reinterpret_cast<void**>(&writer.p))))
                        table_.MetadataWriters.push_back(ReadWriter(writer.p));
                } catch (const std::exception&) {
                    // A component whose facts cannot be read is left out.
                }
            }
        } catch (const std::exception& e) {
            Diagnostics::TraceWarning("Cannot enumerate the imaging components: " +
                                      Ostrel::Diagnostics::ExceptionText(e));
        }
    }

    // Mutable because the const Components fills the table on first use; call_once makes other
    // threads wait until it is complete.
    mutable std::once_flag once_;
    mutable WicComponentTable table_;
};

} // namespace

std::shared_ptr<const ImagingSystem> ImagingSystem::Current()
{
    // Creating the object is cheap, as the enumeration waits for the first Components call.
    // Formats share this one instance and therefore one table and one set of package answers.
    static const std::shared_ptr<const ImagingSystem> system = std::make_shared<WicImagingSystem>();
    return system;
}

} // namespace Ostrel::Peekora::Core
