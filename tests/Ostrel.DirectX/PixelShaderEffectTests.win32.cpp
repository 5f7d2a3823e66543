/*
 * Checks the parts of PixelShaderEffect that need no drawing: the registration XML, the mapping of
 * rectangles between inputs and output, and the errors for bad or missing registrations. The
 * mapping tests call the effect's methods directly on an object they build themselves, changing
 * its Runtime() settings between calls. The last test needs a real device and factory.
 */
#include "Ostrel.DirectX/PixelShaderEffect.h"

#include <gtest/gtest.h>

#include "DirectXTestDevice.h"
#include "Ostrel.Diagnostics/ExceptionInfo.h"

namespace {

using Ostrel::DirectX::PixelShaderEffect;

// Sets two inputs in the constructor, so the input count holds before any test touches the
// settings.
class TestEffect : public PixelShaderEffect {
  public:
    TestEffect() { Runtime().InputCount = 2; }
};

TEST(PixelShaderEffectTests, RegistrationXmlListsOneInputElementPerInput)
{
    auto one = PixelShaderEffect::RegistrationXml("Jp2Display", 1);
    EXPECT_EQ(one, L"<?xml version='1.0'?><Effect><Property name='DisplayName' type='string' value='Jp2Display'/>"
                   L"<Property name='Author' type='string' value='Ostrel Kemdale'/><Property name='Category' "
                   L"type='string' value='Color'/><Property name='Description' type='string' value='Jp2Display'/>"
                   L"<Inputs><Input name='Source0'/></Inputs></Effect>");
    auto none = PixelShaderEffect::RegistrationXml("X", 0);
    EXPECT_NE(none.find(L"<Inputs></Inputs>"), std::wstring::npos);
    // The format is lower case without braces, and the first two of the last eight bytes form the
    // fourth group.
    EXPECT_EQ(
        PixelShaderEffect::FormatGuid({0x4b8f3e21, 0x9c6d, 0x4f0a, {0xb2, 0xe7, 0x5d, 0x1a, 0x8c, 0x3f, 0x6e, 0x90}}),
        "4b8f3e21-9c6d-4f0a-b2e7-5d1a8c3f6e90");
}

TEST(PixelShaderEffectTests, RectanglesMapByMarginAndFixedInputs)
{
    Microsoft::WRL::ComPtr<TestEffect> effect;
    // Attach adds no reference of its own but takes over the one the new object starts with, so
    // leaving the test releases the object.
    effect.Attach(new TestEffect());
    effect->Runtime().Margin = 2;
    D2D1_RECT_L out{10, 10, 20, 20}, in[2]{};
    // The margin widens the output rectangle on all four sides: 10 - 2 = 8 and 20 + 2 = 22.
    ASSERT_EQ(effect->MapOutputRectToInputRects(&out, in, 2), S_OK);
    EXPECT_EQ(in[0].left, 8);
    EXPECT_EQ(in[0].top, 8);
    EXPECT_EQ(in[0].right, 22);
    EXPECT_EQ(in[0].bottom, 22);
    EXPECT_EQ(effect->GetInputCount(), 2u);

    // Input 0 gets a fixed rectangle that replaces the margin rule. Input 1 has none and still
    // follows the margin, so its right edge stays 22.
    effect->Runtime().InputRects = std::vector<std::optional<D2D1_RECT_L>>{D2D1_RECT_L{0, 0, 5, 5}, std::nullopt};
    ASSERT_EQ(effect->MapOutputRectToInputRects(&out, in, 2), S_OK);
    EXPECT_EQ(in[0].right, 5);
    EXPECT_EQ(in[1].right, 22);
    D2D1_RECT_L invalid{};
    // A change in an input with a fixed rectangle may affect any output pixel, so the result is a
    // practically unbounded area, from -2^30 to 2^30 - 1. Input 1 passes its rectangle on
    // unchanged; the margin of 2 is not added.
    ASSERT_EQ(effect->MapInvalidRect(0, {1, 2, 3, 4}, &invalid), S_OK);
    EXPECT_EQ(invalid.left, -1073741824);
    EXPECT_EQ(invalid.bottom, 1073741823);
    ASSERT_EQ(effect->MapInvalidRect(1, {1, 2, 3, 4}, &invalid), S_OK);
    EXPECT_EQ(invalid.left, 1);
    EXPECT_EQ(invalid.bottom, 4);

    // The opaque rectangle starts at 7 so that a zero afterwards proves it was written. Null
    // inputs with a count of 0 must be accepted.
    D2D1_RECT_L output{}, opaque{7, 7, 7, 7};
    ASSERT_EQ(effect->MapInputRectsToOutputRect(nullptr, nullptr, 0, &output, &opaque), S_OK);
    EXPECT_EQ(output.right, 0);
    EXPECT_EQ(opaque.left, 0);
}

TEST(PixelShaderEffectTests, AClassNeverRegisteredFailsWithThePlatformsError)
{
    DirectXTest::Device device;
    Microsoft::WRL::ComPtr<TestEffect> impl;
    const GUID unknown{0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
    try {
        PixelShaderEffect::Create(device.Context.Get(), unknown, impl);
        // Reached when Create does not throw. FAIL records the failure and returns from the test.
        FAIL();
    } catch (const Ostrel::Diagnostics::HResultError& e) {
        // A failing HRESULT has its top bit set and is therefore negative. The exact code is left
        // to the platform.
        EXPECT_LT(e.HResult(), 0);
    }
    EXPECT_FALSE(impl);
    EXPECT_THROW(PixelShaderEffect::Register(nullptr, unknown, "X", 1, [] { return new TestEffect(); }),
                 std::invalid_argument);
    // The factory is a real one here, so the missing creation function is what causes the
    // exception.
    EXPECT_THROW(PixelShaderEffect::Register(device.Factory.Get(), unknown, "X", 1, nullptr), std::invalid_argument);
}

} // namespace
