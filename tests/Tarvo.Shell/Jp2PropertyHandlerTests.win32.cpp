/*
 * Checks the property store that the handler fills from a JPEG 2000 file or stream, using real
 * files and the COM interfaces. The fixture creates a handler, takes its IPropertyStore and then
 * initializes it, after which the helpers read values by canonical property name. An absent
 * property is expected to succeed with VT_EMPTY, so absence is tested through the variant's type
 * and not through an error code. Damaged content and a file that cannot be opened are kept apart:
 * the first still yields a store, the second makes the store calls fail.
 */
#include "Jp2TestFiles.h"
#include "ShellTestSupport.win32.h"
#include "Tarvo.Shell/Jp2PropertyHandler.h"

namespace {

using namespace ShellTests;
using Tarvo::Shell::Jp2PropertyHandler;

class PropertyHandler : public ComTest {
  protected:
    ComPtr<IPropertyStore> store;

    HRESULT InitializeFile(const std::filesystem::path& path)
    {
        auto init = Query<IInitializeWithFile>(new Jp2PropertyHandler());
        // The store is taken before Initialize so that it stays reachable when initialization
        // fails; InitializationResults depends on this.
        init.As(&store);
        return init->Initialize(path.c_str(), STGM_READ);
    }
    std::filesystem::path Write(const char* name, const std::vector<uint8_t>& bytes)
    {
        auto path = folder.Path() / name;
        WriteBytes(path, bytes);
        return path;
    }
    // The caller owns the returned variant. Numbers hold no memory and can be read straight from
    // the result, but a string must be released with PropVariantClear, as Text and TypeOf do.
    PROPVARIANT Get(const char* name)
    {
        PROPVARIANT v;
        PropVariantInit(&v);
        EXPECT_EQ(store->GetValue(Key(name), &v), S_OK) << name;
        return v;
    }
    std::wstring Text(const char* name)
    {
        auto v = Get(name);
        // The string is copied before the variant is cleared, because clearing frees pwszVal. The
        // marker text keeps a wrong type from passing as an empty string.
        std::wstring text = v.vt == VT_LPWSTR ? v.pwszVal : L"<not a string>";
        PropVariantClear(&v);
        return text;
    }
    VARTYPE TypeOf(const char* name)
    {
        auto v = Get(name);
        VARTYPE t = v.vt;
        PropVariantClear(&v);
        return t;
    }
};

TEST_F(PropertyHandler, PlainFileHoldsSizeDimensionsDepthAndCompression)
{
    ASSERT_EQ(InitializeFile(Fixture("photo_97_ict_4bpp_srgb.jp2")), S_OK);
    DWORD count = 0;
    ASSERT_EQ(store->GetCount(&count), S_OK);
    // The other five are width, height, dimensions, bit depth and compression.
    EXPECT_EQ(count, 6u); // the encoder's comment is the sixth
    auto w = Get("System.Image.HorizontalSize");
    EXPECT_EQ(w.vt, VT_UI4);
    EXPECT_EQ(w.ulVal, 640u);
    EXPECT_EQ(Get("System.Image.VerticalSize").ulVal, 480u);
    EXPECT_EQ(Text("System.Image.Dimensions"), L"640 x 480");
    EXPECT_EQ(Get("System.Image.BitDepth").ulVal, 8u);
    EXPECT_EQ(Text("System.Image.CompressionText"), L"JPEG 2000");
    // This fixture carries no resolution, and the store reports none rather than a default such as
    // 96.
    EXPECT_EQ(TypeOf("System.Image.HorizontalResolution"), VT_EMPTY);
    EXPECT_EQ(TypeOf("System.Comment"), VT_LPWSTR);

    PROPVARIANT value;
    InitPropVariantFromUInt32(1, &value);
    // The store is read-only: SetValue is refused, Commit succeeds with nothing to write, and the
    // width read afterwards is still 640.
    EXPECT_EQ(store->SetValue(Key("System.Image.HorizontalSize"), value), STG_E_ACCESSDENIED);
    EXPECT_EQ(store->Commit(), S_OK);
    EXPECT_EQ(Get("System.Image.HorizontalSize").ulVal, 640u);
}

TEST_F(PropertyHandler, ResolutionCommentAndXmpAreStored)
{
    Jp2Extras extras;
    // 11811 pixels per metre x 0.0254 metres per inch = 299.9994, hence the tolerance of 0.01
    // around 300 below.
    extras.DisplayPixelsPerMetre = 11811;
    extras.Comment = "made for the property test";
    extras.Xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                 "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                 "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt><rdf:li "
                 "xml:lang=\"x-default\">Harbour</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF>"
                 "</x:xmpmeta>";
    // The new comment lands directly after SIZ, ahead of the encoder's own one, so the check on
    // System.Comment also shows that the earlier comment is the one reported.
    auto path = Write("extras.jp2", WithExtras(ReadBytes(Fixture("photo_97_ict_4bpp_srgb.jp2")), extras));
    ASSERT_EQ(InitializeFile(path), S_OK);
    auto dpi = Get("System.Image.HorizontalResolution");
    EXPECT_EQ(dpi.vt, VT_R8);
    EXPECT_NEAR(dpi.dblVal, 300.0, 0.01);
    EXPECT_NEAR(Get("System.Image.VerticalResolution").dblVal, 300.0, 0.01);
    EXPECT_EQ(Text("System.Comment"), L"made for the property test");
    EXPECT_EQ(Text("System.Title"), L"Harbour");
}

TEST_F(PropertyHandler, BrokenFilesStillGiveAStoreThatSaysWhy)
{
    auto bytes = ReadBytes(Fixture("photo_97_ict_4bpp_srgb.jp2"));
    bytes.resize(60); // the header box is cut
    // Initialize succeeds although the header is unusable. The single property is a comment with
    // the reason, and the dimensions stay absent instead of becoming zero.
    ASSERT_EQ(InitializeFile(Write("cut.jp2", bytes)), S_OK);
    DWORD count = 0;
    ASSERT_EQ(store->GetCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_FALSE(Text("System.Comment").empty());
    EXPECT_EQ(TypeOf("System.Image.HorizontalSize"), VT_EMPTY);
}

TEST_F(PropertyHandler, InitializationResults)
{
    EXPECT_EQ(InitializeFile(folder.Path() / "missing.jp2"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // The count and the key's pid start with non-zero values so that the test can see the failing
    // calls reset them.
    DWORD count = 7;
    EXPECT_EQ(store->GetCount(&count), E_FAIL);
    EXPECT_EQ(count, 0u);
    PROPERTYKEY key{};
    key.pid = 9;
    EXPECT_EQ(store->GetAt(0, &key), E_FAIL);
    EXPECT_EQ(key.pid, 0u);

    // One object is queried for all three ways to initialize. The refused null arguments must not
    // use it up, since the same object is initialized from a stream further down.
    auto file = Query<IInitializeWithFile>(new Jp2PropertyHandler());
    EXPECT_EQ(file->Initialize(nullptr, STGM_READ), E_INVALIDARG);
    ComPtr<IInitializeWithStream> stream;
    ASSERT_EQ(file.As(&stream), S_OK);
    EXPECT_EQ(stream->Initialize(nullptr, STGM_READ), E_INVALIDARG);
    ComPtr<IInitializeWithItem> item;
    ASSERT_EQ(file.As(&item), S_OK);
    EXPECT_EQ(item->Initialize(nullptr, STGM_READ), E_INVALIDARG);

    // A stream works like the file.
    auto input = OpenFileStream(Fixture("photo_97_ict_4bpp_srgb.jp2"));
    ASSERT_EQ(stream->Initialize(input.Get(), STGM_READ), S_OK);
    // Replaces the store of the failed handler, so that Get now reads from this object.
    ASSERT_EQ(stream.As(&store), S_OK);
    EXPECT_EQ(Get("System.Image.HorizontalSize").ulVal, 640u);
}

} // namespace
