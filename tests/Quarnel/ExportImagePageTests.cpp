// The export page on a manual dispatcher, clock and pool: the form from the settings and back,
// validation, the lines' commands, and the export's busy indicator and toasts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Ostrel.Peekora.Core/Localization.h"
#include "Quarnel/Pages/ExportImagePage.h"
#include "Quarnel/Pages/ViewerStrings.h"
#include "ViewerFakes.h"

namespace QuarnelTests {
namespace {

namespace Ui = Ostrel::Peekora::WinUI::Ui;
using Ostrel::Peekora::Core::ImageFormat;
using Ostrel::Peekora::Core::Utilities::Guid;

// Settings held in memory that log every save request with its arguments instead of writing a
// file. Tests can so count the saves and check their delay.
class RecordingSettings : public IAppSettings {
  public:
    Ostrel::Peekora::Core::PropertiesObject& Properties() override { return properties_; }
    void Serialize(bool force, int delayMilliseconds) override { Saves.push_back({force, delayMilliseconds}); }
    // Reads the stored text past the page, so a test sees what was written and not what the form
    // shows.
    std::optional<std::string> Text(const char* key) const { return properties_.GetNullifiedValue(key); }
    std::vector<std::pair<bool, int>> Saves;

  private:
    Ostrel::Peekora::Core::PropertiesObject properties_;
};

// A PNG encoder with transparency (chromakey) and a JPEG encoder without.
class FakeImaging final : public Ostrel::Peekora::Core::ImagingSystem {
  public:
    FakeImaging()
    {
        // The ids only have to differ from each other, so a container's id is its encoder's id
        // plus 100.
        auto encoder = [](uint32_t id, std::string ext, bool chromakey) {
            Ostrel::Peekora::Core::WicEncoderInfo e;
            e.Clsid = Guid{id, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
            e.ContainerFormat = Guid{id + 100, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
            e.FileExtensions = {std::move(ext)};
            e.SupportsChromakey = chromakey;
            return e;
        };
        // PNG comes first here, yet JPG is index 0 in the page's format box: the box does not
        // follow the order of this table.
        table_.Encoders = {encoder(1, ".png", true), encoder(2, ".jpg", false)};
    }
    const Ostrel::Peekora::Core::WicComponentTable& Components() const override { return table_; }
    void CreateEncoder(const Guid&) const override {}
    bool FindPackagesForUser(std::string_view) const override { return false; }

  private:
    Ostrel::Peekora::Core::WicComponentTable table_;
};

// A host that ignores what its elements report. Attaching the page to it is what loads the page,
// without a real window.
struct NullHost : Ui::IElementHost {
    void OnAttached(Ui::Element&) override {}
    void OnDetached(Ui::Element&) override {}
    void OnPropertyChanged(Ui::Element&, std::string_view) override {}
    void OnLayoutInvalidated(Ui::Element&) override {}
};

// Builds an export page whose clock, pool, settings and exporter are controlled by the test. The
// stored callback fills the settings before the page is built, as if an earlier session had left
// them. Several callbacks capture this, so a rig must not be copied or moved.
struct ExportPageRig {
    explicit ExportPageRig(std::function<void(RecordingSettings&)> stored = {})
    {
        Ostrel::Peekora::Core::Localization::SetResolver(ViewerStrings::English);
        if (stored)
            stored(*Settings);
        auto system = std::make_shared<FakeImaging>();
        ExportPageServices services;
        services.Dispatcher = Dispatcher.Ui;
        services.Pool = Pool;
        services.Settings = Settings;
        // The image formats come from the fake encoders. The PDF format needs no imaging system,
        // so the next line passes null and takes the first entry.
        services.ImageFormats = ImageFormat::Build(false, system);
        services.PdfFormat = ImageFormat::Build(true, nullptr).front();
        // Runs inside the pool's job. The request is logged before anything is thrown, so a
        // failing export can be examined too.
        services.RunExport = [this](const ExportRequest& request) {
            Requests.push_back(request);
            if (Failure)
                throw std::runtime_error(*Failure);
            return Outcome;
        };
        services.PicturesFolder = [] { return std::string("C:\\Users\\ann\\Pictures"); };
        services.OpenJp2File = [this] { ++OpenFileCalls; };
        Page = std::make_shared<ExportImagePage>(State, std::move(services));
        // Subscribed after the page was built, so notifications from its constructor are not
        // recorded.
        Page->PropertyChanged += [this](std::string_view name) { Notifications.emplace_back(name); };
    }
    // As the frame shows a cached page: navigated to, then loaded.
    void Show(bool pdf = false)
    {
        Page->OnNavigatedTo(std::any(pdf));
        // A page that is loaded already is not attached again, so a second Show only switches
        // between image and PDF mode.
        if (!Page->IsLoaded())
            Page->AttachHost(&Host);
    }
    std::vector<uint32_t> Sizes() const
    {
        std::vector<uint32_t> sizes;
        for (ExportLineItem* line : Page->ExportLines())
            sizes.push_back(line->Size());
        return sizes;
    }
    std::vector<std::string> Toasts() const
    {
        std::vector<std::string> toasts;
        // The newest toast comes last, which the tests rely on when they read back().
        for (const auto& active : Page->Toasts().Service().ActiveToasts())
            toasts.push_back(active.Control->Title().Text() + ": " + active.Control->Message().Text());
        return toasts;
    }
    // The name must belong to a control on the page, as the result of the search is not checked.
    void Click(const char* name) { Ui::FindNamed(Page.get(), name)->Invoke(); }

    std::shared_ptr<RecordingSettings> Settings = std::make_shared<RecordingSettings>();
    // Needs Settings, which therefore has to be declared before it.
    AppState State{Settings};
    ManualDispatcher Dispatcher{std::make_shared<ManualClock>()};
    std::shared_ptr<ManualPool> Pool = std::make_shared<ManualPool>();
    NullHost Host;
    std::shared_ptr<ExportImagePage> Page;
    std::vector<ExportRequest> Requests;
    ExportOutcome Outcome;
    std::optional<std::string> Failure;
    std::vector<std::string> Notifications;
    int OpenFileCalls = 0;
};

TEST(ExportImagePage, FirstOpenShowsTheDefaultsAndStoresNoSizes)
{
    ExportPageRig rig;
    rig.State.SetDocumentParsingName(std::string("C:\\maps\\site.jp2"));
    rig.Show();
    auto& page = *rig.Page;
    EXPECT_EQ(page.FormatBox().ValueText(), "PNG");
    // With no folder stored, the form proposes a Quarnel folder inside the pictures folder that
    // the service returns.
    EXPECT_EQ(page.FolderBox().Text(), "C:\\Users\\ann\\Pictures\\Quarnel");
    EXPECT_EQ(page.PatternBox().Text(), "{name}_{size}");
    EXPECT_EQ(rig.Sizes(), (std::vector<uint32_t>{256, 512, 1024, 2048}));
    // The default sizes are only shown. The key stays absent until a line is changed, so opening
    // the page alone fixes nothing in the settings.
    EXPECT_EQ(rig.Settings->Text("OutputSizes"), std::nullopt);
    EXPECT_TRUE(page.OverwriteSwitch().IsOn());
    EXPECT_TRUE(page.TransparencySwitch().IsOn());
    EXPECT_FALSE(page.HasError());
    EXPECT_EQ(page.Title(), "Export site.jp2 as images");
    // {name} becomes site, {size} becomes 256, and the extension comes from the chosen format.
    EXPECT_EQ(page.SampleText().Text(), "Sample for 256 pixels: site_256.png");
    EXPECT_EQ(page.ExportLines()[1]->FilePath(), "C:\\Users\\ann\\Pictures\\Quarnel\\site_512.png");
    EXPECT_TRUE(Ui::FindNamed(&page, "DocumentPanel")->IsVisible());
    EXPECT_FALSE(Ui::FindNamed(&page, "NoDocumentPanel")->IsVisible());

    // Closing the document must change the title and swap the panels at once, without a new
    // navigation.
    rig.State.SetDocumentParsingName(std::nullopt);
    EXPECT_EQ(page.Title(), "Export");
    EXPECT_EQ(page.Header().Title(), "Export");
    EXPECT_TRUE(Ui::FindNamed(&page, "NoDocumentPanel")->IsVisible());
    rig.Click("OpenFileButton");
    EXPECT_EQ(rig.OpenFileCalls, 1);
}

TEST(ExportImagePage, StoredSizesKeepTheirOrderAndRefuseTooLargeOnes)
{
    ExportPageRig rig([](RecordingSettings& s) { s.Properties().SetPropertyValue(std::string("300;100 x,,"), "OutputSizes"); });
    rig.Show();
    // The x and the empty parts give no line, and the sizes keep their stored order instead of
    // being sorted.
    EXPECT_EQ(rig.Sizes(), (std::vector<uint32_t>{300, 100}));
    EXPECT_EQ(rig.Settings->Text("OutputSizes"), "300;100 x,,") << "opening writes nothing back";

    ExportPageRig big([](RecordingSettings& s) { s.Properties().SetPropertyValue(std::string("20000"), "OutputSizes"); });
    big.State.SetDocumentParsingName(std::string("C:\\maps\\site.jp2"));
    big.Show();
    // 20000 is more than a line accepts. The line still appears but holds 0, so the user sees that
    // there was an entry.
    EXPECT_EQ(big.Sizes(), (std::vector<uint32_t>{0}));
    // With no usable line the returned task is already finished and nothing reaches the pool.
    EXPECT_TRUE(big.Page->ExportAsync()->IsCompleted());
    EXPECT_TRUE(big.Pool->Jobs.empty()) << "a line of size 0 is no job";
}

TEST(ExportImagePage, ValidationShowsTheFirstFailingRule)
{
    ExportPageRig rig;
    rig.State.SetDocumentParsingName(std::string("C:\\maps\\site.jp2"));
    rig.Show();
    auto& page = *rig.Page;
    struct Case {
        std::function<void()> Change;
        const char* Message;
    };
    // The changes build on one another on the same page, so their order matters: the share path
    // repairs the folder before the pattern is broken. {name} alone fails because all four lines
    // would get the name site.png. A backslash in the pattern and the {filepath} token are refused
    // as well.
    const Case cases[] = {
        {[&] { page.FolderBox().SetText("relative\\out"); }, "The output folder is not a valid full path."},
        {[&] { page.FolderBox().SetText("C:\\out\\..\\x"); }, "The output folder is not a valid full path."},
        {[&] { page.FolderBox().SetText("\\\\server\\share"); }, ""},
        {[&] { page.PatternBox().SetText("{name}"); }, "The file name pattern is not valid; several sizes need the size token."},
        {[&] { page.PatternBox().SetText("{name}\\{size}"); }, "The file name pattern is not valid; several sizes need the size token."},
        {[&] { page.PatternBox().SetText("{filepath}_{size}"); }, "The file name pattern is not valid; several sizes need the size token."},
        {[&] { page.PatternBox().SetText("{name}_{size}"); }, ""},
        {[&] { page.FormatBox().SetSelectedIndex(-1); }, "Choose an output format."},
        {[&] { page.FormatBox().SetSelectedIndex(1); }, ""},
        {[&] { page.OnClearExportLinesButtonClick(); }, "Add at least one size."},
    };
    for (const Case& c : cases) {
        rig.Notifications.clear();
        c.Change();
        SCOPED_TRACE(c.Message);
        EXPECT_EQ(page.ErrorText(), c.Message);
        // An empty message stands for a valid form. The flag, the error area and the export button
        // must agree with the text at each step, or the user could start an export that the form
        // reports as wrong.
        EXPECT_EQ(page.HasError(), *c.Message != 0);
        EXPECT_EQ(page.ErrorArea().IsVisible(), *c.Message != 0);
        EXPECT_EQ(page.ExportButton().IsEnabled(), *c.Message == 0);
    }
    // The text changes and its notifications come in order; the same text raises nothing.
    page.OnAddExportLineButtonClick();
    // Adding a line settles the last error, so the text becomes empty and both notifications are
    // raised.
    auto at = std::find(rig.Notifications.begin(), rig.Notifications.end(), "ErrorText");
    ASSERT_NE(at, rig.Notifications.end());
    EXPECT_EQ(*(at + 1), "HasError");
    rig.Notifications.clear();
    // Validating an unchanged form gives the same text again and must stay silent.
    page.Validate();
    EXPECT_TRUE(rig.Notifications.empty());
}

TEST(ExportImagePage, PdfModeHidesTheFormatRowAndExportsPdfFiles)
{
    ExportPageRig rig;
    rig.State.SetDocumentParsingName(std::string("C:\\maps\\site.jp2"));
    rig.Show();
    auto& page = *rig.Page;
    page.FormatBox().SetSelectedIndex(0); // JPG: no transparency
    EXPECT_FALSE(page.TransparencySwitch().IsEnabled());
    // JPG is still selected in the box, but the transparency switch now follows the PDF format and
    // is enabled again.
    rig.Show(true);
    EXPECT_FALSE(page.FormatRow().IsVisible());
    EXPECT_EQ(page.CurrentFormat(), page.PdfFormat());
    EXPECT_TRUE(page.TransparencySwitch().IsEnabled());
    page.FormatBox().SetSelectedIndex(-1); // the combo box plays no part
    EXPECT_FALSE(page.HasError());
    EXPECT_EQ(page.Title(), "Export site.jp2 as PDF");
    EXPECT_EQ(page.ExportLines()[0]->FilePath(), "C:\\Users\\ann\\Pictures\\Quarnel\\site_256.pdf");
    // The empty choice made in PDF mode was kept. It had no effect there, but back in image mode
    // it counts and brings the error.
    rig.Show(false);
    EXPECT_TRUE(page.FormatRow().IsVisible());
    EXPECT_EQ(page.ErrorText(), "Choose an output format.");
}

TEST(ExportImagePage, LineCommandsKeepTheLinesSortedAndStored)
{
    ExportPageRig rig;
    rig.State.SetDocumentParsingName(std::string("C:\\maps\\site.jp2"));
    rig.Show();
    // Drops the saves made so far, so the loop below sees only those of the line commands.
    rig.Settings->Saves.clear();
    // Index 1 is the line of 512.
    rig.Click("RemoveExportLine1");
    EXPECT_EQ(rig.Sizes(), (std::vector<uint32_t>{256, 1024, 2048}));
    // Adding takes the smallest default size that is missing, here 512, and puts it in its sorted
    // place.
    rig.Click("AddExportLineButton");
    EXPECT_EQ(rig.Sizes(), (std::vector<uint32_t>{256, 512, 1024, 2048}));
    EXPECT_EQ(rig.Settings->Text("OutputSizes"), "256,512,1024,2048");
    // The saves are not forced and carry a delay of 300 ms.
    for (const auto& save : rig.Settings->Saves)
        EXPECT_EQ(save, (std::pair<bool, int>{false, 300}));

    rig.Page->ExportLines()[3]->SetSize(8192);
    EXPECT_EQ(rig.Settings->Text("OutputSizes"), "256,512,1024,8192") << "a size change is stored too";
    // The lines are now 256, 512, 2048 and 8192, which leaves 1024 free again.
    rig.Page->ExportLines()[2]->SetSize(2048);
    rig.Click("AddExportLineButton"); // 1024 is a default size again
    // All four default sizes are present now, so the largest one is doubled: 8192 gives 16384. The
    // next click would need 32768, so it adds no line and shows the warning.
    rig.Click("AddExportLineButton");
    EXPECT_EQ(rig.Sizes(), (std::vector<uint32_t>{256, 512, 1024, 2048, 8192, 16384}));
    rig.Click("AddExportLineButton");
    EXPECT_EQ(rig.Sizes().size(), 6u);
    EXPECT_EQ(rig.Toasts(), (std::vector<std::string>{
                                "Warning: The largest size is reached: no larger size can be added."}));

    rig.Click("ClearExportLinesButton");
    EXPECT_TRUE(rig.Sizes().empty());
    // Clearing removes the key instead of storing an empty list. An absent key is also what a
    // first open finds, and that gives the default sizes.
    EXPECT_EQ(rig.Settings->Text("OutputSizes"), std::nullopt);
}

TEST(ExportImagePage, NumberBoxValuesAreCutToSizes)
{
    // Fractions are cut off and not rounded, so 300.9 gives 300. Negative values and NaN give 0,
    // and values beyond the range are held at 4294967295. The limits have to be applied before the
    // conversion, because casting a double that does not fit into an integer type is undefined in
    // C++.
    const std::pair<double, uint32_t> cases[] = {
        {300.9, 300}, {-5, 0}, {std::nan(""), 0}, {4294967295.5, 4294967295u}, {4294967296.0, 4294967295u},
        {1e300, 4294967295u}, {-std::numeric_limits<double>::infinity(), 0}};
    for (auto [value, size] : cases)
        EXPECT_EQ(ExportImagePage::ToSize(value), size) << value;

    ExportPageRig rig;
    rig.Show();
    // The cast is not checked at run time, so this name must stay with a NumberBox.
    auto* box = static_cast<Ui::NumberBox*>(Ui::FindNamed(rig.Page.get(), "ExportLineSize0"));
    box->SetValue(300.7);
    EXPECT_EQ(rig.Sizes()[0], 300u);
    // The box is set back to the cut value, so that it shows the size the line really holds.
    EXPECT_EQ(box->Value(), 300);
    box->SetValue(20000); // the line refuses it and the box shows what the line kept
    EXPECT_EQ(rig.Sizes()[0], 300u);
    EXPECT_EQ(box->Value(), 300);
}

TEST(ExportImagePage, FormChangesAreWrittenBackAndSavedLater)
{
    ExportPageRig rig;
    rig.Show();
    rig.Settings->Saves.clear();
    auto& page = *rig.Page;
    page.FolderBox().SetText("D:\\out");
    page.PatternBox().SetText("{size}-{name}");
    // Both switches start on, so one Invoke each turns them off.
    page.OverwriteSwitch().Invoke();
    page.TransparencySwitch().Invoke();
    page.FormatBox().SetSelectedIndex(0);
    EXPECT_EQ(rig.Settings->Text("OutputFolder"), "D:\\out");
    EXPECT_EQ(rig.Settings->Text("OutputFileNamePattern"), "{size}-{name}");
    // The format is stored by its name and not by its index, so the choice does not depend on the
    // order of the list.
    EXPECT_EQ(rig.Settings->Text("ImageFormat"), "JPG");
    EXPECT_FALSE(page.Overwrite());
    EXPECT_FALSE(page.PreserveTransparency());
    // Five edits, five save requests: each change asks for its own.
    EXPECT_EQ(rig.Settings->Saves, (std::vector<std::pair<bool, int>>(5, {false, 300})));

    // A later load keeps the form; the stored values come back in a new page.
    page.AttachHost(nullptr);
    page.AttachHost(&rig.Host);
    EXPECT_EQ(page.FolderBox().Text(), "D:\\out");
    // Only the stored properties are handed to the new rig, so what its form shows must have
    // passed through the settings.
    ExportPageRig again([&](RecordingSettings& s) {
        for (const auto& [key, value] : rig.Settings->Properties().Snapshot())
            s.Properties().SetPropertyValue(value, key);
    });
    again.Show();
    EXPECT_EQ(again.Page->FormatBox().ValueText(), "JPG");
    EXPECT_EQ(again.Page->PatternBox().Text(), "{size}-{name}");
    EXPECT_FALSE(again.Page->OverwriteSwitch().IsOn());
}

TEST(ExportImagePage, ExportShowsBusyOnlyAfter400MsAndReportsInToasts)
{
    ExportPageRig rig;
    rig.State.SetDocumentParsingName(std::string("C:\\maps\\site.jp2"));
    rig.Show();
    auto& page = *rig.Page;
    page.FolderBox().SetText("C:\\out");
    // Clearing and adding twice leaves the first two default sizes, 256 and 512, and so exactly
    // two jobs in the request.
    page.OnClearExportLinesButtonClick();
    page.OnAddExportLineButtonClick();
    page.OnAddExportLineButtonClick();
    // One file written and one refused, so that both kinds of toast appear.
    rig.Outcome = {1, {{ExportProblemKind::AlreadyExists, "C:\\out\\site_256.png", std::nullopt}}};

    auto task = page.ExportAsync();
    // While the first export is pending, another call returns a finished task and queues nothing,
    // so the same files are not written twice.
    EXPECT_TRUE(page.ExportAsync()->IsCompleted()) << "a second export waits for none";
    EXPECT_EQ(rig.Pool->Jobs.size(), 1u);
    // The indicator is still hidden after 399 ms on the manual clock and appears with the 400th.
    rig.Dispatcher.Advance(399);
    EXPECT_FALSE(page.BusyIndicator().IsVisible());
    rig.Dispatcher.Advance(1);
    EXPECT_TRUE(page.BusyIndicator().IsVisible());
    // The job does the export on the pool's side. The page learns of the outcome only when the
    // dispatcher is drained, and then hides the indicator and finishes the task.
    rig.Pool->RunNext();
    rig.Dispatcher.Drain();
    EXPECT_TRUE(task->IsCompleted());
    EXPECT_FALSE(task->Failure());
    EXPECT_FALSE(page.BusyIndicator().IsVisible());
    EXPECT_FALSE(page.IsExporting());
    // Problems are reported first and the number of exported files last.
    EXPECT_EQ(rig.Toasts(), (std::vector<std::string>{
                                "Warning: The file C:\\out\\site_256.png already exists and overwriting is off.",
                                "Information: 1 file(s) exported."}));
    // Stops the test if no request arrived, because the next line reads the first one.
    ASSERT_EQ(rig.Requests.size(), 1u);
    const ExportRequest& request = rig.Requests[0];
    EXPECT_EQ(request.DocumentPath, "C:\\maps\\site.jp2");
    EXPECT_EQ(request.Jobs, (std::vector<ExportJob>{{256, "C:\\out\\site_256.png"}, {512, "C:\\out\\site_512.png"}}));
    EXPECT_TRUE(request.Overwrite);
    EXPECT_TRUE(request.KeepTransparency);
    // The PDF properties are filled for an image export as well. The title is the document's file
    // name without its extension.
    EXPECT_EQ(request.Pdf.Title, "site");
    EXPECT_EQ(request.Pdf.Author, std::nullopt);
    EXPECT_EQ(request.Pdf.Creator, "Quarnel");

    // Quick exports never show the indicator; a failure of the worker is shown, not raised.
    rig.Failure = "disk gone";
    page.OnExport();
    // The job is finished before the clock moves, so when the 400 ms have passed there is no
    // running export left to show.
    rig.Pool->RunNext();
    rig.Dispatcher.Advance(1000);
    EXPECT_FALSE(page.BusyIndicator().IsVisible());
    EXPECT_FALSE(page.IsExporting());
    EXPECT_EQ(rig.Toasts().back(), "Warning: Exporting C:\\maps\\site.jp2 failed: disk gone");

    rig.State.SetDocumentParsingName(std::nullopt);
    // Without a document the call ends at once and queues no job.
    EXPECT_TRUE(page.ExportAsync()->IsCompleted());
    EXPECT_EQ(rig.Pool->Jobs.size(), 0u);
}

TEST(ExportImagePage, OpenFolderWarnsAboutAMissingFolder)
{
    ExportPageRig rig;
    rig.Show();
    // This is a well-formed full path, which the form's validation accepts. That the folder is
    // missing is noticed only when the button tries to open it.
    rig.Page->FolderBox().SetText("C:\\no\\such\\folder");
    rig.Click("OpenFolderButton");
    EXPECT_EQ(rig.Toasts(), (std::vector<std::string>{"Warning: The output folder does not exist."}));
}

} // namespace
} // namespace QuarnelTests
