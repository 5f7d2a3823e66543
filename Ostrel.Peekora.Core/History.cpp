/*
 * Keeps a capped list of visited paths, loads it from and saves it to JSON, and holds the one
 * shared instance and its options behind a static lock. Options must be set first, since loading,
 * saving and the cap all read them. The list is changed under entriesLock_; MarkChanged and
 * Serialize run after that lock is released, because Write reads the list through Entries, which
 * takes it again. HistoryJsonTypeInfo maps the list to and from the file.
 */
#include "Ostrel.Peekora.Core/History.h"

#include <algorithm>
#include <atomic>
#include <numeric>

#include "Ostrel.Peekora.Core/JsonConverters.h"
#include "Ostrel.Peekora.Core/ProductInfo.h"

namespace Ostrel::Peekora::Core {
namespace {

// Function-local statics are built on first use, so the lock and the slots work even when another
// static initializer asks for them.
std::mutex& StaticLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<HistoryOptions>& OptionsSlot()
{
    static std::shared_ptr<HistoryOptions> slot;
    return slot;
}

std::shared_ptr<History>& CurrentSlot()
{
    static std::shared_ptr<History> slot;
    return slot;
}

} // namespace

bool History::IsFileSystemPath(const std::string& name)
{
    if (name.empty())
        return false;
    if (name[0] == '\\' || name[0] == '/')
        return true;
    char c = name[0];
    // "C:" passes, while a shell name such as "::{...}" fails because its first character is no
    // letter.
    return name.size() >= 2 && name[1] == ':' && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

bool HistoryOptions::IsAllowedToWriteFiles() const
{
    return ProductInfo::Current().IsAllowedToWriteFiles();
}

History::~History()
{
    // Done here and not left to the base, whose destructor runs after entries_ and its lock are
    // gone.
    Dispose();
}

std::shared_ptr<HistoryOptions> History::Options()
{
    std::lock_guard guard(StaticLock());
    if (!OptionsSlot())
        throw InvalidOperationException("History.Options has not been set. Set it during startup.");
    return OptionsSlot();
}

void History::SetOptions(std::shared_ptr<HistoryOptions> value)
{
    if (!value)
        throw ArgumentNullException("value");
    std::lock_guard guard(StaticLock());
    OptionsSlot() = std::move(value);
}

std::shared_ptr<History> History::Current()
{
    {
        std::lock_guard guard(StaticLock());
        if (CurrentSlot())
            return CurrentSlot();
    }
    // Loaded outside the lock, because Load calls Options, which takes the same non-recursive
    // mutex. Two threads may therefore both load; the first to store its result wins and the other
    // copy is dropped.
    auto loaded = Load();
    std::lock_guard guard(StaticLock());
    if (!CurrentSlot())
        CurrentSlot() = std::move(loaded);
    return CurrentSlot();
}

bool History::IsDisabled()
{
    auto settings = Options()->Settings();
    return settings && settings->GetPropertyValue<bool>("DisableRecentFiles", false);
}

int32_t History::Cap()
{
    auto settings = Options()->Settings();
    int32_t value = settings ? settings->GetPropertyValue<int32_t>("MaximumHistoryEntries", 0) : 0;
    // Without settings or the property the value is 0, which becomes 10; 5000 becomes 1000.
    return std::clamp(value, MinimumEntries, MaximumEntries);
}

std::shared_ptr<History> History::Load()
{
    auto options = Options();
    auto path = ProductInfo::Current().ConfigurationDirectoryPath() / "history.json";
    std::shared_ptr<History> history;
    // While recent files are disabled the file is left unread, but the empty history still gets
    // its path.
    if (!IsDisabled() && IOUtilities::PathIsFile(path))
        history = Deserialize(path, options->TypeInfoResolver(), true);
    if (!history)
        history = std::make_shared<History>();
    history->SetFilePath(path);
    return history;
}

std::vector<HistoryEntry> History::Entries() const
{
    std::lock_guard guard(entriesLock_);
    return entries_;
}

void History::SetEntries(std::vector<HistoryEntry> entries)
{
    {
        std::lock_guard guard(entriesLock_);
        entries_ = std::move(entries);
    }
    MarkChanged();
}

void History::Serialize(bool force, int32_t delay)
{
    auto options = Options();
    if (!options->IsAllowedToWriteFiles())
        return;
    if (IsDisabled())
        return;
    JsonBasedSettings<History>::Serialize(options->TypeInfoResolver(), force, delay);
}

void History::AddEntry(const HistoryEntry* entry)
{
    if (entry == nullptr || !entry->ParsingName)
        return;
    if (IsDisabled())
        return;
    if (!IsFileSystemPath(*entry->ParsingName))
        return;
    int32_t cap = Cap();
    {
        std::lock_guard guard(entriesLock_);
        // Uses HistoryEntry's operator==, so a path that differs only in ASCII case or outer
        // blanks refreshes the old entry, whose place and display name stay.
        auto found = std::find(entries_.begin(), entries_.end(), *entry);
        if (found != entries_.end())
            found->LastVisitedTime = Ostrel::Diagnostics::DateTimeOffset::Now();
        else
            entries_.push_back(*entry);
        // The list can be over by more than one when the cap was lowered: 51 entries against a cap
        // of 20 drop 31.
        if (entries_.size() > static_cast<size_t>(cap)) {
            // Drop the oldest; among equal times the one earlier in the list goes first.
            size_t excess = entries_.size() - static_cast<size_t>(cap);
            std::vector<size_t> order(entries_.size());
            std::iota(order.begin(), order.end(), size_t{0});
            // Sorts indexes rather than entries, so the list keeps its order. With times 3, 1, 2
            // the order is 1, 2, 0, and an excess of 1 drops index 1.
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
                return entries_[a].LastVisitedTime.Utc < entries_[b].LastVisitedTime.Utc;
            });
            std::vector<bool> drop(entries_.size(), false);
            for (size_t i = 0; i < excess; ++i)
                drop[order[i]] = true;
            std::vector<HistoryEntry> kept;
            kept.reserve(static_cast<size_t>(cap));
            for (size_t i = 0; i < entries_.size(); ++i)
                if (!drop[i])
                    kept.push_back(std::move(entries_[i]));
            entries_ = std::move(kept);
        }
    }
    MarkChanged();
    Serialize(false, SaveDelayMilliseconds);
}

