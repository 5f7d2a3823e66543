// Under Wine: the export page in a test window's frame with the system's encoders, driven through
// the element tree, exporting a fixture into a temporary folder as PNG and PDF.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Ostrel.Peekora.Core/IOUtilities.h"
#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.WinUI/Ui/Application.h"
#include "Ostrel.Peekora.WinUI/Ui/Navigation.h"
#include "Ostrel.Peekora.WinUI/Ui/Window.h"
#include "Quarnel/Pages/AppState.h"
#include "Quarnel/Pages/ExportImagePage.h"
#include "Quarnel/Pages/ViewerStrings.h"

namespace QuarnelTests {
namespace {

namespace Ui = Ostrel::Peekora::WinUI::Ui;
using namespace Quarnel;

// Handles the window's messages and the dispatcher's work until done() or the timeout.
bool PumpUntil(const std::function<bool()>& done, int milliseconds = 30000)
{
    // The tick count is 64 bits wide, so the deadline does not wrap as a 32-bit one would. The
    // default gives an export 30 seconds.
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
    while (!done()) {
        if (GetTickCount64() > until)
            return false;
        MSG msg;
        // The whole queue is emptied before done() is asked again, since one message can post
        // further ones.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Sleeps until a message arrives, but for at most 10 ms, so that a change made by a pool
        // thread without any message is still noticed by done().
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

// Width and height from a PNG's header.
std::pair<uint32_t, uint32_t> PngSize(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // Zeroed first: a missing file reads as 0 x 0 and fails the comparison instead of comparing
    // stray bytes.
    unsigned char header[24] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    // PNG numbers are big-endian. The width starts at byte 16, after the 8-byte signature and the
    // length and type of the first chunk, and the height at byte 20; 00 00 01 00 reads as 256.
    auto be = [&](int at) { return uint32_t{header[at]} << 24 | header[at + 1] << 16 | header[at + 2] << 8 | header[at + 3]; };
    return {be(16), be(20)};
}

TEST(ExportImagePageWindow, ExportsThroughTheElementTree)
{
    // Set before the page exists, because the texts compared below are the English ones.
    Ostrel::Peekora::Core::Localization::SetResolver(ViewerStrings::English);
    auto ui = Ui::Application::CreateDispatcherForCurrentThread();
    auto settings = std::make_shared<MemoryAppSettings>();
    AppState state(settings);
    const auto fixture = std::filesystem::path(TARVO_SHARED_DIR) / "fixtures" / "photo_53_0levels.j2k"; // 640 x 480
    state.SetDocumentParsingName(Ostrel::Peekora::Core::PathToUtf8(fixture));
    const auto out = std::filesystem::temp_directory_path() / "quarnel_export_page";
    // Files left by an earlier run would spoil the count of four at the end.
    std::filesystem::remove_all(out);

    Ui::WindowOptions options;
    options.Title = "export page test";
    options.Visible = false;
    auto window = std::make_unique<Ui::Window>(options);
    ExportPageServices services = SystemExportServices();
    services.Dispatcher = ui;
    services.Pool = IWorkPool::Shared();
    services.Settings = settings;
    // The window has to exist by now, since its handle becomes the owner.
    services.Owner = window->Handle();
    auto page = std::make_shared<ExportImagePage>(state, std::move(services));
    auto frame = std::make_shared<Ui::Frame>("ContentFrame");
    // Both routes hand out the same page object, so the folder and the two remaining lines set in
    // PNG mode still apply in PDF mode.
    frame->RegisterPage("export", [page] { return page; }, true);
    frame->RegisterPage("exportpdf", [page] { return page; }, true);
    window->SetContent(frame);
    ASSERT_TRUE(frame->Navigate("export", false));
    window->UpdateLayout();

    // Throws on an unknown name, so a renamed element ends the test with that name instead of a
    // null dereference.
    auto named = [&](const char* name) -> Ui::Element& {
        Ui::Element* e = Ui::FindNamed(frame.get(), name);
        if (!e)
            throw std::runtime_error(std::string("no element ") + name);
        return *e;
    };
    // The rows filled when the page loaded have controls on screen.
    for (const char* name : {"ExportLineSize0", "ExportLinePath1", "RemoveExportLine3"}) {
        const HWND row = reinterpret_cast<HWND>(window->HandleOf(named(name)));
        EXPECT_TRUE(IsWindow(row) && (GetWindowLongW(row, GWL_STYLE) & WS_VISIBLE)) << name;
    }
    EXPECT_EQ(named("FormatComboBox").ValueText(), "PNG");
    ASSERT_TRUE(named("FolderTextBox").SetValueText(Ostrel::Peekora::Core::PathToUtf8(out)));
    // The higher index goes first, so the second name fits whether or not the rows are renumbered.
    // The 256 and 512 pixel lines remain.
    ASSERT_TRUE(named("RemoveExportLine3").Invoke());
    ASSERT_TRUE(named("RemoveExportLine2").Invoke());
    EXPECT_EQ(named("SampleText").ValueText(), "Sample for 256 pixels: photo_53_0levels_256.png");
    EXPECT_FALSE(page->HasError()) << page->ErrorText();
    EXPECT_TRUE(IsWindow(reinterpret_cast<HWND>(window->HandleOf(named("ExportButton")))));

    // The end of the export is the signal; its toast shows from then on for a while.
    ASSERT_TRUE(named("ExportButton").Invoke());
    // The export must already count as running here; otherwise the wait below would return at once
    // and the files would be checked too early.
    ASSERT_TRUE(page->IsExporting());
    ASSERT_TRUE(PumpUntil([&] { return !page->IsExporting(); }));
    const auto& toasts = page->Toasts().Service().ActiveToasts();
    EXPECT_TRUE(std::any_of(toasts.begin(), toasts.end(), [](const auto& toast) {
        return toast.Control->Message().Text() == "2 file(s) exported.";
    }));
    // The longer side gets the line's size: 640 x 480 at 256 gives 480 * 256 / 640 = 192 for the
    // height.
    EXPECT_EQ(PngSize(out / "photo_53_0levels_256.png"), (std::pair<uint32_t, uint32_t>{256, 192}));
    EXPECT_EQ(PngSize(out / "photo_53_0levels_512.png"), (std::pair<uint32_t, uint32_t>{512, 384}));

    // The same page in PDF mode: the format row goes, the files are PDFs.
    ASSERT_TRUE(frame->Navigate("exportpdf", true));
    EXPECT_FALSE(named("FormatRow").IsVisible());
    auto task = page->ExportAsync();
    ASSERT_TRUE(PumpUntil([&] { return task->IsCompleted(); }));
    EXPECT_FALSE(task->Failure());
    {
        std::ifstream pdf(out / "photo_53_0levels_512.pdf", std::ios::binary);
        // A missing or short file leaves zero bytes in the string, which then differs from the PDF
        // signature. The enclosing block closes the stream before the folder is deleted, as
        // Windows keeps open files from being removed.
        std::string magic(5, '\0');
        pdf.read(magic.data(), 5);
        EXPECT_EQ(magic, "%PDF-");
    }
    // Two PNG files and two PDF files.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 4) << "no temporary file is left";

    page.reset();
    // The window is destroyed while its dispatcher still works; the shutdown comes after it.
    window.reset();
    ui->Shutdown();
    std::filesystem::remove_all(out);
}

} // namespace
} // namespace QuarnelTests
