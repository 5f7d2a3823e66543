/*
 * Offers the export line's format properties, apart from MaximumValue, as tokens and appends one
 * to the target text box.
 */
#include "Ostrel.Peekora.WinUI/Controls/TokenMenuButton.h"

#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.WinUI/Pages/ExportLineItem.h"

namespace Ostrel::Peekora::WinUI::Controls {

TokenMenuButton::TokenMenuButton(std::string name) : Button(std::move(name))
{
    for (const auto& property : Pages::ExportLineItem::FormatProperties())
        if (property.Name != "MaximumValue")
            flyout_.Items.push_back(property.Name);
    SetContent(Core::Localization::GetString("TokenMenuInsert"));
    SetIsVisible(false);
}

// Inserting Size after "photo-" gives "photo-{Size}"; without a target nothing happens.
void TokenMenuButton::Insert(const std::string& token)
{
    if (target_)
        target_->SetText(target_->Text() + "{" + token + "}");
}

} // namespace Ostrel::Peekora::WinUI::Controls
