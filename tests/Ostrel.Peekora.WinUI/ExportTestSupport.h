/*
 * Stands in for the export page, so that export lines can be tested without a window. Its answers
 * come mostly from public fields that a test sets directly, and a new value is seen at the next
 * call. Changes reported by the lines are merely counted.
 */
#pragma once
// A scripted export page for the export lines and their views.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Ostrel.Peekora.WinUI/Pages/ExportLineItem.h"

using Ostrel::Peekora::WinUI::Pages::ExportLineItem;

class FakeExportHost : public Ostrel::Peekora::WinUI::Pages::IExportLineHost {
  public:
    std::vector<std::shared_ptr<ExportLineItem>>& Lines() override { return lines; }
    std::optional<std::string> DocumentPath() const override { return document; }
    std::optional<std::string> OutputFolder() const override { return folder; }
    std::optional<std::string> FileNameTemplate() const override { return pattern; }
    std::optional<std::string> FormatName() const override { return "PNG"; }
    std::optional<std::string> FormatExtension() const override { return extension; }
    bool KeepsTransparency() const override { return transparent; }
    const Ostrel::Peekora::Core::Utilities::ImageProperties* Properties() const override { return &properties; }
    std::optional<std::string> GetToken(std::string_view name) const override
    {
        // The one token the page itself supplies; other names get no value, which leaves them to
        // the line's own handling.
        return name == "host" ? std::optional<std::string>("H") : std::nullopt;
    }
    std::optional<std::string> IndexText() const override { return std::nullopt; }
    uint32_t MaximumSize() const override { return maximum; }
    double PathWidth() const override { return 0; }
    void OnLinesChanged() override { ++changes; }

    void Set(std::string_view name, Ostrel::Peekora::Core::Utilities::ImagePropertyValue value)
    {
        // A name that yields no key fails the test, but the assertion returns from this helper
        // only, so the caller runs on without the property.
        Ostrel::Peekora::Core::Utilities::PropertyKey key;
        ASSERT_TRUE(Ostrel::Peekora::Core::Utilities::ImageProperties::TryGetKey(name, key)) << name;
        properties.Set({key, std::move(value), std::nullopt});
    }

    std::vector<std::shared_ptr<ExportLineItem>> lines;
    // The source of {Name}, which becomes "harbour".
    std::optional<std::string> document = "/pictures/harbour.jp2";
    std::optional<std::string> folder = "out";
    std::optional<std::string> pattern = "{Name}_{Size}";
    std::optional<std::string> extension = ".png";
    bool transparent = true;
    Ostrel::Peekora::Core::Utilities::ImageProperties properties;
    // Upper bound for a line's size; 0 makes SetSize throw.
    uint32_t maximum = 4096;
    int changes = 0;
};

