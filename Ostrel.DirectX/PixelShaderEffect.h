#pragma once
// Windows only. Direct2D custom effects made of one draw transform running one compiled pixel
// shader with a buffer of float constants. The concrete effect supplies its class identifier,
// name, input count, shader and constants; Register makes the class known to a factory once,
// and Create<T> answers the effect together with its implementation object, so callers set
// constants on the implementation directly.
#include <d2d1_1.h>
#include <d2d1effectauthor.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrel.DirectX/EmbeddedResources.h"

namespace Ostrel::DirectX {

class PixelShaderEffect;

class PixelShaderEffectRuntime {
  public:
    GUID ShaderId{};
    std::vector<uint8_t> Shader;
    int32_t InputCount = 0;
    std::vector<float> Constants;
    // A fixed input rectangle per input; where none is set the output rectangle (grown by Margin) is used.
    std::optional<std::vector<std::optional<D2D1_RECT_L>>> InputRects;
    int32_t Margin = 0;
    Microsoft::WRL::ComPtr<ID2D1DrawInfo> DrawInfo;

    // ID2D1Factory1::RegisterEffectFromString; throws HResultError "Register failed with ...".
    static void Register(ID2D1Factory1* factory, const GUID& classId, const std::wstring& xml,
                         PD2D1_EFFECT_FACTORY callback);
    // The bytes of an embedded resource; throws ArgumentNullException("assembly") for a null
    // module and std::logic_error "The shader {name} is not embedded in {module}." when absent.
    static std::vector<uint8_t> LoadShader(const EmbeddedModule* module, std::string_view name);
    // Copies Constants into the shader's constant buffer once Direct2D gave the draw info.
    void PushConstants();
};

class PixelShaderEffect : public ID2D1EffectImpl, public ID2D1DrawTransform {
  public:
    // Makes a new implementation object (reference count 1).
    using CreateFunction = std::function<PixelShaderEffect*()>;

    // Registers the class with the factory unless this factory has it already. Throws
    // ArgumentNullException("factory"/"create").
    static void Register(ID2D1Factory1* factory, const GUID& classId, const std::string& name, int32_t inputCount,
                         CreateFunction create);
    // The registration XML: display name, author, category, description and the inputs Source0...
    static std::wstring RegistrationXml(const std::string& name, int32_t inputCount);

    // Makes an instance of a registered class on the context, answering the effect and, in
    // implementation, the object Direct2D drives. Throws ArgumentNullException("context"), the
    // platform's error, or std::logic_error "The effect {clsid} could not be made." / "... was
    // not made on this thread.".
    template <class T>
    static Microsoft::WRL::ComPtr<ID2D1Effect> Create(ID2D1DeviceContext* context, const GUID& classId,
                                                      Microsoft::WRL::ComPtr<T>& implementation)
    {
        auto effect = CreateEffect(context, classId);
        Microsoft::WRL::ComPtr<PixelShaderEffect> made = TakeHandover();
        T* typed = dynamic_cast<T*>(made.Get());
        if (!typed)
            ThrowNotMadeHere(classId);
        implementation = typed;
        return effect;
    }

    // "4b8f3e21-9c6d-4f0a-b2e7-5d1a8c3f6e90": lower case, no braces.
    static std::string FormatGuid(const GUID& id);

    PixelShaderEffectRuntime& Runtime() noexcept { return runtime_; }
    // False when Direct2D refused the transform graph (Wine); the effect then draws nothing.
    bool IsInitialized() const noexcept { return initialized_; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // ID2D1EffectImpl
    HRESULT STDMETHODCALLTYPE Initialize(ID2D1EffectContext* effectContext, ID2D1TransformGraph* transformGraph) override;
    HRESULT STDMETHODCALLTYPE PrepareForRender(D2D1_CHANGE_TYPE changeType) override;
    HRESULT STDMETHODCALLTYPE SetGraph(ID2D1TransformGraph* transformGraph) override;
    // ID2D1TransformNode
    UINT32 STDMETHODCALLTYPE GetInputCount() const override;
    // ID2D1Transform
    HRESULT STDMETHODCALLTYPE MapOutputRectToInputRects(const D2D1_RECT_L* outputRect, D2D1_RECT_L* inputRects,
                                                        UINT32 inputRectsCount) const override;
    HRESULT STDMETHODCALLTYPE MapInputRectsToOutputRect(const D2D1_RECT_L* inputRects,
                                                        const D2D1_RECT_L* inputOpaqueSubRects, UINT32 inputRectCount,
                                                        D2D1_RECT_L* outputRect,
                                                        D2D1_RECT_L* outputOpaqueSubRect) override;
    HRESULT STDMETHODCALLTYPE MapInvalidRect(UINT32 inputIndex, D2D1_RECT_L invalidInputRect,
                                             D2D1_RECT_L* invalidOutputRect) const override;
    // ID2D1DrawTransform
    HRESULT STDMETHODCALLTYPE SetDrawInfo(ID2D1DrawInfo* drawInfo) override;

  protected:
    PixelShaderEffect() = default;
    virtual ~PixelShaderEffect() = default;

  private:
    static Microsoft::WRL::ComPtr<ID2D1Effect> CreateEffect(ID2D1DeviceContext* context, const GUID& classId);
    static Microsoft::WRL::ComPtr<PixelShaderEffect> TakeHandover();
    [[noreturn]] static void ThrowNotMadeHere(const GUID& classId);

    std::atomic<ULONG> references_{1};
    bool initialized_ = false;
    PixelShaderEffectRuntime runtime_;
};

} // namespace Ostrel::DirectX
