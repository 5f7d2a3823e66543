#pragma once
// The recent-files history, "history.json" in the configuration folder. Shared code: every
// process may read it, only the app writes it. The entry list has its own lock, because the
// debounced save reads it on a pool thread while the UI thread changes it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Ostrel.Peekora.Core/HistoryEntry.h"
#include "Ostrel.Peekora.Core/JsonBasedSettings.h"

namespace Ostrel::Peekora::Core {

class History;

// The seam through which the history reads its two settings and its JSON contract.
class HistoryOptions {
  public:
    virtual ~HistoryOptions() = default;
    // Holds "DisableRecentFiles" (bool) and "MaximumHistoryEntries" (32-bit integer).
    virtual std::shared_ptr<IPropertiesObject> Settings() const = 0;
    virtual const JsonTypeInfo<History>* TypeInfoResolver() const = 0;
    // Whether this process may write the file; the product's identity decides by default.
    virtual bool IsAllowedToWriteFiles() const;
};

class History : public JsonBasedSettings<History> {
  public:
    static constexpr int32_t MinimumEntries = 10;
    static constexpr int32_t MaximumEntries = 1000;
    static constexpr int32_t SaveDelayMilliseconds = 300;

    History() = default;
    ~History() override;

    // Throws InvalidOperationException before process set-up installed them.
    static std::shared_ptr<HistoryOptions> Options();
    static void SetOptions(std::shared_ptr<HistoryOptions> value);
    // Loaded on first use, kept for the life of the process.
    static std::shared_ptr<History> Current();
    static std::shared_ptr<History> Load();

    // The entries in the order they were first added (a copy).
    std::vector<HistoryEntry> Entries() const;
    void SetEntries(std::vector<HistoryEntry> entries);

    // Saves, only in the app and only while recent files are enabled.
    void Serialize(bool force, int32_t delay);
    // Records an opened item: rooted paths only; an entry already present gets the current time.
    void AddEntry(const HistoryEntry* entry);
    void AddEntry(const HistoryEntry& entry) { AddEntry(&entry); }
    // Removes all entries; answers how many there were.
    int32_t Clear();
    // Removes the entries whose item no longer exists.
    void RemoveMissingEntries();

    void CopyFrom(const History& other) override;

    // Whether the shell can still resolve the parsing name.
    static bool ItemExists(const std::string& parsingName);
    // Begins with a backslash or a slash, or with a drive letter and a colon.
    static bool IsFileSystemPath(const std::string& name);

  protected:
    void ResetExtra(const History& fresh) override;

  private:
    static bool IsDisabled();
    static int32_t Cap();

    mutable std::mutex entriesLock_;
    std::vector<HistoryEntry> entries_;
};

// The contract of "history.json": {"entries": [{"parsingName", "displayName", "lastVisitedTime"}]}.
// A null "entries" or a null element reads as nothing.
class HistoryJsonTypeInfo : public JsonTypeInfo<History> {
  public:
    static const HistoryJsonTypeInfo& Instance();
    nlohmann::ordered_json Write(const History& value) const override;
    void Read(const nlohmann::ordered_json& token, History& value) const override;
    static nlohmann::ordered_json WriteEntry(const HistoryEntry& entry);
    static HistoryEntry ReadEntry(const nlohmann::ordered_json& token);
};

} // namespace Ostrel::Peekora::Core
