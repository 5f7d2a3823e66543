#pragma once
// Windows only. The display shader as a plain Direct3D 11 pass: where Direct2D cannot run
// the custom effect, packed samples are shaded into a B8G8R8A8 texture that Direct2D draws.
#include <d2d1_1.h>
#include <d3d11.h>
#include <wrl/client.h>

#include <cstdint>

#include "Tarvo.Windows/Jp2DisplayUpload.h"

namespace Tarvo::Windows {

class Jp2DisplayPass {
  public:
    // multithread: the Direct2D factory's lock, held around the immediate context (may be null).
    Jp2DisplayPass(ID3D11Device* device, ID2D1Multithread* multithread);

    // Premultiplied B8G8R8A8 texture (render target and shader resource) of width x height.
    Microsoft::WRL::ComPtr<ID3D11Texture2D> Run(const Jp2DisplayConstants& constants, const uint16_t* packed,
                                                uint32_t width, uint32_t height);

    // The Direct3D device behind a Direct2D context, found through a bitmap's DXGI surface.
    static Microsoft::WRL::ComPtr<ID3D11Device> DeviceOf(ID2D1DeviceContext* context);

  private:
    Microsoft::WRL::ComPtr<ID3D11Device> device_;
    Microsoft::WRL::ComPtr<ID2D1Multithread> multithread_;
    Microsoft::WRL::ComPtr<ID3D11VertexShader> vertexShader_;
    Microsoft::WRL::ComPtr<ID3D11PixelShader> pixelShader_;
    Microsoft::WRL::ComPtr<ID3D11SamplerState> sampler_;
    Microsoft::WRL::ComPtr<ID3D11Buffer> constants_;
};

} // namespace Tarvo::Windows
