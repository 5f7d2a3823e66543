/*
 * Holds one output size and offers the values that a file name pattern can draw on. Facts about
 * the export come through the page pointer, typed as IExportLineOwner; facts about the machine,
 * the user, the version and the language come from the shared ExportTokenFacts. The inline getters
 * for those facts read them afresh at each call, so a line keeps no copy that could grow stale.
 * The nested Validator can check a pattern without a line, since its check is static.
 */
#pragma once
// One output size of the export page and the file it names from the page's pattern.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrel.Peekora.Core/NotifyPropertyChanged.h"
#include "Ostrel.Peekora.Core/Utilities/StringFormatter.h"

namespace Quarnel {

class ExportLineItem;

// What a line reads from its page and the machine; the page implements it.
class IExportLineOwner {
  public:
    virtual ~IExportLineOwner() = default;
    virtual std::optional<std::string> FolderText() const = 0;
    virtual std::optional<std::string> PatternText() const = 0;
    // Returned by reference and made of plain pointers: the caller gets a view of the owner's list
    // and must not delete its items.
    virtual const std::vector<ExportLineItem*>& ExportLines() const = 0;
    // DisplayName ("PNG") and Extension (".png") of the current format; none without one.
    virtual std::optional<std::pair<std::string, std::string>> CurrentFormatNames() const = 0;
    virtual double ActualWidth() const = 0;
    virtual std::optional<std::string> DocumentParsingName() const = 0;
    virtual void SerializeExportLines() = 0;
};

// Machine and culture facts behind the tokens; the app fills them from the system.
struct ExportTokenFacts {
    std::string Machine;
    std::string UserDomain;
    std::string User;
    std::string Version;
    // The language defaults stand until the facts are filled, so these tokens are not empty before
    // that, unlike the machine and user names above.
    std::string Language2 = "en";
    std::string Language3 = "eng";
    std::string LanguageEnglish = "English (United States)";
    std::string LanguageNative = "English (United States)";
    std::string Language = "en-US";
    uint32_t Dpi = 0;
    // The clock is a replaceable function, so a fixed time can be put in its place. An empty
    // function here would throw std::bad_function_call when called.
    std::function<std::chrono::system_clock::time_point()> Now = [] { return std::chrono::system_clock::now(); };

    static ExportTokenFacts& Current();
};

class ExportLineItem : public Ostrel::Peekora::Core::NotifyPropertyChanged {
  public:
    // Keeps the page pointer without owning it, so the page must outlive the line.
    explicit ExportLineItem(IExportLineOwner* page) : page_(page) {}

    uint32_t Size() const { return size_; }
    void SetSize(uint32_t value);

    int64_t Index() const;
    int64_t Count() const;
    std::string MinSize() const;
    std::string MaxSize() const;
    std::string Format() const;
    std::string Ext() const;
    std::string Machine() const { return ExportTokenFacts::Current().Machine; }
    std::string UserDomain() const { return ExportTokenFacts::Current().UserDomain; }
    std::string User() const { return ExportTokenFacts::Current().User; }
    std::string Version() const { return ExportTokenFacts::Current().Version; }
    std::string Language2() const { return ExportTokenFacts::Current().Language2; }
    std::string Language3() const { return ExportTokenFacts::Current().Language3; }
    std::string LanguageEnglish() const { return ExportTokenFacts::Current().LanguageEnglish; }
    std::string LanguageNative() const { return ExportTokenFacts::Current().LanguageNative; }
    std::string Language() const { return ExportTokenFacts::Current().Language; }
    uint32_t Dpi() const { return ExportTokenFacts::Current().Dpi; }
    std::string Date() const;
    std::string Time() const;
    std::string Name() const;
    std::string CompactedFilePath() const;
    std::string FilePath() const;

    void Refresh();
    int CompareTo(const ExportLineItem* other) const;

    // Absent text and empty text arrive as different values. The view does not own its characters,
    // so they must stay alive during the call.
    static bool IsValidDirectoryName(std::optional<std::string_view> text);

    static std::vector<Ostrel::Peekora::Core::Utilities::FormatProperty> FormatProperties();

    class Validator {
      public:
        static const Validator& Instance();
        const std::string& Size() const { return size_; }
        static bool IsValidFormat(std::optional<std::string_view> pattern, bool requireSize);
        static std::vector<Ostrel::Peekora::Core::Utilities::FormatProperty> FormatProperties();

      private:
        Validator();
        std::string size_;
    };

  private:
    IExportLineOwner* page_;
    uint32_t size_ = 0;
};

} // namespace Quarnel
