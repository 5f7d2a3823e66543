/*
 * Builds the values behind the tokens of an export path, for one size at a time. A line stores a
 * host pointer, a size and a layer; its inline getters work out their values at each call from
 * those, from the host or from the current ExportTokenEnvironment. A change in the host or the
 * environment therefore shows at the next read, but watchers of the path learn of it through
 * Refresh. The nested validator implements the same token interface, so a template can be tried
 * without a real line.
 */
#pragma once
// One line of an export page: a size and the output path it gives through the host's folder,
// file-name template and format. Tokens of the template are the line's properties, the host's
// own tokens and "prop:" tokens naming any shell property of the source document.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrel.Peekora.Core/NotifyPropertyChanged.h"
#include "Ostrel.Peekora.Core/Utilities/ImageProperties.h"
#include "Ostrel.Peekora.Core/Utilities/StringFormatter.h"
#include "Ostrel.Peekora.WinUI/Pages/ExportTokenEnvironment.h"

namespace Ostrel::Peekora::WinUI::Pages {

// Declared ahead because the host's list names the line type, while the line in turn holds a
// pointer to the host.
class ExportLineItem;

// What an export page gives its lines.
class IExportLineHost {
  public:
    virtual ~IExportLineHost() = default;
    // Handed out by mutable reference, so callers can change the list in place. A plain vector
    // does not sort itself: whoever adds a line or changes a size has to restore the order.
    virtual std::vector<std::shared_ptr<ExportLineItem>>& Lines() = 0; // ascending Size
    virtual std::optional<std::string> DocumentPath() const = 0;
    virtual std::optional<std::string> OutputFolder() const = 0;
    virtual std::optional<std::string> FileNameTemplate() const = 0;
    // An absent format name or extension turns into "" in Format and Ext, so those two values
    // cannot tell "none" from "empty".
    virtual std::optional<std::string> FormatName() const = 0;
    virtual std::optional<std::string> FormatExtension() const = 0;
    virtual bool KeepsTransparency() const = 0;
    // A plain pointer that passes no ownership. The type allows null, so check it before use.
    virtual const Core::Utilities::ImageProperties* Properties() const = 0;
    virtual std::optional<std::string> GetToken(std::string_view name) const = 0;
    virtual std::optional<std::string> IndexText() const = 0;
    virtual uint32_t MaximumSize() const = 0;
    virtual double PathWidth() const = 0;
    virtual void OnLinesChanged() = 0;
};

class ExportLineItem : public Core::NotifyPropertyChanged, public Core::Utilities::IFormatTokenSource {
  public:
    // The host is kept as a raw pointer and must outlive the line. The new line is not added to
    // the host's list here, and its size is not compared with the host's maximum.
    explicit ExportLineItem(IExportLineHost& host) : host_(&host) {}

    IExportLineHost& Host() const noexcept { return *host_; }
    uint32_t Size() const noexcept { return size_; }
    // Clamped to 1 .. host maximum; a maximum of 0 throws ArgumentException "value".
    void SetSize(uint32_t value);
    const std::string& Layer() const noexcept { return layer_; }
    void SetLayer(std::string layer) { layer_ = std::move(layer); }

    // A double holds every 32-bit unsigned value exactly, so the widening loses nothing.
    double MaximumValue() const { return host_->MaximumSize(); }
    std::string SizeText() const { return std::to_string(size_); }
    std::string Index() const;
    // Counts what the host's list holds at the moment of the call, so with three lines each of
    // them gives "3". A line not yet in the list does not count itself.
    std::string Count() const { return std::to_string(host_->Lines().size()); }
    std::string MinSize() const;
    std::string MaxSize() const;
    std::string Transparency() const;
    std::string TransparencyLower() const;
    std::string TransparencyUpper() const;
    std::string Format() const { return host_->FormatName().value_or(""); }
    std::string Ext() const { return host_->FormatExtension().value_or(""); }
    std::string Name() const;
    // The shell-property getters differ in the canonical name they pass to Property. It returns a
    // plain string, so a caller cannot tell a missing property from an empty one.
    std::string Title() const { return Property("System.Title"); }
    std::string Author() const { return Property("System.Author"); }
    std::string Subject() const { return Property("System.Subject"); }
    std::string Keywords() const { return Property("System.Keywords"); }
    std::string Copyright() const { return Property("System.Copyright"); }
    std::string Make() const { return Property("System.Photo.CameraManufacturer"); }
    std::string Model() const { return Property("System.Photo.CameraModel"); }
    std::string Lens() const { return Property("System.Photo.LensModel"); }
    std::string Iso() const { return Property("System.Photo.ISOSpeed"); }
    std::string Taken() const { return Property("System.Photo.DateTaken"); }
    std::string TakenTime() const;
    std::string Camera() const;
    // Copied from whichever environment is current at the call, so facts put in with SetCurrent
    // take effect on existing lines too.
    std::string Machine() const { return ExportTokenEnvironment::Current().Machine; }
    std::string UserDomain() const { return ExportTokenEnvironment::Current().UserDomain; }
    std::string User() const { return ExportTokenEnvironment::Current().User; }
    std::string Version() const { return ExportTokenEnvironment::Current().Version; }
    // These four getters each fetch a whole set of culture names and keep one field of it.
    std::string Language2() const { return UICultureNames().TwoLetter; }
    std::string Language3() const { return UICultureNames().ThreeLetter; }
    std::string LanguageEnglish() const { return UICultureNames().English; }
    std::string LanguageNative() const { return UICultureNames().Native; }
    // The culture's own name, such as "en-US", without a lookup of its language names.
    std::string Language() const { return ExportTokenEnvironment::Current().UICulture(); }
    // Local date and time of day now, read anew for every use.
    std::string Date() const { return FormatDate(ExportTokenEnvironment::Current().LocalNow()); }
    // Takes a clock reading of its own, separate from the one in Date, so the two values belong to
    // slightly different moments.
    std::string Time() const { return FormatTimeOfDay(ExportTokenEnvironment::Current().LocalNow()); }
    std::string FilePath() const;
    std::string CompactedFilePath() const;

    // Raises "FilePath", then "CompactedFilePath".
    void Refresh();
    // By Size; a null other throws ArgumentNullException "other".
    int CompareTo(const ExportLineItem* other) const;

    std::optional<std::string> GetToken(std::string_view name) const override;
    static std::string FormatValue(const Core::Utilities::ImagePropertyValue& value);
    static std::vector<Core::Utilities::FormatProperty> FormatProperties();

    // Checks a template: every token it may hold is replaced by a harmless stand-in.
    class Validator : public Core::Utilities::IFormatTokenSource {
      public:
        // The host may be null, and is by default, so code in this class must check host_ before
        // using it.
        explicit Validator(const IExportLineHost* host = nullptr);
        static Validator& Instance();
        // Public and mutable: a change made through Instance() is seen by everyone who uses that
        // shared object.
        std::string SizeGuid, LineGuid, PathGuid;
        std::optional<std::string> GetToken(std::string_view name) const override;
        bool IsValidFormat(const std::optional<std::string>& pattern, bool requireSize) const;
        static std::vector<Core::Utilities::FormatProperty> FormatProperties();

      private:
        const IExportLineHost* host_;
    };

  private:
    std::string Property(std::string_view canonicalName) const;
    static CultureNames UICultureNames();

    IExportLineHost* host_;
    // Starts at the lower limit of SetSize, so a line whose size was not set yet is still within
    // range.
    uint32_t size_ = 1;
    std::string layer_;
};

} // namespace Ostrel::Peekora::WinUI::Pages
