#pragma once
// List helpers for bound lists: update a list in place from a sequence, find, sort stably.
#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/Utilities/ObservableList.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace Ostrel::Peekora::Core::Utilities::CollectionExtensions {

template <class T> using Equality = std::function<bool(const T&, const T&)>;

// Position of the first element equal to `item`; -1 for no sequence or no such element.
template <class Sequence, class T>
int IndexOf(const Sequence* sequence, const T& item, const Equality<T>& equality = {})
{
    if (!sequence)
        return -1;
    int i = 0;
    for (const auto& element : *sequence) {
        if (equality ? equality(element, item) : element == item)
            return i;
        ++i;
    }
    return -1;
}

// Makes `target` hold the items of `source` without rebuilding it: surviving items keep their
// order and get `update(targetItem, sourceItem)`, new items go to the end, missing ones go.
template <class List, class Sequence, class T = typename List::value_type>
void UpdateWith(List* target, const Sequence* source, const Equality<T>& equality = {},
                const std::function<void(T&, const T&)>& update = {})
{
    if (!target || !source)
        return;
    auto equal = [&](const T& a, const T& b) { return equality ? equality(a, b) : a == b; };
    std::vector<T> candidates;
    for (const auto& item : *target)
        if (std::none_of(candidates.begin(), candidates.end(), [&](const T& c) { return equal(c, item); }))
            candidates.push_back(item);
    for (const auto& item : *source) {
        candidates.erase(
            std::remove_if(candidates.begin(), candidates.end(), [&](const T& c) { return equal(c, item); }),
            candidates.end());
        int index = IndexOf(target, item, Equality<T>(equal));
        if (index < 0)
            target->push_back(item);
        else if (update)
            update((*target)[static_cast<size_t>(index)], item);
    }
    for (const auto& candidate : candidates) {
        int index = IndexOf(target, candidate, Equality<T>(equal));
        if (index >= 0)
            target->RemoveAt(static_cast<size_t>(index));
    }
}

// Stable sort by the items' own ordering; every position gets one move notification.
template <class T> void Sort(ObservableList<T>* collection, bool descending)
{
    if (!collection)
        throw ArgumentNullException("collection");
    std::vector<T> sorted = collection->Items();
    if (descending)
        std::stable_sort(sorted.begin(), sorted.end(), [](const T& a, const T& b) { return b < a; });
    else
        std::stable_sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i) {
        // Positions before i are final, so the search starts at i.
        size_t from = i;
        while (from < collection->size() && !((*collection)[from] == sorted[i]))
            ++from;
        if (from == collection->size())
            from = i;
        collection->Move(from, i);
    }
}

} // namespace Ostrel::Peekora::Core::Utilities::CollectionExtensions
