/*
 * Exercises the UI thread's dispatcher and the clipboard helpers against the real Win32 message
 * loop. The dispatcher test queues items from a second thread and a timer from its own, then pumps
 * messages by hand, because no application loop is there to run them. The clipboard test writes
 * text and reads it back, so it replaces whatever the system clipboard held.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>
#include <vector>

#include "Ostrel.Peekora.WinUI/Ui/Application.h"

using namespace Ostrel::Peekora::WinUI::Ui;

namespace {

// Pumps this thread's messages until done or about two seconds of real time have passed.
void PumpUntil(const std::function<bool()>& done)
{
    const ULONGLONG until = GetTickCount64() + 2000;
    MSG msg;
    while (!done() && GetTickCount64() < until) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Sleeps until a message arrives or 10 ms pass, so done() is asked again even when the
        // queue stays quiet.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

TEST(Win32Dispatcher, ItemsFromAWorkerAndTimersRunOnTheUiThreadThroughTheMessageLoop)
{
    auto ui = Application::CreateDispatcherForCurrentThread();
    const DWORD uiThread = GetCurrentThreadId();
    std::vector<int> order;
    std::vector<DWORD> threads;
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            ui->TryEnqueue([&, i] {
                order.push_back(i);
                threads.push_back(GetCurrentThreadId());
            });
    });
    // Enqueuing is over before the first message is pumped. The items then run on this thread,
    // which is why the two vectors need no lock.
    worker.join();
    bool fired = false;
    ui->RunAfter(20, [&] { fired = true; });
    PumpUntil([&] { return order.size() == 50 && fired; });
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(order[i], i);
        EXPECT_EQ(threads[i], uiThread);
    }
    EXPECT_TRUE(fired);
    ui->Shutdown();
    EXPECT_FALSE(ui->TryEnqueue([] {}));
}

} // namespace

#include "Ostrel.Peekora.WinUI/Ui/ShellServices.h"

namespace {

TEST(ShellServices, ClipboardRoundTripsUnicodeText)
{
    const std::string text = "K\xC3\xB6ln \xE6\x97\xA5\xE6\x9C\xAC | line\r\nnext";
    ASSERT_TRUE(Ostrel::Peekora::WinUI::Ui::ShellServices::SetClipboardText(text));
    EXPECT_EQ(Ostrel::Peekora::WinUI::Ui::ShellServices::GetClipboardText(), std::optional<std::string>(text));
}

} // namespace
