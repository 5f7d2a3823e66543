#include "Ostrel.Peekora.WinUI/Controls/ExportLinesView.h"

#include <algorithm>

namespace Ostrel::Peekora::WinUI::Controls {

uint32_t ExportLinesView::NextSize(Pages::IExportLineHost& host)
{
    const auto& lines = host.Lines();
    for (uint32_t size : DefaultSizes)
        if (std::none_of(lines.begin(), lines.end(), [size](const auto& line) { return line->Size() == size; }))
            return size;
    if (lines.empty())
        return DefaultSizes.empty() ? 1 : DefaultSizes.front();
    uint32_t largest = 0;
    for (const auto& line : lines)
        largest = std::max(largest, line->Size());
    uint64_t doubled = uint64_t{largest} * 2;
    return static_cast<uint32_t>(std::min<uint64_t>(doubled, host.MaximumSize()));
}

std::shared_ptr<Pages::ExportLineItem> ExportLinesView::OnAddClick()
{
    if (!host_)
        return nullptr;
    auto size = NextSize(*host_);
    auto line = std::make_shared<Pages::ExportLineItem>(*host_);
    line->SetLayer("");
    line->SetSize(size);
    auto& lines = host_->Lines();
    auto at = std::find_if(lines.begin(), lines.end(), [&](const auto& other) { return other->Size() > line->Size(); });
    lines.insert(at, line);
    host_->OnLinesChanged();
    return line;
}

void ExportLinesView::OnRemoveClick(const Pages::ExportLineItem* line)
{
    if (!host_ || !line)
        return;
    auto& lines = host_->Lines();
    auto at = std::find_if(lines.begin(), lines.end(), [line](const auto& other) { return other.get() == line; });
    if (at == lines.end())
        return;
    lines.erase(at);
    host_->OnLinesChanged();
}

void ExportLinesView::OnClearClick()
{
    if (!host_)
        return;
    host_->Lines().clear();
    host_->OnLinesChanged();
}

void ProgressPanel::OnStop()
{
    keepsWritten_ = true;
    End();
}

void ProgressPanel::OnCancel(bool confirmed)
{
    if (confirmed && source_ && !keepsWritten_)
        End();
}

void ProgressPanel::End()
{
    if (source_)
        source_->Cancel();
    enabled_ = false;
}

} // namespace Ostrel::Peekora::WinUI::Controls
