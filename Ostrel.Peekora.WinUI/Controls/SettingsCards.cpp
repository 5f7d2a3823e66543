/*
 * Builds the cards of a settings page: resetting the settings, installing the shell integration,
 * and promoting sister products. The first two run an action and report through dialogs, and their
 * callbacks hold the card by shared_ptr so that it outlives the wait. The sister products panel
 * and its hide switch share one process-wide set of hooks, through which the host stores the
 * hidden state and may replace the way addresses are opened. Those hooks are read under a lock but
 * called outside it.
 */
#include "Ostrel.Peekora.WinUI/Controls/SettingsCards.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.Core/ProductInfo.h"
#include "Ostrel.Peekora.WinUI/SharedResources.h"
#include "Ostrel.Peekora.WinUI/TextRules.h"
#include "Ostrel.Peekora.WinUI/Ui/Dialogs.h"
#include "Ostrel.Peekora.WinUI/Ui/Navigation.h"
#include "Ostrel.Peekora.WinUI/WinUIPlatform.h"

namespace Ostrel::Peekora::WinUI::Controls {

using Ostrel::Peekora::Core::Diagnostics;
using Ostrel::Peekora::Core::Localization;
using Ostrel::Peekora::Core::ProductInfo;

ResetSettingsCard::ResetSettingsCard()
    : SettingsCard("ResetSettingsCard", Localization::GetString("ResetSettingsHeader"),
                   Localization::GetString("ResetSettingsDescription"))
{
    button_ = AddNew<Ui::Button>("ResetSettingsButton", Localization::GetString("ResetSettingsButton"));
    button_->Click += [this](Ui::Element&) { OnResetClick(); };
}

void ResetSettingsCard::OnResetClick()
{
    Ui::DialogRequest request;
    request.Title = Localization::GetString("Confirm");
    request.Content = Localization::GetString("ResetSettingsConfirm");
    // Yes is the secondary button, so the callback tests for Secondary; every other result, such
    // as closing the dialog, leaves the settings alone.
    request.SecondaryButton = Localization::GetString("Yes");
    request.CloseButton = Localization::GetString("Cancel");
    // The callback owns the card until the dialog answers. shared_from_this throws unless the card
    // is already held by a shared_ptr.
    auto self = std::static_pointer_cast<ResetSettingsCard>(shared_from_this());
    Ui::Dialogs::Show(this, request, [self](Ui::DialogResult result) {
        if (result != Ui::DialogResult::Secondary)
            return;
        // Raised before the reload, so the handlers can reset the values before the page is built
        // again.
        self->ResetConfirmed.Raise(*self);
        ReloadPage(*self);
    });
}

// Navigates the frame to the kind of page it already shows, which builds the page afresh. An
// element outside a page, or a page outside a frame, is left as it is.
void ResetSettingsCard::ReloadPage(Ui::Element& element)
{
    auto* page = dynamic_cast<Ui::Page*>(element.AncestorOfKind(Ui::ElementKind::Page));
    if (!page)
        return;
    Ui::Frame* frame = page->GetFrame();
    if (!frame)
        return;
    // Keeps the old page alive while the frame replaces it.
    auto keep = page->shared_from_this();
    if (!frame->Navigate(page->PageKind()))
        return;
    // The reload put the old page on the back stack. With Home behind Settings the stack is now
    // Home, Settings; dropping the last entry makes Back lead to Home again.
    if (frame->CanGoBack())
        frame->RemoveLastBackEntry();
}

// The installer must not be null, as it is used without a check. The install button has no caption
// until Loaded calls Refresh.
ShellIntegrationCard::ShellIntegrationCard(std::shared_ptr<IShellInstaller> installer)
    : SettingsCard("ShellIntegrationCard", Localization::GetString("ShellIntegrationTitle")),
      installer_(std::move(installer))
{
    const auto* product = ProductInfo::TryGetCurrent();
    // Without a current product the description is formatted with an empty name.
    SetDescription(Localization::GetString("ShellIntegrationDescription", product ? product->DisplayName() : std::string()));
    status_ = AddNew<Ui::TextBlock>("ShellStatus");
    ring_ = AddNew<Ui::ProgressRing>("ShellProgress");
    install_ = AddNew<Ui::Button>("ShellInstallButton");
    uninstall_ = AddNew<Ui::Button>("ShellUninstallButton", Localization::GetString("ShellUninstall"));
    install_->Click += [this](Ui::Element&) {
        Run([this](std::function<void(bool)> then) {
            // The arguments are asked for at each click, not once at construction; with no
            // provider set, none are passed.
            installer_->InstallAsync(InstallArgumentsProvider ? InstallArgumentsProvider() : std::nullopt, std::move(then));
        }, "ShellInstalledMessage");
    };
    uninstall_->Click += [this](Ui::Element&) {
        Run([this](std::function<void(bool)> then) { installer_->UninstallAsync(std::move(then)); }, "ShellUninstalledMessage");
    };
    Loaded += [this] { Refresh(); };
}

// The install button serves three states: install when nothing is there, update when a newer one
// is offered, and reinstall otherwise. An update is looked for only once something is installed.
void ShellIntegrationCard::Refresh()
{
    const bool installed = installer_->IsInstalled();
    if (!installed) {
        status_->SetText(Localization::GetString("ShellStatusNotInstalled"));
        install_->SetContent(Localization::GetString("ShellInstall"));
    } else if (installer_->IsUpdateAvailable()) {
        status_->SetText(Localization::GetString("ShellStatusUpdateAvailable"));
        install_->SetContent(Localization::GetString("ShellUpdate"));
    } else {
        status_->SetText(Localization::GetString("ShellStatusInstalled"));
        install_->SetContent(Localization::GetString("ShellReinstall"));
    }
    uninstall_->SetIsEnabled(installed);
}

void ShellIntegrationCard::SetBusy(bool busy)
{
    ring_->SetIsActive(busy);
    install_->SetIsEnabled(!busy);
    // After an uninstall the button must stay disabled, so the end of the busy state asks the
    // installer again.
    uninstall_->SetIsEnabled(!busy && installer_->IsInstalled());
    // Only the start of the busy state writes the text; afterwards Refresh supplies it.
    if (busy)
        status_->SetText(Localization::GetString("ShellBusy"));
}

// Starts the action with a completion callback that shows the outcome. The action itself is called
// before Run returns, so the reference to it need not last longer; the callback may come later and
// therefore copies successKey.
void ShellIntegrationCard::Run(const std::function<void(std::function<void(bool)>)>& action, const std::string& successKey)
{
    SetBusy(true);
    auto self = std::static_pointer_cast<ShellIntegrationCard>(shared_from_this());
    try {
        action([self, successKey](bool succeeded) {
            try {
                // Comes before the dialog, so the card behind the message already shows the new
                // state, after a failure as well.
                self->Refresh();
                Ui::DialogRequest request;
                request.Title = Localization::GetString("ShellIntegrationTitle");
                request.Content = Localization::GetString(succeeded ? successKey : std::string("ShellFailedMessage"));
                request.CloseButton = Localization::GetString("CloseButton");
                // The ring and the disabled install button last until the message is closed, which
                // keeps a second install from starting under it.
                Ui::Dialogs::Show(self.get(), request, [self](Ui::DialogResult) { self->SetBusy(false); });
            } catch (...) {
                // With no dialog shown, nothing else would end the busy state.
                self->SetBusy(false);
                throw;
            }
        });
    } catch (...) {
        // Covers an action that throws before it could call back.
        SetBusy(false);
        throw;
    }
}

namespace {
// State shared by all panels and cards of the process; lock guards the three functions.
struct SisterHooks {
    std::mutex lock;
    std::function<bool()> getter;
    std::function<void(bool)> setter;
    std::function<void(const std::string&)> opener;
};
SisterHooks& Hooks()
{
    // Built on first use, so a host may set hooks during static initialization too.
    static SisterHooks hooks;
    return hooks;
}

std::vector<Ostrel::Peekora::Core::SisterProduct> SisterProductsOfProduct()
{
    const auto* product = ProductInfo::TryGetCurrent();
    // Returned by value, so callers can loop over the list without holding on to the product; no
    // product gives an empty list.
    return product ? product->SisterProducts() : std::vector<Ostrel::Peekora::Core::SisterProduct>{};
}

constexpr const char* StoreHost = "https://apps.microsoft.com";
} // namespace

SisterProductsPanel::SisterProductsPanel() : Panel("SisterProductsPanel", Ui::Orientation::Vertical, 4)
{
    items_ = AddNew<Ui::Panel>("SisterProductsItems", Ui::Orientation::Vertical, 4);
    Loaded += [this] { OnLoaded(); };
}

void SisterProductsPanel::SetIsHiddenGetter(std::function<bool()> getter)
{
    std::lock_guard<std::mutex> guard(Hooks().lock);
    Hooks().getter = std::move(getter);
}

void SisterProductsPanel::SetIsHiddenSetter(std::function<void(bool)> setter)
{
    std::lock_guard<std::mutex> guard(Hooks().lock);
    Hooks().setter = std::move(setter);
}

bool SisterProductsPanel::HasIsHiddenSetter()
{
    std::lock_guard<std::mutex> guard(Hooks().lock);
    return static_cast<bool>(Hooks().setter);
}

void SisterProductsPanel::StoreIsHidden(bool hidden)
{
    std::function<void(bool)> setter;
    {
        // The lock covers only the copy. A setter that calls back into these functions would
        // otherwise block on the mutex its own thread holds.
        std::lock_guard<std::mutex> guard(Hooks().lock);
        setter = Hooks().setter;
    }
    if (setter)
        setter(hidden);
}

bool SisterProductsPanel::IsHidden()
{
    std::function<bool()> getter;
    {
        std::lock_guard<std::mutex> guard(Hooks().lock);
        getter = Hooks().getter;
    }
    // Without a getter the products count as shown.
    return getter ? getter() : false;
}

void SisterProductsPanel::SetAddressOpener(std::function<void(const std::string&)> opener)
{
    std::lock_guard<std::mutex> guard(Hooks().lock);
    Hooks().opener = std::move(opener);
}

// For the id 9ABC and an application named demo, the part after the host is
// /detail/9ABC?cid=more-from-demo. Without a current product the campaign ends after the hyphen.
std::string SisterProductsPanel::StoreAddress(const std::string& storeProductId)
{
    std::string campaign = "more-from-";
    if (const auto* product = ProductInfo::TryGetCurrent())
        campaign += TextRules::LowerAscii(product->ApplicationName());
    return std::string(StoreHost) + "/detail/" + storeProductId + "?cid=" + campaign;
}

// Prefers the host's opener and falls back to the shell. An exception from either, if derived from
// std::exception, is logged here and does not reach the click handler.
void SisterProductsPanel::OpenStorePage(const std::string& address)
{
    try {
        std::function<void(const std::string&)> opener;
        {
            std::lock_guard<std::mutex> guard(Hooks().lock);
            opener = Hooks().opener;
        }
        if (opener)
            opener(address);
        else
            Platform::ShellOpen(std::filesystem::u8path(address));
    } catch (const std::exception& e) {
        Diagnostics::TraceError("Cannot open the Store page " + address + ": " + Ostrel::Diagnostics::ExceptionText(e),
                                "OpenStorePage", "SisterProductsPanel");
    }
}

void SisterProductsPanel::OnLoaded()
{
    // Loaded can come more than once, and without this each time would add the same cards again.
    items_->ClearChildren();
    if (IsHidden()) {
        SetIsVisible(false);
        return;
    }
    size_t added = 0;
    for (const auto& product : SisterProductsOfProduct()) {
        const std::string address = StoreAddress(product.StoreProductId);
        auto card = std::make_shared<Ui::SettingsCard>("SisterProduct" + product.Key,
                                                       Localization::GetString("SisterProduct" + product.Key + "Name"),
                                                       Localization::GetString("SisterProduct" + product.Key + "Pitch"));
        auto button = card->AddNew<Ui::Button>("SisterProductStore" + product.Key,
                                               Localization::GetString("SisterProductsStoreButton"));
        // The address is captured by value because the product list ends with the loop, long
        // before a click.
        button->Click += [address](Ui::Element&) { OpenStorePage(address); };
        items_->Add(card);
        SetLogo(*card, product.Key);
        ++added;
    }
    // With no products the whole panel disappears instead of leaving an empty gap; a visit with
    // products shows it again after an earlier one hid it.
    SetIsVisible(added > 0);
}

void SisterProductsPanel::SetLogo(Ui::SettingsCard&, const std::string& key)
{
    // The library embeds no logos yet: every product shows its card without one.
    Diagnostics::Write(Ostrel::Peekora::Core::TraceLevel::Warning, "No logo for the sister product " + key + ".",
                       "SetLogoAsync", "SisterProductsPanel");
}

SisterProductsCard::SisterProductsCard()
    : SettingsCard("SisterProductsCard", Localization::GetString("SisterProductsHeader"))
{
    switch_ = AddNew<Ui::ToggleSwitch>("SisterProductsHideSwitch", Localization::GetString("SisterProductsHide"));
    // On means hidden. While guard_ is set the change comes from OnLoaded and not from the user,
    // so it is not stored.
    switch_->Toggled += [this](Ui::Element&) {
        if (!guard_)
            SisterProductsPanel::StoreIsHidden(switch_->IsOn());
    };
    Loaded += [this] { OnLoaded(); };
}

void SisterProductsCard::OnLoaded()
{
    // The switch is offered only if its choice can be stored and there are products to hide.
    SetIsVisible(SisterProductsPanel::HasIsHiddenSetter() && !SisterProductsOfProduct().empty());
    // Setting the switch to the stored value may raise Toggled, which would write that value
    // straight back.
    guard_ = true;
    try {
        switch_->SetIsOn(SisterProductsPanel::IsHidden());
    } catch (...) {
        // A getter that throws must not leave the guard set, or later clicks by the user would be
        // ignored.
        guard_ = false;
        throw;
    }
    guard_ = false;
}

// The three texts are looked up once, here in the constructor, by keys that carry the property
// suffix, such as .Text or .Content.
SharedCard::SharedCard() : SettingsCard("SharedCard", "Shared resources")
{
    AddNew<Ui::TextBlock>("SharedGreeting", "code, app first: " + SharedResources::Find(std::string("SharedGreeting.Text")));
    AddNew<Ui::TextBlock>("OverridableLabel", "code, app first: " + SharedResources::Find(std::string("OverridableLabel.Text")));
    AddNew<Ui::TextBlock>("SharedClose", "code, app first: " + SharedResources::Find(std::string("SharedClose.Content")));
}

} // namespace Ostrel::Peekora::WinUI::Controls
