/*
 * Exports JPEG 2000 documents to PDF or to a WIC image format. RunExport prepares COM on its
 * thread and gives ExportJobs::Run a function that opens a document and returns a writer for it.
 * Each call of that writer goes to ExportOne, which decodes at a reduced resolution, blends onto
 * white where needed, scales to the output size and then takes either the PDF branch or the WIC
 * encoder branch. Failures travel as exceptions from Check up to ExportJobs::Run.
 */
#include <windows.h>

#include <wincodec.h>
#include <wrl/client.h>

#include <fmt/format.h>

#include "Ostrel.Diagnostics/TextUtilities.h"
#include "Ostrel.Peekora.Core/IOUtilities.h"
#include "Ostrel.Peekora.Core/Utilities/PdfImageWriter.h"
#include "Quarnel/Pages/ExportJobs.h"
#include "Tarvo.Windows/Jp2Picture.h"
#include "Tarvo/Jp2ImageDecoder.h"

namespace Quarnel {

using Microsoft::WRL::ComPtr;
using Ostrel::Peekora::Core::PathFromUtf8;

namespace {

// Success codes other than S_OK, such as S_FALSE, pass as well. HRESULT is signed, so the cast
// gives the usual eight digits: E_FAIL prints as 0x80004005.
void Check(HRESULT hr, const char* operation)
{
    if (FAILED(hr))
        throw std::runtime_error(std::string(operation) + " failed with 0x" +
                                 fmt::format("{:08X}", static_cast<uint32_t>(hr)));
}

// Needs COM to be ready on the calling thread, which RunExport sees to before it starts the jobs.
ComPtr<IWICImagingFactory> Factory()
{
    ComPtr<IWICImagingFactory> factory;
    Check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory)),
          "Creating the WIC factory");
    return factory;
}

ComPtr<IWICBitmapSource> Convert(IWICImagingFactory* factory, IWICBitmapSource* source, REFWICPixelFormatGUID format)
{
    ComPtr<IWICFormatConverter> converter;
    Check(factory->CreateFormatConverter(&converter), "Creating a format converter");
    Check(converter->Initialize(source, format, WICBitmapDitherTypeNone, nullptr, 0, WICBitmapPaletteTypeCustom),
          "Converting the pixels");
    return converter;
}

// Compares in lower case, so "A.JPG" gives the JPEG container. An unlisted extension throws, and
// ExportOne calls this before it creates the output file.
GUID ContainerFor(const std::filesystem::path& path)
{
    std::wstring ext = path.extension().wstring();
    for (auto& c : ext)
        c = towlower(c);
    if (ext == L".png")
        return GUID_ContainerFormatPng;
    if (ext == L".jpg" || ext == L".jpeg")
        return GUID_ContainerFormatJpeg;
    if (ext == L".bmp")
        return GUID_ContainerFormatBmp;
    if (ext == L".tif" || ext == L".tiff")
        return GUID_ContainerFormatTiff;
    if (ext == L".gif")
        return GUID_ContainerFormatGif;
    throw std::runtime_error("No encoder for " + path.extension().string());
}

// JPEG, BMP and GIF count as formats without alpha here, so their pixels are blended onto white
// first.
bool HasAlpha(const GUID& container)
{
    return container == GUID_ContainerFormatPng || container == GUID_ContainerFormatTiff;
}

