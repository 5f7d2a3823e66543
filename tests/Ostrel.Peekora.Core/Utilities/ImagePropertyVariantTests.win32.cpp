// XMP values through to a shell property store, as the property handler fills it.
#include "Ostrel.Peekora.Core/Utilities/ImagePropertyVariant.h"

#include <gtest/gtest.h>

#include <propsys.h>
#include <propvarutil.h>

using namespace Ostrel::Peekora::Core::Utilities;

// Takes one XMP packet through parsing, property mapping and PROPVARIANT conversion, then reads
// each value back from the store by its canonical name, so both the variant type and the value are
// checked.
TEST(ImagePropertyVariantTests, XmpValuesInAPropertyStore)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    auto xmp = XmpProperties::Parse(
        R"~(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmlns:tiff="http://ns.adobe.com/tiff/1.0/" xmp:Rating="3" xmp:CreateDate="2024-03-15T14:30:05+01:00" tiff:Orientation="6"><dc:title><rdf:Alt><rdf:li xml:lang="ja">富士山</rdf:li></rdf:Alt></dc:title><dc:subject><rdf:Bag><rdf:li>a</rdf:li><rdf:li>b</rdf:li></rdf:Bag></dc:subject></rdf:Description></rdf:RDF></x:xmpmeta>)~");
    ASSERT_TRUE(xmp);
    ImageProperties props;
    props.Add(&*xmp);
    IPropertyStore* store = nullptr;
    ASSERT_HRESULT_SUCCEEDED(PSCreateMemoryPropertyStore(IID_PPV_ARGS(&store)));
    for (const auto& p : props.Properties()) {
        PROPVARIANT v;
        ASSERT_HRESULT_SUCCEEDED(ToPropVariant(p, &v)) << p.ToString();
        EXPECT_HRESULT_SUCCEEDED(store->SetValue(ToPropertyKey(p.Key), v));
        PropVariantClear(&v);
    }
    // The ASSERT macros need a function returning void, and here they leave only the lambda, not
    // the test.
    auto get = [&](const char* name, PROPVARIANT& v) {
        PropertyKey key;
        ASSERT_TRUE(ImageProperties::TryGetKey(name, key));
        PropVariantInit(&v);
        ASSERT_HRESULT_SUCCEEDED(store->GetValue(ToPropertyKey(key), &v));
    };
    PROPVARIANT v;
    get("System.Title", v);
    ASSERT_EQ(v.vt, VT_LPWSTR);
    // The characters of dc:title as UTF-16 units.
    EXPECT_STREQ(v.pwszVal, L"\u5bcc\u58eb\u5c71");
    PropVariantClear(&v);
    get("System.Keywords", v);
    // The two items of the dc:subject bag arrive as one vector of strings, in document order.
    ASSERT_EQ(v.vt, VT_VECTOR | VT_LPWSTR);
    ASSERT_EQ(v.calpwstr.cElems, 2u);
    EXPECT_STREQ(v.calpwstr.pElems[1], L"b");
    PropVariantClear(&v);
    get("System.Rating", v);
    EXPECT_EQ(v.vt, VT_UI4);
    // Three stars become 50 on the shell's scale of 1 to 99.
    EXPECT_EQ(v.ulVal, 50u);
    get("System.Photo.Orientation", v);
    EXPECT_EQ(v.vt, VT_UI2);
    EXPECT_EQ(v.uiVal, 6);
    get("System.Photo.DateTaken", v);
    ASSERT_EQ(v.vt, VT_FILETIME);
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&v.filetime, &st));
    EXPECT_EQ(st.wYear, 2024);
    EXPECT_EQ(st.wMonth, 3);
    EXPECT_EQ(st.wDay, 15);
    // A FILETIME holds UTC, so 14:30:05 at +01:00 comes back as 13:30:05.
    EXPECT_EQ(st.wHour, 13);
    EXPECT_EQ(st.wMinute, 30);
    EXPECT_EQ(st.wSecond, 5);
    store->Release();

    // A property without a value has no variant type to map to and must be refused.
    ImageProperty none{PropertyKey{}, std::monostate{}, std::nullopt};
    EXPECT_EQ(ToPropVariant(none, &v), E_INVALIDARG);
    CoUninitialize();
}
