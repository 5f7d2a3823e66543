#pragma once
// Stand-ins for panes whose pages are built elsewhere: a header that names the pane, and the
// navigation parameter the frame handed over.
#include <any>
#include <optional>
#include <string>

#include "Ostrel.Peekora.WinUI/Controls/PageHeader.h"
#include "Ostrel.Peekora.WinUI/Ui/Navigation.h"

namespace Quarnel {

class PlaceholderPage : public Ostrel::Peekora::WinUI::Ui::Page {
  public:
    PlaceholderPage(std::string name, std::string title) : Page(std::move(name))
    {
        AddNew<Ostrel::Peekora::WinUI::Controls::PageHeader>()->SetTitle(title);
    }
    void OnNavigatedTo(const std::any& parameter) override { parameter_ = parameter; }
    const std::any& Parameter() const noexcept { return parameter_; }

  private:
    std::any parameter_;
};

} // namespace Quarnel
