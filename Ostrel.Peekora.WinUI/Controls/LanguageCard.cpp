#include "Ostrel.Peekora.WinUI/Controls/LanguageCard.h"

#include <cctype>

#include "Ostrel.Peekora.WinUI/AppLanguage.h"
#include "Ostrel.Peekora.WinUI/Resources/StringTable.h"
#include "Ostrel.Peekora.WinUI/Ui/Dialogs.h"

namespace Ostrel::Peekora::WinUI::Controls {

using Ostrel::Peekora::Core::Localization;

namespace {
bool EqualsIgnoreCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}
} // namespace

LanguageCard::LanguageCard()
    : SettingsCard("LanguageCard", Localization::GetString("LanguageHeader"), Localization::GetString("LanguageDescription"))
{
    choice_ = AddNew<Ui::ComboBox>("LanguageChoice");
    choice_->SelectionChanged += [this](Ui::Element&) { OnLanguageChanged(); };
    Load();
}

std::string LanguageCard::DisplayName(const Ostrel::Peekora::Core::CultureInfo& culture)
{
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
        std::vector<Ui::ComboItem> items{{Localization::GetString("LanguageSystemDefault"), ""}};
        for (const auto& name : AppLanguage::Languages())
            if (auto culture = Localization::ToCulture(name))
                items.push_back({DisplayName(*culture), culture->Name});
        choice_->SetItems(items);
        const std::string current = AppLanguage::Override().value_or("");
        int selected = 0;
        for (size_t i = 0; i < items.size(); ++i)
            if (EqualsIgnoreCase(items[i].Tag, current)) {
                selected = static_cast<int>(i);
                break;
            }
        choice_->SetSelectedIndex(selected);
    } catch (...) {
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
    if (EqualsIgnoreCase(chosen.value_or(""), AppLanguage::Override().value_or("")))
        return;
    AppLanguage::SetOverride(chosen);
    Ui::DialogSpec spec;
    spec.Title = Localization::GetString("LanguageRestartTitle");
    spec.Content = Localization::GetString("LanguageRestartMessage");
    spec.PrimaryButton = Localization::GetString("LanguageRestartNow");
    spec.CloseButton = Localization::GetString("LanguageRestartLater");
    spec.DefaultButton = Ui::DialogButton::Primary;
    Ui::Dialogs::Show(this, spec, [](Ui::DialogResult result) {
        AppLanguage::Apply();
        if (result == Ui::DialogResult::Primary)
            AppLanguage::Restart();
    });
}

} // namespace Ostrel::Peekora::WinUI::Controls
