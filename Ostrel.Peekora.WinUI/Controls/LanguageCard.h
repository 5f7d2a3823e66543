#pragma once
// The settings card that picks the UI language and offers a restart.
#include <memory>
#include <optional>
#include <string>

#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.WinUI/Ui/Controls.h"

namespace Ostrel::Peekora::WinUI::Controls {

class LanguageCard : public Ui::SettingsCard {
  public:
    LanguageCard();
    // The entry's label: the native name with its first letter upper-cased, or the name.
    static std::string DisplayName(const Ostrel::Peekora::Core::CultureInfo& culture);
    Ui::ComboBox& Choice() const noexcept { return *choice_; }

  private:
    void Load();
    void OnLanguageChanged();
    std::shared_ptr<Ui::ComboBox> choice_;
    bool loading_ = false;
};

} // namespace Ostrel::Peekora::WinUI::Controls
