/*
 * Wraps a vector and calls one listener through Raise after push_back, RemoveAt or Move has
 * finished, so the listener already sees the new contents. Writing to an element through the
 * mutable index operator raises nothing.
 */
#pragma once
// A list that reports each change (add, remove, move) to a listener, as bound UI lists need.
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Ostrel::Peekora::Core::Utilities {

enum class ListChangeAction { Add, Remove, Move };

// Add and Remove carry the same index twice; the two differ only for a Move to another place.
struct ListChange {
    ListChangeAction Action;
    size_t OldIndex;
    size_t NewIndex;
};

template <class T> class ObservableList {
  public:
    using value_type = T;

    ObservableList() = default;
    ObservableList(std::initializer_list<T> items) : items_(items) {}

    // There is one slot: assigning a second listener replaces the first, and an empty one is
    // skipped.
    std::function<void(const ListChange&)> CollectionChanged;

    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    // The bounds are checked: at() throws std::out_of_range for a bad index.
    const T& operator[](size_t i) const { return items_.at(i); }
    T& operator[](size_t i) { return items_.at(i); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    const std::vector<T>& Items() const { return items_; }

    void push_back(T item)
    {
        items_.push_back(std::move(item));
        Raise({ListChangeAction::Add, items_.size() - 1, items_.size() - 1});
    }
    void RemoveAt(size_t index)
    {
        if (index >= items_.size())
            throw std::out_of_range("index");
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
        Raise({ListChangeAction::Remove, index, index});
    }
    // Raises a notification also when the item stays where it is.
    void Move(size_t from, size_t to)
    {
        if (from >= items_.size() || to >= items_.size())
            throw std::out_of_range("index");
        T item = std::move(items_[from]);
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(from));
        // The target counts positions after the removal, so it is where the item ends up: Move(0,
        // 2) turns A, B, C into B, C, A.
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(to), std::move(item));
        Raise({ListChangeAction::Move, from, to});
    }

  private:
    void Raise(const ListChange& change)
    {
        if (CollectionChanged)
            CollectionChanged(change);
    }
    std::vector<T> items_;
};

} // namespace Ostrel::Peekora::Core::Utilities
