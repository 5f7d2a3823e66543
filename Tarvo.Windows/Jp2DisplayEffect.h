#pragma once
// Windows only. The one-input display effect "Jp2Display" running Jp2Display.cso; Set fills
// its constants from a Jp2DisplayUpload.
#include <wrl/client.h>

#include "Ostrel.DirectX/PixelShaderEffect.h"
#include "Tarvo.Windows/Jp2DisplayUpload.h"

namespace Tarvo::Windows {

class Jp2DisplayEffect : public Ostrel::DirectX::PixelShaderEffect {
  public:
    // {4b8f3e21-9c6d-4f0a-b2e7-5d1a8c3f6e90}
    static const GUID ClassId;
    // {4b8f3e22-9c6d-4f0a-b2e7-5d1a8c3f6e90}
    static const GUID ShaderId;
    static constexpr const char* Name = "Jp2Display";

    // Registers the class with the context's factory and makes an instance. Throws when
    // Direct2D cannot make it or cannot run it (a stubbed transform graph, as under Wine).
    static Microsoft::WRL::ComPtr<ID2D1Effect> Create(ID2D1DeviceContext* context,
                                                      Microsoft::WRL::ComPtr<Jp2DisplayEffect>& implementation);

    Jp2DisplayEffect();
    void Set(const Jp2DisplayUpload& upload);
};

// The module that carries the display shaders ("Tarvo.Windows": Jp2Display.cso, Jp2DisplayPass.cso).
const Ostrel::DirectX::EmbeddedModule& DisplayShaders();

} // namespace Tarvo::Windows
