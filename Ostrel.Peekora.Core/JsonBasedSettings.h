#pragma once
// A property bag bound to one JSON file. Reads tolerate other processes (shared opening,
// retries while the file is locked); writes produce the whole document in memory, write it to
// the file name with ".tmp" appended and rename that over the file, so a reader or a crash
// never meets a missing or half-written file. Saves may be debounced: a burst of saves with
// a delay writes once, one delay after the last call. HasChanged is cleared only once the new
// file is in place, so a failed or abandoned write is retried by the next save.
//
// Owners call Dispose() (or FlushAll() at process end) so that a pending timed write is not
// lost; the destructor only cancels it.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/IOUtilities.h"
#include "Ostrel.Peekora.Core/JsonBasedSettingsJson.h"
#include "Ostrel.Peekora.Core/OneShotTimer.h"
#include "Ostrel.Peekora.Core/PropertiesObject.h"

namespace Ostrel::Peekora::Core {

class JsonBasedSettingsBase : public PropertiesObject {
  public:
    JsonBasedSettingsBase();
    ~JsonBasedSettingsBase() override;

    std::optional<std::filesystem::path> FilePath() const;
    void SetFilePath(std::optional<std::filesystem::path> path);

    // Names that Reset leaves untouched.
    virtual std::vector<std::string> PropertiesKeptOnReset() const { return {}; }

    // Performs a pending timed write now (errors are traced); nothing when none is pending.
    void Dispose();
    bool HasPendingWrite() const;
    // Performs the pending timed writes of every object of the process (at process end).
    static void FlushAll();

    // Timers and pauses of this object; the default one unless replaced (tests).
    void SetScheduler(std::shared_ptr<ITimerScheduler> scheduler);
    static std::shared_ptr<ITimerScheduler> DefaultScheduler();
    static void SetDefaultScheduler(std::shared_ptr<ITimerScheduler> scheduler);

    // Runs action until it succeeds; a sharing violation pauses 100 ms and tries again, at
    // most ten attempts. False when every attempt met a sharing violation; other failures
    // propagate.
    static bool RetryOnSharingViolation(ITimerScheduler& scheduler, const std::function<void()>& action);
    static bool IsSharingViolation(const std::exception& e) noexcept;

  protected:
    using Producer = std::function<std::string()>;

    // Saves now (delay <= 0, failures reach the caller) or after delay milliseconds.
    void SerializeWith(Producer produce, bool force, int32_t delay);
    // The write: bytes to the ".tmp" file, then renamed over FilePath.
    void Write(const Producer& produce, bool force);

    // File text read with sharing retries: none when every attempt met a lock. Throws other failures.
    static std::optional<std::string> ReadText(const std::filesystem::path& path);
    static void TraceReadFailure(const std::string& prefix, const std::exception& e);

  private:
    struct PendingState;
    struct PendingWrite {
        Producer Produce;
        bool Force = false;
    };
    void RunTimedWrite(uint64_t firedSerial);
    void FlushPending() noexcept;
    void Detach() noexcept;

