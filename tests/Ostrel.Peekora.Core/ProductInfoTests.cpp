/*
 * Checks the identity and start-up helpers of Jp2ProductInfo: names derived from its constants,
 * file types picked by role, argument quoting, write permission, activation, the configuration
 * folder and the sister products. Text is compared exactly, so a changed constant shows up here.
 * The expected values assume a process without package identity and a machine without the packaged
 * app. Two tests change process-wide state, the host module path and the diagnostics sink, and
 * clear it again before they end.
 */
#include <gtest/gtest.h>

#include "CoreTestSupport.h"
#include "Ostrel.Diagnostics/DiagnosticsPlatform.h"
#include "Ostrel.Peekora.Core/ActivationMode.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"
#include "Ostrel.Peekora.Core/IOUtilities.h"
#include "Ostrel.Peekora.Core/Hosting/HostModule.h"
#include "Tarvo.Shell/Jp2ProductInfo.h"

using namespace Ostrel::Peekora::Core;
using Tarvo::Shell::Jp2ProductInfo;

namespace {

TEST(ProductInfoTests, ConstantsAndDerivedNames)
{
    Jp2ProductInfo product;
    EXPECT_EQ(product.ToString(), "Quarnel Preview");
    EXPECT_EQ(product.CompanyPrefix(), "OstrelKemdale");
    EXPECT_EQ(product.SingleInstanceKey(), "OstrelKemdale.Quarnel");
    EXPECT_EQ(product.PreviewRefreshEventName(), "Local\\Ostrel.Quarnel.PreviewRefresh");
    std::string store = product.StoreAppUserModelId();
    // Only the shape of the id is checked: 13 characters of publisher id follow the underscore,
    // then the four of "!App".
    ASSERT_EQ(store.size(), std::string("OstrelKemdale.QuarnelPreview_").size() + 13 + 4);
    EXPECT_EQ(store.substr(store.size() - 4), "!App");
    EXPECT_EQ(product.StorePackageFamilyName(), store.substr(0, store.size() - 4));
    EXPECT_EQ(product.PackageName(), "OstrelKemdale.QuarnelPreview");
    // Without a package model the store family is ours.
    EXPECT_EQ(product.PackageFamilyName(), product.StorePackageFamilyName());
    EXPECT_EQ(product.PackageAppUserModelId(), store);
    EXPECT_FALSE(product.DirectPackageFamilyName().has_value());
}

TEST(ProductInfoTests, OwnFamilyIgnoresCase)
{
    Jp2ProductInfo product;
    std::string family = product.StorePackageFamilyName();
    EXPECT_FALSE(product.IsOwnFamily(std::nullopt));
    EXPECT_TRUE(product.IsOwnFamily(family));
    std::string upper = family;
    // toupper is undefined for negative values, so each char goes through unsigned char first.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(product.IsOwnFamily(upper));
    // One extra letter must fail: the whole name is compared, not just its start.
    EXPECT_FALSE(product.IsOwnFamily(family + "x"));
}

TEST(ProductInfoTests, ExtensionsForRoles)
{
    Jp2ProductInfo product;
    const std::vector<std::string> all = {".jp2", ".j2k", ".j2c", ".jpc", ".jpt", ".jph"};
    EXPECT_EQ(product.ExtensionsFor(FileTypeRoles::Thumbnail | FileTypeRoles::Preview), all);
    // None asks for no role and so filters nothing out, whereas a role that no type carries gives
    // an empty list.
    EXPECT_EQ(product.ExtensionsFor(FileTypeRoles::None), all);
    EXPECT_TRUE(product.ExtensionsFor(FileTypeRoles::WicEncode).empty());
    EXPECT_EQ(product.FileTypes()[0].ToString(), ".jp2 OpenWithApp, Thumbnail, Preview, Properties, WicDecode");
    EXPECT_EQ(ToString(FileTypeRoles::None), "None");
    // 64 has no role name, so the text is the plain number.
    EXPECT_EQ(ToString(static_cast<FileTypeRoles>(64)), "64");
}

TEST(ProductInfoTests, QuotedArgument)
{
    // White space is what calls for quotes. Text already quoted at both ends stays as it is, and
    // so does a lone quote. The input `" x` only opens with a quote, so it is wrapped whole and
    // its inner quote is not escaped.
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {std::nullopt, std::nullopt},
        {"", ""},
        {"C:\\My Files\\a.jp2", "\"C:\\My Files\\a.jp2\""},
        {"a\tb", "\"a\tb\""},
        {"\"C:\\My Files\\a.jp2\"", "\"C:\\My Files\\a.jp2\""},
        {"\"", "\""},
        {"\" x", "\"\" x\""},
        {"C:\\a.jp2", "C:\\a.jp2"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(ProductInfo::QuotedArgument(input), expected) << input.value_or("<none>");
}

TEST(ProductInfoTests, OnlyTheAppWritesFiles)
{
    Jp2ProductInfo product;
    EXPECT_FALSE(product.IsAllowedToWriteFiles());
    // Names the running test program as the product's executable, in upper case and padded with
    // blanks. The permission check must therefore trim and ignore case to find a match.
    struct SelfNamed : Jp2ProductInfo {
        std::string ExecutableName() const override
        {
            auto exe = Ostrel::Diagnostics::Platform::ExecutablePath();
            std::string name = PathToUtf8(exe->filename());
            for (char& c : name)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return "  " + name + " ";
        }
    };
    EXPECT_TRUE(SelfNamed().IsAllowedToWriteFiles());
}

TEST(ProductInfoTests, ActivationNeedsTheShellModule)
{
    Jp2ProductInfo product;
    Ostrel::Peekora::Core::Hosting::HostModule::SetPath(std::nullopt);
    // 0x80004005 is E_FAIL, the answer when no module path is known.
    EXPECT_EQ(product.ActivateApplication("x"), static_cast<int32_t>(0x80004005));

    CoreTests::ScratchFolder folder;
    // Nothing is created at this path, so activation gets further than before but ends with
    // 0x80070002, the HRESULT for a file not found.
    auto module = folder.Path() / "shell" / "Tarvo.Shell.dll";
    Ostrel::Peekora::Core::Hosting::HostModule::SetPath(module);
    EXPECT_EQ(product.ActivateApplication("x"), static_cast<int32_t>(0x80070002));
    Ostrel::Peekora::Core::Hosting::HostModule::SetPath(std::nullopt);

    // The callback may run only after a successful activation. Waiting on the future keeps a wrong
    // call inside this test, where ADD_FAILURE can be charged to it.
    auto fut = product.ActivateApplicationInBackground("x", [] { ADD_FAILURE() << "called after a failure"; });
    fut.wait();
}

TEST(ProductInfoTests, ReleaseBuildsLookOnlyBesideTheModule)
{
    std::filesystem::path module = std::filesystem::path("C:") / "Program Files" / "Tarvo" / "Tarvo.Shell.dll";
    auto candidates = ProductInfo::ApplicationCandidates(module, "Quarnel.exe");
#ifdef NDEBUG
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0], module.parent_path() / "Quarnel.exe");
#else
    // Debug builds try two other places first; the folder of the module comes last.
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[2], module.parent_path() / "Quarnel.exe");
#endif
    // A bare file name has no parent folder to look in, so there are no candidates in either
    // build.
    EXPECT_TRUE(ProductInfo::ApplicationCandidates("Tarvo.Shell.dll", "Quarnel.exe").empty());
}

