#pragma once
// Test doubles of the UI layer's services.
#include <deque>
#include <string>
#include <vector>

#include "Ostrel.Peekora.WinUI/Ui/Dialogs.h"

// Answers dialogs at once with queued results (None when the queue is empty) and keeps their specs.
class FakeDialogs : public Ostrel::Peekora::WinUI::Ui::IDialogService {
  public:
    using DialogResult = Ostrel::Peekora::WinUI::Ui::DialogResult;
    FakeDialogs() { Ostrel::Peekora::WinUI::Ui::Dialogs::SetService(Self()); }
    ~FakeDialogs() override { Ostrel::Peekora::WinUI::Ui::Dialogs::SetService(nullptr); }
    void Show(Ostrel::Peekora::WinUI::Ui::Element*, const Ostrel::Peekora::WinUI::Ui::DialogRequest& request,
              std::function<void(DialogResult)> then) override
    {
        Shown.push_back(request);
        DialogResult result = DialogResult::None;
        if (!Answers.empty()) {
            result = Answers.front();
            Answers.pop_front();
        }
        if (Hold) {
            pending = [then, result] { then(result); };
            return;
        }
        then(result);
    }
    bool IsOpen() const override { return static_cast<bool>(pending); }
    // With Hold set, the dialog stays open until Close.
    void Close()
    {
        auto run = std::move(pending);
        pending = nullptr;
        if (run)
            run();
    }
    std::vector<Ostrel::Peekora::WinUI::Ui::DialogRequest> Shown;
    std::deque<DialogResult> Answers;
    bool Hold = false;

  private:
    std::shared_ptr<FakeDialogs> Self()
    {
        return std::shared_ptr<FakeDialogs>(this, [](FakeDialogs*) {});
    }
    std::function<void()> pending;
};