    mutable std::mutex pathLock_;
    std::optional<std::filesystem::path> filePath_;
    std::mutex writeLock_;
    mutable std::mutex timerLock_;
    std::shared_ptr<IOneShotTimer> timer_;
    PendingWrite pending_;
    uint64_t armSerial_ = 0;
    std::shared_ptr<ITimerScheduler> scheduler_;
    std::shared_ptr<PendingState> state_;
};

template <typename T> class JsonBasedSettings : public JsonBasedSettingsBase {
  public:
    // Reads a settings file: a new T when no file exists; none (or a new T when noneOnError is
    // clear) when it cannot be read or parsed, with an error trace; none when it stayed locked.
    static std::shared_ptr<T> Deserialize(const std::filesystem::path& filePath, const JsonTypeInfo<T>* resolver,
                                          bool noneOnError)
    {
        if (filePath.empty())
            throw ArgumentNullException("filePath");
        if (resolver == nullptr)
            throw ArgumentNullException("resolver");
        if (!IOUtilities::PathIsFile(filePath))
            return std::make_shared<T>();
        std::optional<std::string> text;
        try {
            text = ReadText(filePath);
        } catch (const std::exception& e) {
            TraceReadFailure("Cannot read the settings file '" + PathToUtf8(filePath) + "': ", e);
            return noneOnError ? nullptr : std::make_shared<T>();
        }
        if (!text)
            return nullptr;
        return FromText(*text, *resolver, noneOnError);
    }

    static std::shared_ptr<T> Deserialize(std::istream* stream, const JsonTypeInfo<T>* resolver, bool noneOnError)
    {
        if (stream == nullptr)
            throw ArgumentNullException("stream");
        if (resolver == nullptr)
            throw ArgumentNullException("resolver");
        std::string text;
        try {
            char buffer[4096];
            while (stream->read(buffer, sizeof buffer) || stream->gcount() > 0) {
                if (text.size() + static_cast<size_t>(stream->gcount()) > SettingsJson::MaxFileBytes)
                    throw std::length_error("the settings are larger than 16 MiB");
                text.append(buffer, static_cast<size_t>(stream->gcount()));
            }
        } catch (const std::exception& e) {
            TraceReadFailure("Cannot read the settings: ", e);
            return noneOnError ? nullptr : std::make_shared<T>();
        }
        return FromText(text, *resolver, noneOnError);
    }

    // Saves to FilePath when force or HasChanged: now when delay <= 0, else debounced.
    void Serialize(const JsonTypeInfo<T>* resolver, bool force, int32_t delay)
    {
        if (resolver == nullptr)
            throw ArgumentNullException("resolver");
        SerializeWith(ProducerFor(resolver), force, delay);
    }

    // Writes the JSON into a stream when force or HasChanged; HasChanged is then false.
    void Serialize(std::ostream* stream, const JsonTypeInfo<T>* resolver, bool force)
    {
        if (stream == nullptr)
            throw ArgumentNullException("stream");
        if (resolver == nullptr)
            throw ArgumentNullException("resolver");
        if (!force && !HasChanged())
            return;
        uint64_t generation = ChangeGeneration();
        std::string bytes = ProducerFor(resolver)();
        stream->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ClearHasChangedIfUnchangedSince(generation);
    }

    // Re-reads FilePath into this object; false (values kept) when it cannot.
    bool Reload(const JsonTypeInfo<T>* resolver)
    {
        if (resolver == nullptr)
            throw ArgumentNullException("resolver");
        auto path = FilePath();
        if (!path || !IOUtilities::PathIsFile(*path))
            return false;
        auto read = Deserialize(*path, resolver, true);
        if (!read) {
            Diagnostics::TraceWarning("Cannot read '" + PathToUtf8(*path) + "' again");
            return false;
        }
        ClearStore();
        CopyFrom(*read);
        SetHasChanged(false);
        return true;
    }

    // Back to T's defaults, except the kept properties. Does not save.
    void Reset()
    {
        std::set<std::string> kept;
        for (const auto& name : PropertiesKeptOnReset())
            kept.insert(Upper(name));
        T fresh;
        RemoveProperties([&](const std::string& name) {
            PropertyValue ignored;
            return kept.count(Upper(name)) == 0 && !fresh.TryGetPropertyValue(name, ignored);
        });
        for (auto& [name, value] : fresh.Snapshot())
            if (kept.count(Upper(name)) == 0)
                SetPropertyValue(std::move(value), name);
        ResetExtra(fresh);
    }

    // Sets every property of other into this object; properties only this object has stay.
    virtual void CopyFrom(const T& other)
    {
        for (auto& [name, value] : other.Snapshot())
            SetPropertyValue(std::move(value), name);
    }

    std::shared_ptr<T> Clone() const
    {
        auto copy = std::make_shared<T>();
        copy->CopyFrom(static_cast<const T&>(*this));
        return copy;
    }

  protected:
    // State of T outside the property bag that Reset restores.
    virtual void ResetExtra(const T&) {}

  private:
    Producer ProducerFor(const JsonTypeInfo<T>* resolver)
    {
        return [this, resolver] { return SettingsJson::Write(resolver->Write(static_cast<const T&>(*this))); };
    }

    static std::shared_ptr<T> FromText(const std::string& text, const JsonTypeInfo<T>& resolver, bool noneOnError)
    {
        try {
            auto token = SettingsJson::Parse(text);
            if (token.is_null())
                return nullptr;
            auto result = std::make_shared<T>();
            resolver.Read(token, *result);
            result->SetHasChanged(false);
            return result;
        } catch (const std::exception& e) {
            TraceReadFailure("Cannot read the settings: ", e);
            return noneOnError ? nullptr : std::make_shared<T>();
        }
    }

    static std::string Upper(const std::string& name)
    {
        std::string upper = name;
        for (auto& c : upper)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        return upper;
    }
};

} // namespace Ostrel::Peekora::Core