void ExportOne(Tarvo::Jp2ImageDecoder& decoder, const ExportJob& job, const std::filesystem::path& writePath,
               const ExportRequest& request)
{
    const bool keepTransparency = request.KeepTransparency;
    const auto& metadata = decoder.Metadata();
    // The lower bound is applied before the cast, because a negative size would turn into a huge
    // unsigned one.
    uint32_t w = static_cast<uint32_t>(std::max(metadata.Width, 1)),
             h = static_cast<uint32_t>(std::max(metadata.Height, 1));
    int levels = std::max(decoder.ResolutionLevels(), 1);
    uint32_t target = std::min(job.Size, MaxExportSize);
    ExportSize out = ExportJobs::OutputSize(w, h, target);
    int r = ExportJobs::PickReduce(std::max(w, h), levels, target);
    // The region is given in pixels of the reduced image, rounded up: a width of 1001 with r = 2
    // becomes 251, not 250.
    Tarvo::Jp2Region region{0, 0, static_cast<int32_t>(ExportJobs::CeilDivPow2(w, r)),
                            static_cast<int32_t>(ExportJobs::CeilDivPow2(h, r))};
    Tarvo::Jp2Samples samples = decoder.DecodeRegion(r, region);
    ComPtr<IWICBitmap> bitmap = Tarvo::Windows::Jp2Picture::ToBitmap(samples, true, false);
    // The PDF test looks at the job's final path, while the container comes from the path being
    // written. For a PDF the container stays an empty GUID and is not used.
    bool pdf = Ostrel::Diagnostics::Text::EqualsIgnoreAsciiCase(PathFromUtf8(job.Path).extension().string(), ".pdf");
    GUID container = pdf ? GUID{} : ContainerFor(writePath);
    // With KeepTransparency set, a PDF or PNG keeps its alpha but a JPEG is still flattened.
    bool flatten = !keepTransparency || (!pdf && !HasAlpha(container));
    UINT bw = 0, bh = 0;
    Check(bitmap->GetSize(&bw, &bh), "Reading the bitmap size");
    if (flatten) {
        WICRect all{0, 0, static_cast<INT>(bw), static_cast<INT>(bh)};
        // The lock ends with this block. WIC refuses other readers while a write lock is held, so
        // the scaler below could not read the bitmap otherwise.
        ComPtr<IWICBitmapLock> lock;
        Check(bitmap->Lock(&all, WICBitmapLockRead | WICBitmapLockWrite, &lock), "Locking the bitmap");
        UINT size = 0, stride = 0;
        BYTE* data = nullptr;
        Check(lock->GetStride(&stride), "Reading the stride");
        Check(lock->GetDataPointer(&size, &data), "Reading the pixels");
        // Goes row by row because the stride may be larger than bw * 4; padding bytes stay
        // untouched.
        for (UINT y = 0; y < bh; ++y)
            ExportJobs::FlattenOnWhite(std::span<uint8_t>(data + static_cast<size_t>(y) * stride, bw * 4));
    }
    auto factory = Factory();
    ComPtr<IWICBitmapSource> source = bitmap;
    if (out.Width != bw || out.Height != bh) {
        ComPtr<IWICBitmapScaler> scaler;
        Check(factory->CreateBitmapScaler(&scaler), "Creating a scaler");
        Check(scaler->Initialize(bitmap.Get(), out.Width, out.Height, WICBitmapInterpolationModeFant), "Scaling");
        source = scaler;
    }
    if (pdf) {
        auto rgba = Convert(factory.Get(), source.Get(), GUID_WICPixelFormat32bppRGBA);
        // Widening to size_t before the multiplication keeps large sizes from wrapping at 32 bits.
        std::vector<uint8_t> pixels(static_cast<size_t>(out.Width) * out.Height * 4);
        Check(rgba->CopyPixels(nullptr, out.Width * 4, static_cast<UINT>(pixels.size()), pixels.data()),
              "Copying the pixels");
        Ostrel::Peekora::Core::Utilities::PdfImageWriter::WriteSingleImagePdf(writePath, pixels.data(), out.Width,
                                                                              out.Height, true, !flatten, &request.Pdf);
        return;
    }
    source = Convert(factory.Get(), source.Get(), GUID_WICPixelFormat32bppBGRA);
    ComPtr<IWICStream> stream;
    Check(factory->CreateStream(&stream), "Creating a stream");
    Check(stream->InitializeFromFilename(writePath.wstring().c_str(), GENERIC_WRITE), "Creating the file");
    ComPtr<IWICBitmapEncoder> encoder;
    Check(factory->CreateEncoder(container, nullptr, &encoder), "Creating the encoder");
    Check(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache), "Starting the encoder");
    ComPtr<IWICBitmapFrameEncode> frame;
    Check(encoder->CreateNewFrame(&frame, nullptr), "Creating a frame");
    Check(frame->Initialize(nullptr), "Starting the frame");
    Check(frame->SetSize(out.Width, out.Height), "Setting the size");
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    // SetPixelFormat writes back the nearest format the encoder supports. JPEG, for example,
    // answers with a format without alpha, and the source is then converted again to match it.
    Check(frame->SetPixelFormat(&format), "Setting the pixel format");
    if (format != GUID_WICPixelFormat32bppBGRA)
        source = Convert(factory.Get(), source.Get(), format);
    Check(frame->WriteSource(source.Get(), nullptr), "Writing the frame");
    // The frame must be committed before the encoder, or the file is not completed.
    Check(frame->Commit(), "Committing the frame");
    Check(encoder->Commit(), "Committing the file");
}

} // namespace

ExportOutcome RunExport(const ExportRequest& request)
{
    // A failure is tolerated: RPC_E_CHANGED_MODE means the thread already has COM in another mode.
    // CoUninitialize may only balance a successful call, which includes S_FALSE, so the result is
    // kept.
    HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ExportOutcome outcome = ExportJobs::Run(request, [&request](const std::string& documentPath) -> ExportFileWriter {
        // The decoder goes with the last copy of the writer, also when a job fails.
        std::shared_ptr<Tarvo::Jp2ImageDecoder> owned(Tarvo::Jp2ImageDecoder::Open(PathFromUtf8(documentPath)).release(),
                                                      [](Tarvo::Jp2ImageDecoder* decoder) {
                                                          // An exception leaving the deleter would escape a
                                                          // noexcept destructor and end the process.
                                                          // Swallowing it also lets the delete below run.
                                                          try {
                                                              decoder->Dispose();
                                                          } catch (...) {
                                                          }
                                                          delete decoder;
                                                      });
        // The writer shares the decoder but only refers to the request, so it must not be used
        // after RunExport returns.
        return [owned, &request](const ExportJob& job, const std::filesystem::path& writePath) {
            ExportOne(*owned, job, writePath, request);
        };
    });
    if (SUCCEEDED(com))
        CoUninitialize();
    return outcome;
}

} // namespace Quarnel
