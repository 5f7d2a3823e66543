// The handler tests of the batch interpreter on the real shell handlers, as the app hosts them
// in-process: a script with thumbnail, properties, wic and preview on a fixture.
#include <windows.h>

#include <objbase.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Ostrel.Peekora.WinUI/Ui/Element.h"
#include "Ostrel.Peekora.WinUI/Utilities/BatchScript.h"
#include "Support/TestFiles.h"
#include "Tarvo.Shell/Jp2PreviewHandler.h"
#include "Tarvo.Shell/Jp2PropertyHandler.h"
#include "Tarvo.Shell/Jp2ThumbnailHandler.h"
#include "Tarvo.Shell/Jp2WicDecoder.h"

namespace {

using Microsoft::WRL::ComPtr;
using Ostrel::Peekora::WinUI::Utilities::BatchScript;
using Ostrel::Peekora::WinUI::Utilities::IBatchWindow;
using TestSupport::ReadAll;
using namespace Tarvo::Shell;

// The host window: the handler tests make windows of their own, so nothing here is drawn.
class HostWindow : public IBatchWindow {
  public:
    // A null root is enough because the scripts in these tests name no element.
    Ostrel::Peekora::WinUI::Ui::Element* Content() override { return nullptr; }
    std::vector<Ostrel::Peekora::WinUI::Ui::Element*> OpenPopups() override { return {}; }
    void MoveAndResize(int, int, int, int) override {}
    void Capture(const std::filesystem::path&) override {}
    void Close() override {}
    void Delay(int) override {}
};

// Rows are packed without padding: the stride is Width * 4 bytes, blue first.
struct Image {
    UINT Width = 0, Height = 0;
    std::vector<uint8_t> Pixels; // 32bppBGRA
};

// Decodes the first frame of a written file. COM must already be initialized on this thread, which
// SetUp does. Checks are EXPECT and not ASSERT because the fatal form only compiles in functions
// that return void.
Image Load(const std::filesystem::path& file)
{
    Image image;
    ComPtr<IWICImagingFactory> wic;
    EXPECT_EQ(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wic)), S_OK);
    ComPtr<IWICBitmapDecoder> decoder;
    // A missing or undecodable file gives a 0 by 0 image, which then fails the caller's width or
    // Blank check.
    if (FAILED(wic->CreateDecoderFromFilename(file.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                              &decoder)))
        return image;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICBitmapSource> bgra;
    EXPECT_EQ(decoder->GetFrame(0, &frame), S_OK);
    // Converting to one format lets Blank compare bytes whatever pixel format the file was stored
    // in.
    EXPECT_EQ(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.Get(), &bgra), S_OK);
    bgra->GetSize(&image.Width, &image.Height);
    // Widening the first factor makes the whole product size_t; a 400 by 300 capture needs 480000
    // bytes.
    image.Pixels.resize(size_t{image.Width} * image.Height * 4);
    EXPECT_EQ(bgra->CopyPixels(nullptr, image.Width * 4, static_cast<UINT>(image.Pixels.size()), image.Pixels.data()),
              S_OK);
    return image;
}

// Compares each byte with the same channel of the first pixel: byte 6, the red of the second
// pixel, is held against byte 2. An image without pixels counts as blank, so a capture that failed
// to load cannot pass.
bool Blank(const Image& image)
{
    for (size_t i = 4; i < image.Pixels.size(); ++i)
        if (image.Pixels[i] != image.Pixels[i % 4])
            return false;
    return true;
}

// The path through IInitializeWithFile picks one IUnknown base, since a class with several COM
// interfaces has more than one. The cast has to happen here: void* forgets the type, so the
// receiver can only read the pointer as exactly IUnknown*.
template <class T> void* AsUnknown(T* handler)
{
    return static_cast<IUnknown*>(static_cast<IInitializeWithFile*>(handler));
}

class BatchHandlers : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // SUCCEEDED also accepts S_FALSE, returned when the thread is already initialized; that
        // result needs its CoUninitialize too.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        // As the app installs them: a new handler with one reference, as its IUnknown.
        script.ThumbnailHandlerFactory = [] { return AsUnknown(new Jp2ThumbnailHandler()); };
        script.PropertyHandlerFactory = [] { return AsUnknown(new Jp2PropertyHandler()); };
        script.PreviewHandlerFactory = [] { return AsUnknown(new Jp2PreviewHandler()); };
        // The decoder takes its IUnknown through IWICBitmapDecoder, so AsUnknown does not fit it.
        script.WicDecoderFactory = [] {
            return static_cast<IUnknown*>(static_cast<IWICBitmapDecoder*>(new Jp2WicDecoder()));
        };
    }
    void TearDown() override { CoUninitialize(); }

    // Runs the script and answers its log.
    std::string Run(const std::string& text)
    {
        auto file = folder.Path() / "script.txt";
        TestSupport::WriteAll(file, text);
        script.RunAsync(file);
        // The log name is the full script name with .log added, and the text must be complete once
        // RunAsync returns.
        return ReadAll(folder.Path() / "script.txt.log");
    }
    std::filesystem::path Out(const char* name) const { return folder.Path() / name; }

    TestSupport::ScratchFolder folder{"batch-handlers-"};
    HostWindow window;
    // Declared after window because it holds its address; members are destroyed in reverse order,
    // so the window outlives the script.
    BatchScript script{&window};
    std::filesystem::path fixture =
        std::filesystem::path(TARVO_SHARED_DIR) / "fixtures" / "photo_97_ict_4bpp_srgb.jp2";
};

