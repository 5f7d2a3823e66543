/*
 * Fills a combo box with the system default and the app's languages, and stores what the user
 * picks. Load runs once from the constructor and selects the entry that matches the stored
 * override. A real change is stored at once through AppLanguage, then a dialog offers the restart,
 * and its answer leads to Apply in either case.
 */
#include "Ostrel.Peekora.WinUI/Controls/LanguageCard.h"

#include <cctype>

#include "Ostrel.Peekora.WinUI/AppLanguage.h"
#include "Ostrel.Peekora.WinUI/Resources/StringTable.h"
#include "Ostrel.Peekora.WinUI/TextRules.h"
#include "Ostrel.Peekora.WinUI/Ui/Dialogs.h"

namespace Ostrel::Peekora::WinUI::Controls {

using Ostrel::Peekora::Core::Localization;

using TextRules::EqualsIgnoreAsciiCase;

LanguageCard::LanguageCard()
    : SettingsCard("LanguageCard", Localization::GetString("LanguageHeader"), Localization::GetString("LanguageDescription"))
{
    choice_ = AddNew<Ui::ComboBox>("LanguageChoice");
    // Attached before Load fills the box; the loading_ flag keeps that filling from counting as a
    // user's choice.
    choice_->SelectionChanged += [this](Ui::Element&) { OnLanguageChanged(); };
    Load();
}

std::string LanguageCard::DisplayName(const Ostrel::Peekora::Core::CultureInfo& culture)
{
    // A culture with no native name in the table is shown by its culture name.
    std::string name(Resources::NativeName(culture.Name));
    if (name.empty())
        return culture.Name;
    // The table's native names that start in lower case all start with an ASCII letter.
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

void LanguageCard::Load()
{
    loading_ = true;
    try {
        // The empty tag stands for no override. This entry has to stay first, because index 0 is
        // also the fallback when the stored language matches no entry.
        std::vector<Ui::ComboItem> items{{Localization::GetString("LanguageSystemDefault"), ""}};
        for (const auto& name : AppLanguage::Languages())
            if (auto culture = Localization::ToCulture(name))
                items.push_back({DisplayName(*culture), culture->Name});
        choice_->SetItems(items);
        const std::string current = AppLanguage::Override().value_or("");
        int selected = 0;
        for (size_t i = 0; i < items.size(); ++i)
            if (EqualsIgnoreAsciiCase(items[i].Tag, current)) {
                selected = static_cast<int>(i);
                break;
            }
        choice_->SetSelectedIndex(selected);
    } catch (...) {
        // Cleared on this path too: a flag left set would make OnLanguageChanged ignore later
        // choices.
        loading_ = false;
        throw;
    }
    loading_ = false;
}

void LanguageCard::OnLanguageChanged()
{
    const Ui::ComboItem* item = choice_->SelectedItem();
    if (loading_ || !item)
        return;
    const std::optional<std::string> chosen = item->Tag.empty() ? std::nullopt : std::optional<std::string>(item->Tag);
    // Both sides turn "none" into "", so picking the current entry again, or the system default
    // with nothing stored, opens no dialog.
    if (EqualsIgnoreAsciiCase(chosen.value_or(""), AppLanguage::Override().value_or("")))
        return;
    AppLanguage::SetOverride(chosen);
    Ui::DialogRequest request;
    request.Title = Localization::GetString("LanguageRestartTitle");
    request.Content = Localization::GetString("LanguageRestartMessage");
    request.PrimaryButton = Localization::GetString("LanguageRestartNow");
    request.CloseButton = Localization::GetString("LanguageRestartLater");
    request.DefaultButton = Ui::DialogButton::Primary;
    // The callback captures nothing, so it does not depend on the card still existing. Apply comes
    // first because Restart may end the process.
    Ui::Dialogs::Show(this, request, [](Ui::DialogResult result) {
        AppLanguage::Apply();
        if (result == Ui::DialogResult::Primary)
            AppLanguage::Restart();
    });
}

} // namespace Ostrel::Peekora::WinUI::Controls
