/*
 * Wraps the embedded display shader as a custom Direct2D effect. Create registers the class with
 * the context's factory, instantiates it and hands back both the effect and its implementation
 * object; the caller then passes an upload to Set to supply the shader constants. DisplayShaders
 * also serves the plain Direct3D pass, which loads its shaders from the same module.
 */
#include "Tarvo.Windows/Jp2DisplayEffect.h"

#include <stdexcept>

#include "Ostrel.DirectX/DirectXError.h"
#include "Ostrel.Peekora.Core/ArgumentErrors.h"

// The sizes come as separate symbols because sizeof cannot be applied to an array declared without
// a bound.
extern const uint8_t Jp2DisplayShader[];
extern const size_t Jp2DisplayShader_size;
extern const uint8_t Jp2DisplayPassShader[];
extern const size_t Jp2DisplayPassShader_size;

namespace Tarvo::Windows {

using Microsoft::WRL::ComPtr;
using Ostrel::DirectX::EmbeddedModule;
using Ostrel::DirectX::EmbeddedResource;
using Ostrel::DirectX::PixelShaderEffect;

const GUID Jp2DisplayEffect::ClassId = {0x4b8f3e21, 0x9c6d, 0x4f0a, {0xb2, 0xe7, 0x5d, 0x1a, 0x8c, 0x3f, 0x6e, 0x90}};
const GUID Jp2DisplayEffect::ShaderId = {0x4b8f3e22, 0x9c6d, 0x4f0a, {0xb2, 0xe7, 0x5d, 0x1a, 0x8c, 0x3f, 0x6e, 0x90}};

const EmbeddedModule& DisplayShaders()
{
    static const EmbeddedResource resources[] = {
        {"Jp2Display.cso", {Jp2DisplayShader, Jp2DisplayShader_size}},
        {"Jp2DisplayPass.cso", {Jp2DisplayPassShader, Jp2DisplayPassShader_size}},
    };
    static const EmbeddedModule module{"Tarvo.Windows", resources};
    return module;
}

namespace {
// The bytecode is loaded once and then shared by all instances. If loading throws, the static
// stays uninitialised and the next call tries again.
const std::vector<uint8_t>& SharedShader()
{
    static const std::vector<uint8_t> bytes =
        Ostrel::DirectX::PixelShaderEffectRuntime::LoadShader(&DisplayShaders(), "Jp2Display.cso");
    return bytes;
}
} // namespace

Jp2DisplayEffect::Jp2DisplayEffect()
{
    auto& runtime = Runtime();
    runtime.ShaderId = ShaderId;
    runtime.Shader = SharedShader();
    runtime.InputCount = 1;
    // Sixteen floats, 64 bytes, all zero until Set replaces them.
    runtime.Constants.assign(16, 0.0f);
}

ComPtr<ID2D1Effect> Jp2DisplayEffect::Create(ID2D1DeviceContext* context, ComPtr<Jp2DisplayEffect>& implementation)
{
    if (!context)
        throw Ostrel::Peekora::Core::ArgumentNullException("context");
    ComPtr<ID2D1Factory> factory;
    context->GetFactory(factory.GetAddressOf());
    ComPtr<ID2D1Factory1> factory1;
    // Custom effects are registered through ID2D1Factory1, which the base factory interface does
    // not offer.
    Ostrel::DirectX::ThrowIfFailed(factory.As(&factory1), "QueryInterface(ID2D1Factory1)");
    PixelShaderEffect::Register(factory1.Get(), ClassId, Name, 1, [] { return new Jp2DisplayEffect(); });
    auto effect = PixelShaderEffect::Create<Jp2DisplayEffect>(context, ClassId, implementation);
    // Direct2D may hand out an effect whose transform graph it refused; it would draw nothing.
    if (!implementation->IsInitialized()) {
        implementation.Reset();
        throw std::logic_error("The effect " + PixelShaderEffect::FormatGuid(ClassId) + " could not be made.");
    }
    return effect;
}

// The constants must be stored before PushConstants, which takes no arguments and so works from
// the runtime's own copy.
void Jp2DisplayEffect::Set(const Jp2DisplayUpload& upload)
{
    auto constants = upload.Constants();
    Runtime().Constants.assign(constants.begin(), constants.end());
    Runtime().PushConstants();
}

} // namespace Tarvo::Windows
