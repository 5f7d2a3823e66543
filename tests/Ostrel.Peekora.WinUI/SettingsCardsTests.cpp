/*
 * Drives the settings cards through button presses with fake services and checks what they show,
 * store and report. FakeDialogs answers each dialog inside the call that shows it, or holds it
 * open until Close, so a confirmation has run its course by the time Invoke returns. FakeInstaller
 * keeps the completion callback until Finish is called, which lets a test look at the card while
 * an operation is still running. The sister product hooks are static and hold lambdas, some of
 * which refer to test locals, so the tests that set them put empty hooks back before they end.
 */
#include <gtest/gtest.h>

#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.Core/Utilities/CapturedTraces.h"
#include "Ostrel.Peekora.WinUI/Controls/SettingsCards.h"
#include "Ostrel.Peekora.WinUI/Ui/Navigation.h"
#include "UiTestSupport.h"

using namespace Ostrel::Peekora::WinUI;
using namespace Ostrel::Peekora::WinUI::Controls;
using Ostrel::Peekora::Core::Localization;

namespace {

// Stands in for a window at the root of an element tree. Attaching it makes the tree live, and the
// notifications are dropped because the tests read the elements directly.
struct NullHost : Ui::IElementHost {
    void OnAttached(Ui::Element&) override {}
    void OnDetached(Ui::Element&) override {}
    void OnPropertyChanged(Ui::Element&, std::string_view) override {}
    void OnLayoutInvalidated(Ui::Element&) override {}
};

class SettingsPage : public Ui::Page {
  public:
    // Counts constructions through the caller's pointer, so a test can tell a reloaded page from
    // one that was kept. The counter must outlive the frame's page factories.
    explicit SettingsPage(int* built) : Page("SettingsPage")
    {
        ++*built;
        card = AddNew<ResetSettingsCard>();
    }
    std::shared_ptr<ResetSettingsCard> card;
};

// Goes home, then settings, and answers the reset dialog twice: once declining, once confirming.
// The confirmed reset must replace the settings page in place, so the back stack still holds just
// the home page.
TEST(ResetSettingsCard, ConfirmedResetReloadsThePageAndBackSkipsTheOldInstance)
{
    FakeDialogs dialogs;
    NullHost host;
    auto frame = std::make_shared<Ui::Frame>("Frame");
    frame->AttachHost(&host);
    int built = 0;
    frame->RegisterPage("home", [] { return std::make_shared<Ui::Page>("HomePage"); });
    frame->RegisterPage("settings", [&] { return std::make_shared<SettingsPage>(&built); });
    frame->Navigate("home");
    frame->Navigate("settings");
    int resets = 0;
    // The handler sits on the card of the first page instance. The page built by the reload has a
    // new card without this handler, so the page is fetched again from the frame instead of being
    // kept in a variable.
    static_cast<SettingsPage*>(frame->CurrentPage())->card->ResetConfirmed += [&](ResetSettingsCard&) { ++resets; };

    // A dismissed dialog must change nothing: no event is raised and the page count stays at 1.
    dialogs.Answers = {FakeDialogs::DialogResult::None};
    ASSERT_TRUE(static_cast<SettingsPage*>(frame->CurrentPage())->card->ResetButton().Invoke());
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(built, 1);
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    // Confirming is the secondary button and cancelling is the close button, which is why the
    // confirmed run below queues Secondary.
    EXPECT_EQ(dialogs.Shown[0].SecondaryButton, Localization::GetString("Yes"));
    EXPECT_EQ(dialogs.Shown[0].CloseButton, Localization::GetString("Cancel"));

    dialogs.Answers = {FakeDialogs::DialogResult::Secondary};
    ASSERT_TRUE(static_cast<SettingsPage*>(frame->CurrentPage())->card->ResetButton().Invoke());
    EXPECT_EQ(resets, 1);
    // Home is a plain page and is not counted, so 2 means the first settings page plus the one
    // made by the reload.
    EXPECT_EQ(built, 2);
    // One step back reaches home and empties the stack. If the reload had pushed a new entry, this
    // step would land on the old settings page instead.
    ASSERT_TRUE(frame->GoBack());
    EXPECT_EQ(frame->CurrentKind(), "home");
    EXPECT_FALSE(frame->CanGoBack());
}

// An installer whose operations end when the test says so. Both operations park their callback in
// the same field, so one can be outstanding at a time.
class FakeInstaller : public IShellInstaller {
  public:
    bool installed = false;
    bool update = false;
    bool succeed = true;
    std::vector<std::optional<std::string>> installs;
    std::function<void(bool)> pending;
    bool IsInstalled() override { return installed; }
    bool IsUpdateAvailable() override { return update; }
    void InstallAsync(const std::optional<std::string>& arguments, std::function<void(bool)> then) override
    {
        // Keeps the arguments of each install, so a test can check both how often it was started
        // and with what.
        installs.push_back(arguments);
        pending = std::move(then);
    }
    void UninstallAsync(std::function<void(bool)> then) override { pending = std::move(then); }
    // Ends the outstanding operation with the result in succeed. An operation must have been
    // started, since calling an empty std::function throws.
    void Finish()
    {
        // The state changes before the callback runs, so a card that queries the installer from
        // the callback sees the new value.
        installed = succeed;
        // Moving the callback to a local first lets it start another operation, which would store
        // a new callback in pending while this one is still executing.
        auto then = std::move(pending);
        then(succeed);
    }
};

TEST(ShellIntegrationCard, StatusRowsAndTheBusyStateUntilTheResultDialogCloses)
{
    auto installer = std::make_shared<FakeInstaller>();
    auto card = std::make_shared<ShellIntegrationCard>(installer);
    struct Row {
        bool installed, update;
        const char* status;
        const char* install;
        bool uninstallEnabled;
    };
    // An available update outranks the plain installed state: with both flags true the status
    // offers the update, and with installed alone it offers a reinstall. Uninstalling is enabled
    // in the two installed rows.
    for (const Row& row : {Row{false, false, "ShellStatusNotInstalled", "ShellInstall", false},
                           Row{true, true, "ShellStatusUpdateAvailable", "ShellUpdate", true},
                           Row{true, false, "ShellStatusInstalled", "ShellReinstall", true}}) {
        installer->installed = row.installed;
        installer->update = row.update;
        card->Refresh();
        EXPECT_EQ(card->Status().Text(), Localization::GetString(row.status));
        EXPECT_EQ(card->InstallButton().Content(), Localization::GetString(row.install));
        EXPECT_EQ(card->UninstallButton().IsEnabled(), row.uninstallEnabled);
    }

    FakeDialogs dialogs;
    // Holding the result dialog open separates the end of the installation from the end of the
    // busy state. With an immediate answer both would happen inside Finish.
    dialogs.Hold = true;
    installer->installed = false;
    card->InstallArgumentsProvider = [] { return std::optional<std::string>("/quiet"); };
    card->Refresh();
    ASSERT_TRUE(card->InstallButton().Invoke());
    EXPECT_TRUE(card->Ring().IsActive());
    EXPECT_FALSE(card->InstallButton().IsEnabled());
    EXPECT_EQ(card->Status().Text(), Localization::GetString("ShellBusy"));
    // Runs the card's callback synchronously, so the result dialog has been requested when this
    // returns.
    installer->Finish();
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].Content, Localization::GetString("ShellInstalledMessage"));
    EXPECT_TRUE(card->Ring().IsActive()); // busy until the dialog is closed
    dialogs.Close();
    EXPECT_FALSE(card->Ring().IsActive());
    EXPECT_TRUE(card->UninstallButton().IsEnabled());
    // Exactly one install was started, and it carried the text from InstallArgumentsProvider
    // unchanged.
    EXPECT_EQ(installer->installs, (std::vector<std::optional<std::string>>{"/quiet"}));

    installer->succeed = false;
    ASSERT_TRUE(card->UninstallButton().Invoke());
    installer->Finish();
    // Shown grows with each dialog, so the failure message is the last entry, behind the earlier
    // success message.
    EXPECT_EQ(dialogs.Shown.back().Content, Localization::GetString("ShellFailedMessage"));
    dialogs.Close();
}


