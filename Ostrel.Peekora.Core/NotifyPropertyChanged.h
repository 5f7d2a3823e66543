#pragma once
// Property-change notification: a multicast event of (sender, property name) and the small
// view-model base that raises it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Ostrel::Peekora::Core {

class INotifyPropertyChanged;

// Handlers are added and removed without a lock (the list is replaced by compare-and-exchange);
// raising calls a snapshot, so a handler may add or remove handlers.
class PropertyChangedEvent {
  public:
    using Handler = std::function<void(INotifyPropertyChanged* sender, const std::string& propertyName)>;
    using Token = uint64_t;

    Token Add(Handler handler);
    // False when the token is not (or no longer) registered.
    bool Remove(Token token);
    bool HasHandlers() const;
    void Raise(INotifyPropertyChanged* sender, const std::string& propertyName) const;

  private:
    struct Entry {
        Token Id;
        std::shared_ptr<const Handler> Callback;
    };
    using List = std::vector<Entry>;
    std::atomic<std::shared_ptr<const List>> handlers_{std::make_shared<const List>()};
    std::atomic<Token> next_{1};
};

class INotifyPropertyChanged {
  public:
    virtual ~INotifyPropertyChanged() = default;
    virtual PropertyChangedEvent& PropertyChanged() = 0;
};

class NotifyPropertyChanged : public INotifyPropertyChanged {
  public:
    PropertyChangedEvent& PropertyChanged() override { return propertyChanged_; }

  protected:
    // Raises PropertyChanged with this object and the name, when anyone listens.
    void OnPropertyChanged(const std::string& name);

  private:
    PropertyChangedEvent propertyChanged_;
};

} // namespace Ostrel::Peekora::Core