TEST_F(BatchHandlers, ThumbnailPropertiesWicAndPreviewWriteTheirFiles)
{
    auto in = fixture.string();
    // Arguments are separated by bars, and the last preview argument is a list of steps separated
    // by semicolons. Zoom comes before drag so that the picture can be larger than the pane when
    // it is moved.
    auto log = Run("thumbnail " + in + "|" + Out("thumb.png").string() + "|256\n" +
                   "properties " + in + "|" + Out("props.txt").string() + "\n" +
                   "wic " + in + "|" + Out("frame.png").string() + "|" + Out("wic.txt").string() + "\n" +
                   "preview " + in + "|" + Out("preview.png").string() + "|400|300|ready;zoom=2;capture=" +
                   Out("step.png").string() + ";drag=100,0;scroll=" + Out("scroll.txt").string() + "\n");
    // Handler failures do not throw out of Run; they only leave a line in the log, so these two
    // searches are what reveals a failure or an overrun.
    EXPECT_EQ(log.find("failed"), std::string::npos) << log;
    EXPECT_EQ(log.find("still running"), std::string::npos) << log;

    auto thumb = Load(Out("thumb.png"));
    EXPECT_GT(thumb.Width, 0u);
    // 256 is an upper bound for both sides, as a picture that is not square fills only one of
    // them.
    EXPECT_LE(thumb.Width, 256u);
    EXPECT_LE(thumb.Height, 256u);

    auto props = ReadAll(Out("props.txt"));
    EXPECT_NE(props.find("System.Image.HorizontalSize = "), std::string::npos) << props;
    EXPECT_NE(props.find("\r\n"), std::string::npos);

    auto wic = ReadAll(Out("wic.txt"));
    // A result of 0 from rfind with start 0 means that the text begins with the prefix. The fields
    // after it are searched with a leading line break to prove that each starts a line.
    EXPECT_EQ(wic.rfind("capability = ", 0), 0u) << wic;
    EXPECT_NE(wic.find("\r\ncontainer = "), std::string::npos) << wic;
    EXPECT_NE(wic.find("\r\nsize = "), std::string::npos) << wic;
    EXPECT_NE(wic.find("\r\nthumbnail = "), std::string::npos) << wic;
    EXPECT_GT(Load(Out("frame.png")).Width, 0u);

    auto capture = Load(Out("preview.png"));
    // Unlike the thumbnail, the capture has exactly the size the script asked for.
    EXPECT_EQ(capture.Width, 400u);
    EXPECT_EQ(capture.Height, 300u);
    EXPECT_FALSE(Blank(capture));
    EXPECT_FALSE(Blank(Load(Out("step.png"))));
    auto scroll = ReadAll(Out("scroll.txt"));
    // The report carries the zoom set by the earlier step; the scroll position itself is left
    // open.
    EXPECT_EQ(scroll.rfind("zoom 2 scroll ", 0), 0u) << scroll;
}

TEST_F(BatchHandlers, FailuresAreLoggedAndTheRunGoesOn)
{
    auto missing = Out("missing.jp2").string();
    // Each line fails in its own way until the last: an unknown extension, a size that is no
    // number, then a missing file opened as a shell item. The initialize line changes how later
    // handlers are set up, so its place before the properties lines matters.
    auto log = Run("thumbnail " + fixture.string() + "|" + Out("thumb.xyz").string() + "|64\n" +
                   "thumbnail " + fixture.string() + "|" + Out("never.png").string() + "|big\n" +
                   "initialize item\n" +
                   "properties " + missing + "|" + Out("props.txt").string() + "\n" +
                   "properties " + fixture.string() + "|" + Out("props2.txt").string() + "\n");
    // An extension no encoder claims, then a shell item for a file that is not there.
    EXPECT_NE(log.find("handler test failed: no image encoder for '.xyz'"), std::string::npos) << log;
    EXPECT_NE(log.find("handler test failed: Could not find file"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(Out("never.png")));
    // This file comes from the last script line, so finding a property in it proves that the run
    // outlived the failures.
    EXPECT_NE(ReadAll(Out("props2.txt")).find(" = "), std::string::npos);
}

} // namespace
