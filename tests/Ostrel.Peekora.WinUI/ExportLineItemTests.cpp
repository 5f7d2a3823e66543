#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.WinUI/Controls/ExportLinesView.h"
#include "Ostrel.Peekora.WinUI/Pages/ExportLineItem.h"

using namespace Ostrel::Peekora;
using WinUI::Pages::ExportLineItem;

namespace {

class FakeExportHost : public WinUI::Pages::IExportLineHost {
  public:
    std::vector<std::shared_ptr<ExportLineItem>>& Lines() override { return lines; }
    std::optional<std::string> DocumentPath() const override { return document; }
    std::optional<std::string> OutputFolder() const override { return folder; }
    std::optional<std::string> FileNameTemplate() const override { return pattern; }
    std::optional<std::string> FormatName() const override { return "PNG"; }
    std::optional<std::string> FormatExtension() const override { return extension; }
    bool KeepsTransparency() const override { return transparent; }
    const Core::Utilities::ImageProperties* Properties() const override { return &properties; }
    std::optional<std::string> GetToken(std::string_view name) const override
    {
        return name == "host" ? std::optional<std::string>("H") : std::nullopt;
    }
    std::optional<std::string> IndexText() const override { return std::nullopt; }
    uint32_t MaximumSize() const override { return maximum; }
    double PathWidth() const override { return 0; }
    void OnLinesChanged() override { ++changes; }

    void Set(std::string_view name, Core::Utilities::ImagePropertyValue value)
    {
        Core::Utilities::PropertyKey key;
        ASSERT_TRUE(Core::Utilities::ImageProperties::TryGetKey(name, key)) << name;
        properties.Set({key, std::move(value), std::nullopt});
    }