TEST(ProductInfoTests, ConfigurationFolderIsTheLocalApplicationDataQuarnelFolder)
{
    std::vector<std::string> traces;
    // The sink must be in place before the first request, because later ones are answered from the
    // cache and would trace nothing.
    Diagnostics::SetSink([&](TraceLevel, const std::string& text) { traces.push_back(text); });
    Jp2ProductInfo product;
    auto folder = product.ConfigurationDirectoryPath();
    // The sink refers to the local list of traces, so it is removed before that list goes away.
    Diagnostics::SetSink(nullptr);
    EXPECT_EQ(folder.filename(), "Quarnel");
    EXPECT_EQ(product.ConfigurationDirectoryPath(), folder); // cached
    // A shell-host process without the packaged app: the lookup fails with a warning first.
    bool warned = false;
    for (const auto& t : traces)
        warned = warned ||
                 t.find("No local folder for package '" + product.PackageFamilyName() + "': ") != std::string::npos;
    EXPECT_TRUE(warned);
#ifdef _WIN32
    std::string text = PathToUtf8(folder);
    EXPECT_EQ(text.rfind("C:\\users\\", 0), 0u) << text;
    // 22 is the length of the expected ending: 8 for \AppData, 6 for \Local and 8 for \Quarnel.
    EXPECT_TRUE(text.size() > 22 && text.substr(text.size() - 22) == "\\AppData\\Local\\Quarnel") << text;
#endif
}

TEST(ProductInfoTests, SisterProducts)
{
    Jp2ProductInfo product;
    auto sisters = product.SisterProducts();
    ASSERT_EQ(sisters.size(), 2u);
    EXPECT_EQ(sisters[0], SisterProduct::Table()[0]);
    EXPECT_FALSE(sisters[0].IsInstalled()); // no package installed here
    // Neither product names a package family: one has no app id at all, the other has nothing
    // before the exclamation mark. Both count as not installed.
    SisterProduct none("K", {}, "S", std::nullopt);
    SisterProduct bang("K", {}, "S", std::string("!App"));
    EXPECT_FALSE(none.IsInstalled());
    EXPECT_FALSE(bang.IsInstalled());
    // Parsing accepts braces and upper case, while the text form below has lower case and no
    // braces.
    auto guid = Guid::Parse("{2F67EACB-839C-4804-BC7C-8F8502EC4077}");
    ASSERT_TRUE(guid);
    SisterProduct row("Key1", *guid, "9ABC", std::string("Fam_x!App"));
    EXPECT_EQ(row.ToString(), "SisterProduct { Key = Key1, AppGuid = 2f67eacb-839c-4804-bc7c-8f8502ec4077, "
                              "StoreProductId = 9ABC, AppUserModelId = Fam_x!App, IsInstalled = False }");
    EXPECT_FALSE(row == none);
}

TEST(ProductInfoTests, ActivationModeText)
{
    ActivationMode mode;
    EXPECT_EQ(mode.ToString(), "ParsingName: '', IsHeadless: False, BatchPath: ''");
    mode.ParsingName = "C:\\a.jp2";
    mode.IsHeadless = true;
    mode.BatchPath = "b.txt";
    EXPECT_EQ(mode.ToString(), "ParsingName: 'C:\\a.jp2', IsHeadless: True, BatchPath: 'b.txt'");
}

} // namespace
