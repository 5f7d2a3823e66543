// jp2render: what the shell will show, without Windows. Decodes through
// WicJp2Utilities::TryLoadBitmap and writes the premultiplied BGRA bitmap as PAM (R, G, B, A).
#include <windows.h>

#include <wincodec.h>
#include <wrl/client.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Tarvo.Windows/Jp2DisplayTrace.h"
#include "Tarvo.Windows/Jp2RenderOptions.h"
#include "Tarvo.Windows/WicJp2Utilities.h"

namespace {

using Microsoft::WRL::ComPtr;
using namespace Tarvo;
using namespace Tarvo::Windows;

constexpr const char* Usage = "usage: jp2render INPUT OUTPUT.pam [--max-side N] [--road effect|d3d11|cpu] "
                              "[--no-stretch] [--no-icc] [--max-width W] [--max-height H]";

// A wrong command line. It is a runtime_error, so wmain prints it like any other failure and
// returns 1.
struct BadArguments : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Accepts a number only when the whole text was consumed: "12px" stops after 2 of 4 characters and
// is refused. Text that stoul throws on ends in the same error, through used being 0. The upper
// bound, 1073741824 itself included, keeps the result within int32_t for the callers that cast it.
uint32_t ParseNumber(const std::string& text, const char* what)
{
    size_t used = 0;
    unsigned long value = 0;
    try {
        value = std::stoul(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || value > 1u << 30)
        throw BadArguments(std::string("bad value for ") + what + ": " + text);
    return static_cast<uint32_t>(value);
}

// Copies the whole bitmap into one buffer with rows of width * 4 bytes and no padding, which is
// the layout PAM expects after its header. The colours stay multiplied by alpha.
void WritePam(const std::wstring& path, IWICBitmap* bitmap)
{
    UINT width = 0, height = 0;
    if (FAILED(bitmap->GetSize(&width, &height)))
        throw std::runtime_error("cannot read the bitmap size");
    std::vector<uint8_t> bgra(size_t{width} * height * 4);
    WICRect all{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    if (FAILED(bitmap->CopyPixels(&all, width * 4, static_cast<UINT>(bgra.size()), bgra.data())))
        throw std::runtime_error("cannot read the bitmap pixels");
    // Exchanges blue and red in each pixel, so B, G, R, A becomes R, G, B, A.
    for (size_t i = 0; i < bgra.size(); i += 4)
        std::swap(bgra[i], bgra[i + 2]);
    std::ofstream out(std::filesystem::path(path), std::ios::binary);
    out << "P7\nWIDTH " << width << "\nHEIGHT " << height << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    out.write(reinterpret_cast<const char*>(bgra.data()), static_cast<std::streamsize>(bgra.size()));
    if (!out)
        throw std::runtime_error("cannot write " + Ostrel::Diagnostics::Text::WideToUtf8(path));
}

int Run(int argc, wchar_t** argv)
{
    std::vector<std::string> args;
    // args starts at argv[1], so args[0] is the input, args[1] the output and options begin at
    // index 2. The UTF-8 copies serve option parsing; the two paths are later taken from argv in
    // their wide form.
    for (int i = 1; i < argc; ++i)
        args.push_back(Ostrel::Diagnostics::Text::WideToUtf8(argv[i]));
    if (args.size() < 2)
        throw BadArguments(Usage);
    Jp2DecodeOptions options;
    Jp2RenderOptions render;
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the argument after the option and moves i onto it, so the loop does not read the
        // value as an option. Call it once per option. Afterwards args[i] is the value, which the
        // --road error relies on.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw BadArguments("missing value for " + a);
            return args[++i];
        };
        if (a == "--max-side") {
            render.MaximumSide = ParseNumber(value(), "--max-side");
        } else if (a == "--road") {
            auto road = Jp2RenderOptions::ParseRoad(value());
            // Auto is refused even if ParseRoad knows it: the option exists to force one of the
            // roads named in the usage text.
            if (!road || *road == Jp2DisplayRoad::Auto)
                throw BadArguments("bad value for --road: " + args[i]);
            render.Road = *road;
        } else if (a == "--no-stretch") {
            options.StretchHighDepth = false;
        } else if (a == "--no-icc") {
            options.ApplyColorProfile = false;
        } else if (a == "--max-width") {
            options.MaxWidth = static_cast<int32_t>(ParseNumber(value(), "--max-width"));
        } else if (a == "--max-height") {
            options.MaxHeight = static_cast<int32_t>(ParseNumber(value(), "--max-height"));
        } else {
            throw BadArguments("unknown option " + a + "\n" + Usage);
        }
    }
    // The render options and both trace writers are process-wide settings, so they are put in
    // place before the load that is to use them.
    Jp2RenderOptions::SetCurrent(render);
    auto toStderr = [](Ostrel::Peekora::Core::TraceLevel, const std::string& text) {
        std::cerr << text << std::endl;
    };
    Jp2DisplayTrace::SetWriter(toStderr);
    Ostrel::Peekora::Core::Diagnostics::SetSink(toStderr);

    ComPtr<IWICBitmap> bitmap;
    // A failure comes back as a value, and an empty one means that bitmap is set. An inner
    // exception can only be read by rethrowing it, so its text is appended from the handler; one
    // not derived from std::exception adds nothing.
    auto failure = WicJp2Utilities::TryLoadBitmap(std::filesystem::path(argv[1]), options, bitmap.GetAddressOf());
    if (failure) {
        std::string message = failure->what();
        try {
            if (failure->InnerException())
                std::rethrow_exception(failure->InnerException());
        } catch (const std::exception& inner) {
            message += " " + std::string(inner.what());
        } catch (...) {
        }
        std::cerr << message << std::endl;
        return 1;
    }
    WritePam(argv[2], bitmap.Get());
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // COM must be up before Run uses WIC. Run's ComPtr is released when it returns or throws, so
    // no interface outlives CoUninitialize.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int rc = 1;
    try {
        rc = Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        rc = 1;
    }
    CoUninitialize();
    return rc;
}
