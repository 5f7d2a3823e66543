/*
 * Runs the display shader directly on Direct3D 11. The constructor prepares the objects that do
 * not depend on the image: shaders, sampler and constant buffer. Run uploads the packed samples to
 * a temporary texture, draws one triangle into a new output texture and returns it. Since Direct2D
 * uses the same immediate context, that part runs under the Direct2D factory's lock when one was
 * given. DeviceOf finds the device to construct the pass with.
 */
#include "Tarvo.Windows/Jp2DisplayPass.h"

#include <dxgi.h>

#include "Ostrel.DirectX/DirectXError.h"
#include "Ostrel.DirectX/PixelShaderEffect.h"
#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Tarvo.Windows/Jp2DisplayEffect.h"

namespace Tarvo::Windows {

using Microsoft::WRL::ComPtr;
using Ostrel::DirectX::ThrowIfFailed;

namespace {

// Holds the Direct2D lock for a scope, so that it is also released when an exception leaves the
// scope. A null lock makes it do nothing. Copying is disabled because a copy would call Leave a
// second time.
class MultithreadScope {
  public:
    explicit MultithreadScope(ID2D1Multithread* lock) : lock_(lock)
    {
        if (lock_)
            lock_->Enter();
    }
    ~MultithreadScope()
    {
        if (lock_)
            lock_->Leave();
    }
    MultithreadScope(const MultithreadScope&) = delete;
    MultithreadScope& operator=(const MultithreadScope&) = delete;

  private:
    ID2D1Multithread* lock_;
};

} // namespace

Jp2DisplayPass::Jp2DisplayPass(ID3D11Device* device, ID2D1Multithread* multithread)
    : device_(device), multithread_(multithread)
{
    if (!device)
        throw Ostrel::Peekora::Core::ArgumentNullException("device");
    // The bytecode is loaded once per process and shared, while the shader objects made from it
    // belong to this instance's device.
    static const auto vs = Ostrel::DirectX::PixelShaderEffectRuntime::LoadShader(&DisplayShaders(), "Jp2DisplayPass.cso");
    static const auto ps = Ostrel::DirectX::PixelShaderEffectRuntime::LoadShader(&DisplayShaders(), "Jp2Display.cso");
    ThrowIfFailed(device->CreateVertexShader(vs.data(), vs.size(), nullptr, vertexShader_.GetAddressOf()),
                  "CreateVertexShader");
    ThrowIfFailed(device->CreatePixelShader(ps.data(), ps.size(), nullptr, pixelShader_.GetAddressOf()),
                  "CreatePixelShader");
    D3D11_SAMPLER_DESC sampler{};
    // Point filtering returns single texels without blending neighbours, which would mix packed
    // sample values before the shader has decoded them.
    sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    sampler.MaxLOD = D3D11_FLOAT32_MAX;
    sampler.ComparisonFunc = D3D11_COMPARISON_NEVER;
    ThrowIfFailed(device->CreateSamplerState(&sampler, sampler_.GetAddressOf()), "CreateSamplerState");
    D3D11_BUFFER_DESC buffer{};
    // Direct3D 11 requires a constant buffer size that is a multiple of 16 bytes, so
    // Jp2DisplayConstants must keep to that.
    buffer.ByteWidth = sizeof(Jp2DisplayConstants);
    buffer.Usage = D3D11_USAGE_DEFAULT;
    buffer.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    ThrowIfFailed(device->CreateBuffer(&buffer, nullptr, constants_.GetAddressOf()), "CreateBuffer");
}

// packed must hold width * height * 4 values with no gap between rows. A zero width or height
// makes texture creation fail and throws.
ComPtr<ID3D11Texture2D> Jp2DisplayPass::Run(const Jp2DisplayConstants& constants, const uint16_t* packed,
                                            uint32_t width, uint32_t height)
{
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R16G16B16A16_UNORM;
    desc.SampleDesc.Count = 1;
    // An immutable texture takes its content at creation, so no upload through the shared context
    // is needed.
    desc.Usage = D3D11_USAGE_IMMUTABLE;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    // One texel is four 16-bit channels, 8 bytes, so a width of 100 gives a row pitch of 800.
    D3D11_SUBRESOURCE_DATA data{packed, width * 8u, 0};
    ComPtr<ID3D11Texture2D> input;
    ThrowIfFailed(device_->CreateTexture2D(&desc, &data, input.GetAddressOf()), "CreateTexture2D");
    ComPtr<ID3D11ShaderResourceView> view;
    ThrowIfFailed(device_->CreateShaderResourceView(input.Get(), nullptr, view.GetAddressOf()),
                  "CreateShaderResourceView");

    // The description is reused for the output, which keeps the size and changes only format,
    // usage and binding.
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    ComPtr<ID3D11Texture2D> output;
    ThrowIfFailed(device_->CreateTexture2D(&desc, nullptr, output.GetAddressOf()), "CreateTexture2D");
    ComPtr<ID3D11RenderTargetView> target;
    ThrowIfFailed(device_->CreateRenderTargetView(output.Get(), nullptr, target.GetAddressOf()),
                  "CreateRenderTargetView");

    // The immediate context is shared with Direct2D: hold the factory's lock while using it.
    MultithreadScope scope(multithread_.Get());
    ComPtr<ID3D11DeviceContext> context;
    device_->GetImmediateContext(context.GetAddressOf());
    context->UpdateSubresource(constants_.Get(), 0, nullptr, constants.data(), 0, 0);
    D3D11_VIEWPORT viewport{0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1};
    // Clearing first removes bindings left by other users of the context and restores the
    // defaults: no blending, so shader output is stored as it is, and back-face culling, so the
    // triangle must wind clockwise.
    context->ClearState();
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetShader(vertexShader_.Get(), nullptr, 0);
    context->PSSetShader(pixelShader_.Get(), nullptr, 0);
    context->PSSetConstantBuffers(0, 1, constants_.GetAddressOf());
    context->PSSetShaderResources(0, 1, view.GetAddressOf());
    context->PSSetSamplers(0, 1, sampler_.GetAddressOf());
    context->RSSetViewports(1, &viewport);
    context->OMSetRenderTargets(1, target.GetAddressOf(), nullptr);
    // No vertex buffer or input layout is bound, so the vertex shader has to place the three
    // corners from the vertex index. The target is not cleared beforehand; the triangle therefore
    // has to cover the whole viewport.
    context->Draw(3, 0);
    // Unbinds the output as render target, so that it can be read as a shader resource afterwards.
    context->ClearState();
    context->Flush();
    return output;
}

// A 1 x 1 target bitmap is created only to reach its DXGI surface, which knows its device. The
// context must not be null, and the returned pointer holds its own reference after the probe is
// released.
ComPtr<ID3D11Device> Jp2DisplayPass::DeviceOf(ID2D1DeviceContext* context)
{
    D2D1_BITMAP_PROPERTIES1 props{};
    props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
    props.dpiX = props.dpiY = 96.0f;
    props.bitmapOptions = D2D1_BITMAP_OPTIONS_TARGET;
    ComPtr<ID2D1Bitmap1> probe;
    ThrowIfFailed(context->CreateBitmap(D2D1::SizeU(1, 1), nullptr, 0, &props, probe.GetAddressOf()), "CreateBitmap");
    ComPtr<IDXGISurface> surface;
    ThrowIfFailed(probe->GetSurface(surface.GetAddressOf()), "GetSurface");
    ComPtr<ID3D11Device> device;
    ThrowIfFailed(surface->GetDevice(IID_PPV_ARGS(device.GetAddressOf())), "GetDevice");
    return device;
}

} // namespace Tarvo::Windows