TEST(SisterProducts, WithoutProductsThePanelAndCardCollapseAndTheSwitchStoresTheChoice)
{
    NullHost host;
    bool hidden = true;
    int stores = 0;
    // The hooks are set before the card is created and attached, so its switch can take the stored
    // value when it loads. They capture locals by reference and must be cleared before those go
    // out of scope.
    SisterProductsPanel::SetIsHiddenGetter([&] { return hidden; });
    SisterProductsPanel::SetIsHiddenSetter([&](bool value) {
        hidden = value;
        ++stores;
    });
    auto root = std::make_shared<Ui::Panel>("Root");
    auto card = root->AddNew<SisterProductsCard>();
    auto panel = root->AddNew<SisterProductsPanel>();
    root->AttachHost(&host);
    EXPECT_TRUE(card->Switch().IsOn()); // loaded with the stored choice, without storing again
    EXPECT_EQ(stores, 0);
    EXPECT_FALSE(card->IsVisible());   // no sister products
    EXPECT_FALSE(panel->IsVisible());
    // The switch is on while the panel is hidden, so one press turns it off and passes false to
    // the setter once.
    ASSERT_TRUE(card->Switch().Invoke());
    EXPECT_FALSE(hidden);
    EXPECT_EQ(stores, 1);
    SisterProductsPanel::SetIsHiddenGetter({});
    SisterProductsPanel::SetIsHiddenSetter({});
    // With no getter set, the panel counts as not hidden.
    EXPECT_FALSE(SisterProductsPanel::IsHidden());
}

TEST(SisterProducts, StoreAddressesCarryTheCampaignAndOpenFailuresAreLogged)
{
    EXPECT_EQ(SisterProductsPanel::StoreAddress("9ABC"), "https://apps.microsoft.com/detail/9ABC?cid=more-from-");
    CapturedTraces traces;
    // The opener throws to imitate a system that cannot show the page. OpenStorePage must swallow
    // the exception and write one error trace with the address, the exception type and its
    // message.
    SisterProductsPanel::SetAddressOpener([](const std::string&) { throw std::runtime_error("no browser"); });
    SisterProductsPanel::OpenStorePage("https://apps.microsoft.com/detail/9ABC");
    EXPECT_EQ(traces.Count(Ostrel::Peekora::Core::TraceLevel::Error,
                           "Cannot open the Store page https://apps.microsoft.com/detail/9ABC: std::runtime_error: no browser"),
              1u);
    SisterProductsPanel::SetAddressOpener({});
}

TEST(SharedCard, ShowsTheThreeSharedTexts)
{
    SharedCard card;
    ASSERT_EQ(card.Children().size(), 3u);
    // A result of 0 from rfind with start position 0 means the text begins with the prefix. The
    // cast relies on each child being a TextBlock.
    for (const auto& child : card.Children())
        EXPECT_EQ(static_cast<Ui::TextBlock&>(*child).Text().rfind("code, app first: ", 0), 0u);
}

} // namespace