int32_t History::Clear()
{
    size_t count = 0;
    {
        std::lock_guard guard(entriesLock_);
        count = entries_.size();
        entries_.clear();
    }
    if (count > 0) {
        MarkChanged();
        Serialize(false, SaveDelayMilliseconds);
    }
    return static_cast<int32_t>(count);
}

void History::RemoveMissingEntries()
{
    // Checks a copy, since lookups on disk or in the shell can be slow and should not hold
    // entriesLock_. An entry without a name counts as missing.
    std::vector<HistoryEntry> missing;
    for (const auto& entry : Entries())
        if (!entry.ParsingName || !ItemExists(*entry.ParsingName))
            missing.push_back(entry);
    if (missing.empty())
        return;
    size_t removed = 0;
    {
        std::lock_guard guard(entriesLock_);
        for (const auto& gone : missing) {
            // The list may have changed since the copy was taken, so each name is looked up again,
            // by exact text; removed counts what was really there.
            auto it = std::find_if(entries_.begin(), entries_.end(),
                                   [&](const HistoryEntry& e) { return e.ParsingName == gone.ParsingName; });
            if (it != entries_.end()) {
                entries_.erase(it);
                ++removed;
            }
        }
    }
    if (removed > 0) {
        MarkChanged();
        Serialize(false, SaveDelayMilliseconds);
    }
}

void History::CopyFrom(const History& other)
{
    JsonBasedSettings<History>::CopyFrom(other);
    // Copied before this object's lock is taken, so the two locks are not held together and
    // copying from itself cannot deadlock here.
    auto entries = other.Entries();
    bool changed = false;
    {
        std::lock_guard guard(entriesLock_);
        // The size test comes first, as std::equal reads as many elements from entries_ as entries
        // has. All three fields are compared because operator== looks at the parsing name alone.
        changed = entries.size() != entries_.size() ||
                  !std::equal(entries.begin(), entries.end(), entries_.begin(), [](const auto& a, const auto& b) {
                      return a.ParsingName == b.ParsingName && a.DisplayName == b.DisplayName &&
                             a.LastVisitedTime == b.LastVisitedTime;
                  });
        entries_ = std::move(entries);
    }
    if (changed)
        MarkChanged();
}

void History::ResetExtra(const History& fresh)
{
    SetEntries(fresh.Entries());
}

// ---- "history.json" ---------------------------------------------------------------------

const HistoryJsonTypeInfo& HistoryJsonTypeInfo::Instance()
{
    static const HistoryJsonTypeInfo instance;
    return instance;
}

nlohmann::ordered_json HistoryJsonTypeInfo::WriteEntry(const HistoryEntry& entry)
{
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["parsingName"] = SettingsJson::OptionalString(entry.ParsingName);
    o["displayName"] = SettingsJson::OptionalString(entry.DisplayName);
    o["lastVisitedTime"] = SettingsJson::DateTimeText(entry.LastVisitedTime);
    return o;
}

nlohmann::ordered_json HistoryJsonTypeInfo::Write(const History& value) const
{
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (const auto& entry : value.Entries())
        entries.push_back(WriteEntry(entry));
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["entries"] = std::move(entries);
    return o;
}

// Members that are absent keep their defaults, so an entry without a time gets the current one;
// unknown members are ignored.
HistoryEntry HistoryJsonTypeInfo::ReadEntry(const nlohmann::ordered_json& token)
{
    HistoryEntry entry;
    SettingsJson::ForEachMember(token, "HistoryEntry", [&](const std::string& name, const nlohmann::ordered_json& v) {
        if (SettingsJson::NameIs(name, "parsingName"))
            entry.ParsingName = SettingsJson::ReadOptionalString(v, "parsingName");
        else if (SettingsJson::NameIs(name, "displayName"))
            entry.DisplayName = SettingsJson::ReadOptionalString(v, "displayName");
        else if (SettingsJson::NameIs(name, "lastVisitedTime"))
            entry.LastVisitedTime = SettingsJson::ReadDateTime(v, "lastVisitedTime");
    });
    return entry;
}

// Builds the whole list before touching value, so an exception leaves the old entries in place. A
// token without "entries" changes nothing, while a null one empties the list.
void HistoryJsonTypeInfo::Read(const nlohmann::ordered_json& token, History& value) const
{
    std::vector<HistoryEntry> entries;
    bool seen = false;
    SettingsJson::ForEachMember(token, "History", [&](const std::string& name, const nlohmann::ordered_json& v) {
        if (!SettingsJson::NameIs(name, "entries"))
            return;
        seen = true;
        // Should a second member match, its entries replace those of the first.
        entries.clear();
        if (v.is_null())
            return;
        if (!v.is_array())
            throw JsonException("The JSON value of 'entries' could not be converted to a list of HistoryEntry.");
        for (const auto& item : v)
            if (!item.is_null())
                entries.push_back(ReadEntry(item));
    });
    if (seen)
        value.SetEntries(std::move(entries));
}

} // namespace Ostrel::Peekora::Core
