/*
 * Runs the gallery in a real window and checks that the element tree and the native controls
 * agree. The fixture builds the window on the test's own thread, so no message loop is running: a
 * test acts through an element or by sending a window message, calls Pump to let posted work and
 * layout happen, then compares elements, native handles and the counters in State. Other pages are
 * reached by invoking their navigation item first.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cmath>
#include <filesystem>

#include "Gallery/Gallery.h"
#include "Ostrel.Peekora.WinUI/Controls/PrintPreviewPanel.h"
#include "Ostrel.Peekora.WinUI/Ui/Application.h"
#include "Ostrel.Peekora.WinUI/Ui/Win32Window.h"
#include "Ostrel.Peekora.WinUI/Ui/Window.h"
#include "Ostrel.Peekora.WinUI/Utilities/VisualTreeUtilities.h"
#include "Ostrel.Peekora.WinUI/Utilities/WindowUtilities.h"

using namespace Ostrel::Peekora::WinUI;
using Utilities::VisualTreeUtilities;

namespace {

// Handles messages for at least the given time, and makes one pass even for 0. Dialog keys are
// offered first, because a message taken as one must not be dispatched again. The wait ends on new
// input or after 5 ms, so timers and the deadline are still looked at without spinning.
void Pump(int milliseconds = 50)
{
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
    MSG msg;
    do {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!Ui::IsDialogMessageForTopLevel(msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    } while (GetTickCount64() < until);
}

// Text beyond 255 characters is cut, and a failed call leaves the empty string.
std::wstring TextOf(uintptr_t handle)
{
    wchar_t buffer[256] = L"";
    GetWindowTextW(reinterpret_cast<HWND>(handle), buffer, 256);
    return buffer;
}

struct GalleryFixture : ::testing::Test {
    // Made before the window and shut down after it, so that the window has a dispatcher for its
    // whole life.
    std::shared_ptr<Ui::Dispatcher> ui = Ui::Application::CreateDispatcherForCurrentThread();
    std::shared_ptr<Ui::Win32DialogService> dialogs = std::make_shared<Ui::Win32DialogService>();
    std::shared_ptr<Gallery::State> state = std::make_shared<Gallery::State>();
    std::unique_ptr<Ui::Window> window;
    void SetUp() override
    {
        Ui::Dialogs::SetService(dialogs);
        Ui::WindowOptions options;
        options.Title = "gallery test";
        window = std::make_unique<Ui::Window>(options);
        dialogs->SetDefaultOwner(window.get());
        window->SetContent(Gallery::Build(state));
        Pump();
    }
    void TearDown() override
    {
        // The notice installed by the controls page is process-wide and holds this test's state;
        // left in place, it would carry over to the next test.
        Ui::Application::SetFailureNotice({});
        Ui::Dialogs::SetService(nullptr);
        window.reset();
        ui->Shutdown();
    }
    // Throws rather than returning null, so a missing element fails the test with its name. The
    // reference holds only while the page is shown: navigation can destroy the element.
    Ui::Element& Named(const char* name)
    {
        Ui::Element* e = VisualTreeUtilities::FindNamed(window.get(), name);
        if (!e)
            throw std::runtime_error(std::string("no element ") + name);
        return *e;
    }
    HWND Hwnd(const char* name) { return reinterpret_cast<HWND>(window->HandleOf(Named(name))); }
};

TEST_F(GalleryFixture, UserInputAndTheElementTreeTakeTheSamePath)
{
    // A click on the real button reaches the element's handlers.
    SendMessageW(Hwnd("GalleryButton"), BM_CLICK, 0, 0);
    Pump();
    EXPECT_EQ(state->Clicks, 1);
    // Invoke runs the handler before it returns, so the count is right without pumping.
    ASSERT_TRUE(Named("GalleryButton").Invoke());
    EXPECT_EQ(state->Clicks, 2);

    // Values set through the tree show in the controls, and typing raises the change event.
    ASSERT_TRUE(Named("GalleryTextBox").SetValueText("hello"));
    EXPECT_EQ(TextOf(window->HandleOf(Named("GalleryTextBox"))), L"hello");
    SetWindowTextW(Hwnd("GalleryTextBox"), L"typed");
    Pump();
    EXPECT_EQ(Named("GalleryTextBox").ValueText(), std::optional<std::string>("typed"));
    // One change came from the tree and one from the native control; neither was reported twice.
    EXPECT_EQ(state->TextChanges, 2);

    ASSERT_TRUE(Named("GalleryToggleSwitch").Invoke());
    EXPECT_EQ(SendMessageW(Hwnd("GalleryToggleSwitch"), BM_GETCHECK, 0, 0), BST_CHECKED);
    // The click starts from the checked state that Invoke left, so it switches back to "False".
    SendMessageW(Hwnd("GalleryToggleSwitch"), BM_CLICK, 0, 0);
    Pump();
    EXPECT_EQ(Named("GalleryToggleSwitch").ValueText(), std::optional<std::string>("False"));

    HWND combo = Hwnd("GalleryComboBox");
    SendMessageW(combo, CB_SETCURSEL, 2, 0);
    // CB_SETCURSEL does not notify the parent, so the message that a user's choice would cause is
    // sent by hand.
    SendMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    EXPECT_EQ(Named("GalleryComboBox").ValueText(), std::optional<std::string>("Three"));
    // The text is matched to "One" without regard to case, and it counts as the second selection.
    ASSERT_TRUE(Named("GalleryComboBox").SetValueText("one"));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(state->Selections, 2);

    ASSERT_TRUE(Named("GalleryNumberBox").SetValueText("7"));
    EXPECT_EQ(TextOf(window->HandleOf(Named("GalleryNumberBox"))), L"7");
    EXPECT_EQ(state->NumberChanges, 1);

    // Rows outside the list's viewport are hidden until revealed.
    Ui::Element& last = Named("GalleryRow11");
    EXPECT_FALSE(IsWindowVisible(Hwnd("GalleryRow11")));
    // Scrolling down to the last row pushes the first one out of view, which is checked as well.
    last.BringIntoView();
    Pump();
    EXPECT_TRUE(IsWindowVisible(Hwnd("GalleryRow11")));
    EXPECT_FALSE(IsWindowVisible(Hwnd("GalleryRow0")));

    // The expander's content is present but hidden until expanded.
    EXPECT_FALSE(IsWindowVisible(Hwnd("GalleryExpanderText")));
    ASSERT_TRUE(Named("GalleryExpander").Invoke());
    Pump();
    EXPECT_TRUE(IsWindowVisible(Hwnd("GalleryExpanderText")));
}

TEST_F(GalleryFixture, AFailingHandlerIsLoggedAndToldByAToastAndTheLoopGoesOn)
{
    SendMessageW(Hwnd("GalleryFailingButton"), BM_CLICK, 0, 0);
    Pump();
    ASSERT_NE(state->Toasts, nullptr);
    ASSERT_EQ(state->Toasts->Service().ActiveToasts().size(), 1u);
    const auto& toast = *state->Toasts->Service().ActiveToasts().front().Control;
    EXPECT_NE(toast.Message().Text().find("The gallery's failing button failed."), std::string::npos);
    EXPECT_EQ(toast.Severity(), Controls::ToastSeverity::Warning);
    // The earlier exception must not have broken event delivery. SendMessage on the window's own
    // thread returns after the handler has run, so no pumping is needed.
    SendMessageW(Hwnd("GalleryButton"), BM_CLICK, 0, 0);
    EXPECT_EQ(state->Clicks, 1);
}

TEST_F(GalleryFixture, ToastsAreWindowsStackedAtTheBottomRight)
{
    ASSERT_NE(state->Toasts, nullptr);
    // One more than fits: five toasts stay active. Their 3000 ms are far from over after the pump,
    // so the missing one was not removed by its time.
    for (int i = 0; i < 6; ++i)
        state->Toasts->ShowInfoAsync("toast " + std::to_string(i), "Information", 3000);
    Pump(300);
    ASSERT_EQ(state->Toasts->Service().ActiveToasts().size(), 5u);
    RECT client;
    GetClientRect(reinterpret_cast<HWND>(window->Handle()), &client);
    const auto& newest = *state->Toasts->Service().ActiveToasts().back().Control;
    HWND toast = reinterpret_cast<HWND>(window->HandleOf(newest));
    ASSERT_NE(toast, nullptr);
    RECT r;
    GetWindowRect(toast, &r);
    // A RECT is laid out as two points, so both corners are converted from screen to client
    // coordinates in one call.
    MapWindowPoints(nullptr, reinterpret_cast<HWND>(window->Handle()), reinterpret_cast<POINT*>(&r), 2);
    // Layout is in units of 1/96 inch. At 144 dpi the scale is 1.5 and the gap of 24 becomes 36
    // pixels; 2 pixels are allowed for rounding.
    const double scale = window->Dpi() / 96.0;
    EXPECT_NEAR(client.right - r.right, 24 * scale, 2);
    EXPECT_NEAR(client.bottom - r.bottom, 24 * scale, 2);
}

TEST_F(GalleryFixture, NavigationCardsAndAModalDialogAnsweredThroughTheTree)
{
    // A navigation item is named "Nav" followed by its tag.
    ASSERT_TRUE(Named("Navcards").Invoke());
    Pump();
    EXPECT_EQ(VisualTreeUtilities::FindNamed(window.get(), "GalleryButton"), nullptr);
    ASSERT_TRUE(Named("SisterProductsHideSwitch").Invoke());
    EXPECT_EQ(state->Settings["HideSisterProducts"], "True");

    // Invoke returns while the dialog is still open, which lets the test go on and answer it.
    ASSERT_TRUE(Named("ResetSettingsButton").Invoke());
    Pump();
    ASSERT_TRUE(dialogs->IsOpen());
    // Modality shows in the owner being disabled; it has to be enabled again once the dialog is
    // answered.
    EXPECT_FALSE(IsWindowEnabled(reinterpret_cast<HWND>(window->Handle())));
    {
        // The text keeps off the dialog's edges; the dialog lies over the middle of its owner.
        const Ui::Rect& text = Named("DialogContent").Bounds();
        EXPECT_GE(text.X, 16);
        EXPECT_GE(text.Y, 16);
        RECT o, d;
        GetWindowRect(reinterpret_cast<HWND>(window->Handle()), &o);
        GetWindowRect(reinterpret_cast<HWND>(dialogs->OpenDialog()->Handle()), &d);
        EXPECT_NEAR((o.left + o.right) / 2, (d.left + d.right) / 2, 2);
        EXPECT_NEAR((o.top + o.bottom) / 2, (d.top + d.bottom) / 2, 2);
    }
    // The dialog's buttons are found through the window, as a popup.
    ASSERT_TRUE(Named("DialogSecondaryButton").Invoke());
    Pump();
    EXPECT_FALSE(dialogs->IsOpen());
    EXPECT_TRUE(IsWindowEnabled(reinterpret_cast<HWND>(window->Handle())));
    EXPECT_EQ(state->Resets, 1);

    // Escape answers None: nothing is reset.
    ASSERT_TRUE(Named("ResetSettingsButton").Invoke());
    Pump();
    ASSERT_TRUE(dialogs->IsOpen());
    // Windows dialogs turn the Escape key into this command.
    SendMessageW(reinterpret_cast<HWND>(dialogs->OpenDialog()->Handle()), WM_COMMAND, IDCANCEL, 0);
    Pump();
    EXPECT_FALSE(dialogs->IsOpen());
    EXPECT_EQ(state->Resets, 1);
}

TEST_F(GalleryFixture, ExportViewsAndPrintPreviewWorkThroughTheirWindows)
{
    ASSERT_TRUE(Named("Navexport").Invoke());
    Pump();
    // Two lines are added so that the one with index 1 can be checked.
    ASSERT_TRUE(Named("ExportLinesAddButton").Invoke());
    ASSERT_TRUE(Named("ExportLinesAddButton").Invoke());
    Pump();
    EXPECT_NE(Hwnd("ExportLineSize1"), nullptr);
    dynamic_cast<Ui::TextBox&>(Named("OutputFolderBox")).SetText("C:\\out");
    dynamic_cast<Ui::TextBox&>(Named("OutputTemplateBox")).SetText("{Name}_{Size}");
    Pump();
    // Folder and template come from the panel, the name from the host's document path and the
    // extension from its format; 32 is the size the second line was given.
    EXPECT_EQ(TextOf(window->HandleOf(Named("ExportLinePath1"))), L"C:\\out\\harbour_32.png");
    EXPECT_FALSE(IsWindowVisible(Hwnd("OutputTokenMenu")));

    dynamic_cast<Ui::TextBox&>(Named("FrameSelectionText")).SetText("1-250");
    Pump();
    // 250 frames at the page's rate of 25 a second make 10 seconds.
    EXPECT_EQ(TextOf(window->HandleOf(Named("FrameSelectionSummary"))), L"Frames: 250 (0:10.0)");

    ASSERT_TRUE(Named("ProgressStopButton").Invoke());
    Pump();
    // A stop request can be made once, and it also rules out cancelling.
    EXPECT_FALSE(IsWindowEnabled(Hwnd("ProgressStopButton")));
    EXPECT_FALSE(IsWindowEnabled(Hwnd("ProgressCancelButton")));

    auto& preview = dynamic_cast<Controls::PrintPreviewPanel&>(Named("PrintPreviewPanel"));
    // The panel lies far down the scrolled column and is brought into view before its page is
    // checked; the longer pumps leave time for rendering.
    Named("PrintPreviewPanel").BringIntoView();
    Pump(200);
    EXPECT_EQ(TextOf(window->HandleOf(Named("PrintPreviewPageText"))), L"Page 1 of 2");
    ASSERT_TRUE(Named("PrintPreviewNextButton").Invoke());
    Pump(200);
    // The page index counts from 0 while the text counts from 1.
    EXPECT_EQ(preview.CurrentPage(), 1);
    EXPECT_EQ(TextOf(window->HandleOf(Named("PrintPreviewPageText"))), L"Page 2 of 2");
    ASSERT_TRUE(preview.Image().Source());
    EXPECT_EQ(preview.Image().Source()->Pixels[0], 255); // the page's white margin
}

TEST_F(GalleryFixture, CaptureWritesTheClientAreaWithItsControls)
{
    const auto path = std::filesystem::temp_directory_path() / "ostrel-gallery-capture.png";
    // A file left by an earlier run would make the size check pass without a new capture.
    std::filesystem::remove(path);
    Utilities::WindowUtilities::Capture(window->Handle(), path, false);
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
    const auto pixels = Utilities::WindowUtilities::CapturePixels(window->Handle(), false);
    RECT client;
    GetClientRect(reinterpret_cast<HWND>(window->Handle()), &client);
    EXPECT_EQ(pixels.Width, client.right);
    // The window background is the light palette's.
    const uint32_t corner = pixels.Bgra[static_cast<size_t>(pixels.Height - 1) * pixels.Width + 150];
    EXPECT_EQ(corner & 0xFFFFFF, 0xF3F3F3u);
    // A capture without a target path is refused by an exception.
    EXPECT_THROW(Utilities::WindowUtilities::Capture(window->Handle(), std::nullopt, false), std::exception);
    std::filesystem::remove(path);
}

} // namespace

#include "Ostrel.Peekora.WinUI/Ui/ImageHost.h"
#include "Ostrel.Peekora.WinUI/Ui/ImageHostView.h"

namespace {

// A 4 x 4 surface whose left half is red and right half blue, shown 8 times larger at (10, 20).
TEST_F(GalleryFixture, ImageHostDrawsItsSurfacesUnderTheTransformOnEveryChange)
{
    ASSERT_TRUE(Named("Navimage").Invoke());
    Pump();
    auto& host = static_cast<Ui::ImageHost&>(Named("GalleryImageHost"));
    Ui::ImageHostView* view = window->ViewOf(host);
    ASSERT_NE(view, nullptr);
    // The callback draws in the surface's own 4 x 4 coordinates, so the colours meet at x = 2;
    // scale and offset are applied later, when the host is drawn.
    auto surface = view->AddSurface(4, 4, 0, 0, [](ID2D1DeviceContext* context) {
        Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> red, blue;
        context->CreateSolidColorBrush(D2D1::ColorF(1, 0, 0), &red);
        context->CreateSolidColorBrush(D2D1::ColorF(0, 0, 1), &blue);
        context->FillRectangle(D2D1::RectF(0, 0, 2, 4), red.Get());
        context->FillRectangle(D2D1::RectF(2, 0, 4, 4), blue.Get());
    });
    // Without a graphics device there is no surface, and the rest of the test has nothing to read
    // back.
    ASSERT_TRUE(surface.has_value()) << "no graphics device";
    const int before = view->PresentCount();
    Ui::ImageTransform transform;
    transform.Scale = 8;
    transform.OffsetX = 10;
    transform.OffsetY = 20;
    host.SetTransform(transform);
    EXPECT_EQ(view->PresentCount(), before + 1); // presented at once, no render of the owner
    const double s = window->Dpi() / 96.0;
    auto frame = view->ReadBack();
    ASSERT_TRUE(frame.has_value());
    // Takes positions in layout units and scales them to pixels, so the same numbers hold at other
    // dpi settings.
    auto at = [&](const Utilities::CapturedPixels& p, double x, double y) {
        return p.Bgra[static_cast<size_t>(std::lround(y * s)) * p.Width + static_cast<size_t>(std::lround(x * s))] & 0xFFFFFF;
    };
    // (14, 24) lies 4 units inside the picture, and 4 / 8 = 0.5 falls in the red half; 28 / 8 =
    // 3.5 falls in the blue one. The picture spans 10 to 42 across and 20 to 52 down, so (5, 5) is
    // background.
    EXPECT_EQ(at(*frame, 10 + 4, 20 + 4), 0xFF0000u);      // red half
    EXPECT_EQ(at(*frame, 10 + 28, 20 + 28), 0x0000FFu);    // blue half
    EXPECT_EQ(at(*frame, 5, 5), 0xF3F3F3u);                // background outside the picture
    // A scroll moves the picture without a new surface.
    transform.OffsetX = 50;
    host.SetTransform(transform);
    frame = view->ReadBack();
    // The picture now starts at x = 50, so the spot that was red shows the background and red has
    // moved 40 units to the right.
    EXPECT_EQ(at(*frame, 10 + 4, 20 + 4), 0xF3F3F3u);
    EXPECT_EQ(at(*frame, 50 + 4, 20 + 4), 0xFF0000u);
    // The window capture carries the swap chain's picture too.
    const auto capture = Utilities::WindowUtilities::CapturePixels(window->Handle(), false);
    const Ui::Rect& b = host.Bounds();
    // The same red spot, (54, 24) within the host, shifted by the host's own position in the
    // window.
    EXPECT_EQ(capture.Bgra[static_cast<size_t>(std::lround((b.Y + 24) * s)) * capture.Width +
                           static_cast<size_t>(std::lround((b.X + 54) * s))] & 0xFFFFFF,
              0xFF0000u);
}

} // namespace
