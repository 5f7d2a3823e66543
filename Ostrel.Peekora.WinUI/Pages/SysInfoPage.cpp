/*
 * Collects the system facts once, when the page is built, and hands them to a property list.
 * GetItems is static and can be used without a page; it reads the facts in the order Facts gives
 * them. The window comes from a provider shared by all callers, so set it before building the
 * page.
 */
#include "Ostrel.Peekora.WinUI/Pages/SysInfoPage.h"

#include <mutex>

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.WinUI/Utilities/AppSysInfo.h"

namespace Ostrel::Peekora::WinUI::Pages {

using Utilities::AppSysInfo;

namespace {
std::mutex providerLock;
std::function<uintptr_t()> windowProvider;
} // namespace

SysInfoPage::SysInfoPage() : Page("SysInfoPage")
{
    list_ = AddNew<Controls::PropertyListView>();
    list_->SetViewportHeight(480);
    const auto items = GetItems();
    list_->SetItems(&items);
}

void SysInfoPage::SetWindowProvider(std::function<uintptr_t()> provider)
{
    std::lock_guard<std::mutex> guard(providerLock);
    windowProvider = std::move(provider);
}

std::vector<Controls::SysInfoItem> SysInfoPage::GetItems()
{
    AppSysInfo info;
    {
        std::lock_guard<std::mutex> guard(providerLock);
        // The provider runs while the lock is held, so it must not call SetWindowProvider.
        info.Window = windowProvider ? windowProvider() : 0;
    }
    info.Separator = " | ";
    std::vector<Controls::SysInfoItem> items;
    for (const auto& fact : AppSysInfo::Facts()) {
        std::optional<std::string> value;
        // One fact that throws is traced and left out, and the remaining facts are still read.
        try {
            value = fact.Read(info);
        } catch (const std::exception& e) {
            Ostrel::Peekora::Core::Diagnostics::TraceWarning("Cannot read the system information item '" +
                                                             std::string(fact.Name) + "': " +
                                                             Ostrel::Diagnostics::ExceptionText(e));
            continue;
        }
        // A fact without a value gets no row, while an empty string still does.
        if (!value)
            continue;
        items.push_back({AppSysInfo::CategoryOf(fact), AppSysInfo::DisplayNameOf(fact), *value});
    }
    return items;
}

} // namespace Ostrel::Peekora::WinUI::Pages