    std::vector<std::shared_ptr<ExportLineItem>> lines;
    std::optional<std::string> document = "/pictures/harbour.jp2";
    std::optional<std::string> folder = "out";
    std::optional<std::string> pattern = "{Name}_{Size}";
    std::optional<std::string> extension = ".png";
    bool transparent = true;
    Core::Utilities::ImageProperties properties;
    uint32_t maximum = 4096;
    int changes = 0;
};

std::string Expected(const std::string& name) { return (std::filesystem::path("out") / name).string(); }

TEST(ExportLineItem, SizeIsClampedAndChangesAreTold)
{
    FakeExportHost host;
    auto line = std::make_shared<ExportLineItem>(host);
    host.lines.push_back(line);
    std::vector<std::string> raised;
    line->PropertyChanged().Add([&](auto*, const std::string& name) { raised.push_back(name); });
    line->SetSize(0);
    EXPECT_EQ(line->Size(), 1u);
    EXPECT_TRUE(raised.empty()); // already 1
    line->SetSize(5000);
    EXPECT_EQ(line->Size(), 4096u);
    EXPECT_EQ(raised, (std::vector<std::string>{"Size", "FilePath", "CompactedFilePath"}));
    EXPECT_EQ(host.changes, 1);
    line->SetSize(4096);
    EXPECT_EQ(host.changes, 1);
    host.maximum = 0;
    EXPECT_THROW(line->SetSize(5), Core::ArgumentException);
    EXPECT_THROW((void)line->CompareTo(nullptr), Core::ArgumentNullException);
}

TEST(ExportLineItem, FilePathFromTheTemplateAndItsTokens)
{
    FakeExportHost host;
    host.Set("System.Title", std::string("Quay: north"));
    host.Set("System.Keywords", std::vector<std::string>{"sea", "boats"});
    host.Set("System.Photo.CameraManufacturer", std::string("Canon"));
    host.Set("System.Photo.CameraModel", std::string("canon EOS R5"));
    auto line = std::make_shared<ExportLineItem>(host);
    host.lines.push_back(line);
    line->SetSize(512);

    struct Case {
        std::optional<std::string> pattern;
        std::string path;
    };
    const Case cases[] = {
        {"{Name}_{Size}", Expected("harbour_512.png")},
        {"{prop: system.title }", Expected("Quay\u2666003A north.png")},
        {"{prop:Keywords}-{Keywords}", Expected("sea boats-sea boats.png")},
        {"{prop:NoSuchThing}x{Camera}", Expected("xcanon EOS R5.png")},
        {"{host}{TransparencyUpper}{Index}of{Count}", Expected("HTRANSPARENT0of1.png")},
        {"{FilePath}a", Expected("a.png")},
        {"...", ""}, // no valid file name: no path
        {"  ", ""},
        {"a<b", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern.value_or("(null)"));
        host.pattern = c.pattern;
        EXPECT_EQ(line->FilePath(), c.path);
    }
    host.pattern = "{Name}";
    host.folder = " ";
    EXPECT_EQ(line->FilePath(), "");
    host.folder = "out";
    host.extension = std::nullopt;
    EXPECT_EQ(line->FilePath(), "");
}

TEST(ExportLineItem, CameraJoinsMakeAndModel)
{
    struct Case {
        const char* make;
        const char* model;
        const char* camera;
    };
    const Case cases[] = {{"NIKON", "nikon Z 6", "nikon Z 6"},
                          {"Fujifilm", "X-T4", "Fujifilm X-T4"},
                          {"", "X-T4", "X-T4"},
                          {"Leica", "", "Leica"},
                          {"", "", ""}};
    for (const auto& c : cases) {
        FakeExportHost host;
        if (*c.make)
            host.Set("System.Photo.CameraManufacturer", std::string(c.make));
        if (*c.model)
            host.Set("System.Photo.CameraModel", std::string(c.model));
        ExportLineItem line(host);
        EXPECT_EQ(line.Camera(), c.camera) << c.make << "|" << c.model;
    }
}

TEST(ExportLineValidator, SizeIsRequiredOnlyForSeveralLines)
{
    FakeExportHost host;
    ExportLineItem::Validator validator(&host);
    EXPECT_TRUE(validator.IsValidFormat("{Name}", false));
    EXPECT_FALSE(validator.IsValidFormat("{Name}", true));
    EXPECT_TRUE(validator.IsValidFormat("{prop:Photo.ExposureTime}_{size}", true));
    EXPECT_TRUE(validator.IsValidFormat("{host}_{Size}", true));
    EXPECT_FALSE(validator.IsValidFormat(std::nullopt, false));
    EXPECT_FALSE(validator.IsValidFormat("a|b", false));
    EXPECT_NE(validator.SizeGuid, ExportLineItem::Validator().SizeGuid);
    EXPECT_EQ(validator.SizeGuid.size(), 36u);

    auto one = std::make_shared<ExportLineItem>(host);
    auto two = std::make_shared<ExportLineItem>(host);
    host.lines = {one};
    host.pattern = "{Name}";
    EXPECT_NE(one->FilePath(), "");
    host.lines.push_back(two);
    EXPECT_EQ(one->FilePath(), "");
}

TEST(ExportLinesView, AddTakesTheNextDefaultSizeThenDoubles)
{
    FakeExportHost host;
    host.maximum = 1500;
    WinUI::Controls::ExportLinesView view;
    EXPECT_EQ(view.OnAddClick(), nullptr); // no host
    view.SetHost(&host);
    std::vector<uint32_t> sizes;
    for (int i = 0; i < 8; ++i)
        sizes.push_back(view.OnAddClick()->Size());
    EXPECT_EQ(sizes, (std::vector<uint32_t>{16, 32, 48, 64, 256, 512, 1024, 1500}));
    EXPECT_EQ(host.changes, 8);

    host.lines.clear();
    for (uint32_t size : {16u, 256u}) {
        host.lines.push_back(std::make_shared<ExportLineItem>(host));
        host.lines.back()->SetSize(size);
    }
    view.OnAddClick();
    ASSERT_EQ(host.lines.size(), 3u);
    EXPECT_EQ(host.lines[1]->Size(), 32u);
    view.OnRemoveClick(host.lines[0].get());
    EXPECT_EQ(host.lines.front()->Size(), 32u);
    view.OnClearClick();
    EXPECT_TRUE(host.lines.empty());
}

TEST(ProgressPanel, StopKeepsWhatWasWrittenAndCancelNeedsConfirmation)
{
    auto source = std::make_shared<Ostrel::Threading::CancellationSource>();
    WinUI::Controls::ProgressPanel panel(source);
    panel.OnCancel(false);
    EXPECT_TRUE(panel.ButtonsEnabled());
    EXPECT_FALSE(panel.IsCancellationRequested());
    panel.OnStop();
    EXPECT_TRUE(panel.KeepsWritten());
    EXPECT_TRUE(panel.IsCancellationRequested());
    EXPECT_FALSE(panel.ButtonsEnabled());
    panel.OnCancel(true);
    EXPECT_TRUE(panel.KeepsWritten());

    WinUI::Controls::ProgressPanel cancelled(std::make_shared<Ostrel::Threading::CancellationSource>());
    cancelled.OnCancel(true);
    EXPECT_FALSE(cancelled.KeepsWritten());
    EXPECT_TRUE(cancelled.IsCancellationRequested());
    EXPECT_FALSE(cancelled.ButtonsEnabled());
}

} // namespace
