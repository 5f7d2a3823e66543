// The UI layer's gallery: a window with every control kind, the cards, toasts and the image host.
// "/capture:<file>" writes a capture of the window once it is laid out and ends.
#include <windows.h>

#include <string>

#include "Gallery/Gallery.h"
#include "Ostrel.Peekora.WinUI/Ui/Application.h"
#include "Ostrel.Peekora.WinUI/Ui/Win32Window.h"
#include "Ostrel.Peekora.WinUI/Ui/Window.h"
#include "Ostrel.Peekora.WinUI/Utilities/WindowUtilities.h"
#include "Ostrel.Peekora.WinUI/WinUIPlatform.h"

using namespace Ostrel::Peekora::WinUI;

// Run takes the set-up as a callback, and the callback captures these locals by reference. They
// have to be declared outside it, because the delayed capture uses them after the set-up has
// returned.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    std::optional<std::string> capture;
    for (const auto& argument : Platform::ProcessArguments())
        if (argument.rfind("/capture:", 0) == 0)
            capture = argument.substr(9);
    auto state = std::make_shared<Gallery::State>();
    std::unique_ptr<Ui::Window> window;
    auto dialogs = std::make_shared<Ui::Win32DialogService>();
    int failed = 0;
    const int code = Ui::Application::Run([&] {
        Ui::Dialogs::SetService(dialogs);
        Ui::WindowOptions options;
        options.Title = "Ostrel UI gallery";
        options.MinWidth = 700;
        options.MinHeight = 500;
        window = std::make_unique<Ui::Window>(options);
        dialogs->SetDefaultOwner(window.get());
        window->Closed += [] { Ui::Application::Quit(0); };
        window->SetContent(Gallery::Build(state));
        if (state->Toasts) {
            state->Toasts->ShowInfoAsync("The gallery is running.", "Information", 3000);
            state->Toasts->Service().ShowAsync("Saved", "Everything was written.", Controls::ToastSeverity::Success, 4000);
        }
        // The wait gives the window time for its first layout and is shorter than the toasts'
        // display times.
        if (capture)
            Ui::Application::UiDispatcher()->RunAfter(800, [&] {
                // A failed capture must not skip Close, or an unattended run would stay open. It
                // is remembered and turned into exit code 2.
                try {
                    window->UpdateLayout();
                    Utilities::WindowUtilities::Capture(window->Handle(), std::filesystem::u8path(*capture), false);
                } catch (...) {
                    failed = 1;
                }
                window->Close();
            });
    });
    // The service knows the window as its default owner, so it is withdrawn before the window
    // goes.
    Ui::Dialogs::SetService(nullptr);
    window.reset();
    return failed ? 2 : code;
}
