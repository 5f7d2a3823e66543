/*
 * Registers pixel-shader effects with Direct2D and implements the object that Direct2D calls back
 * while drawing. Register puts a create function into one of a fixed set of slots and gives
 * Direct2D the matching plain callback. CreateEffect makes Direct2D run that callback, which
 * leaves an extra reference to the new object in a thread_local for TakeHandover to collect on the
 * same thread. Direct2D then drives the object: Initialize loads the shader, SetDrawInfo selects
 * it and PrepareForRender pushes the constants. The registration list and the slots are shared
 * between threads, each under its own lock.
 */
#include "Ostrel.DirectX/PixelShaderEffect.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>

#include "Ostrel.DirectX/DirectXError.h"
#include "Ostrel.Peekora.Core/ArgumentErrors.h"

namespace Ostrel::DirectX {

using Microsoft::WRL::ComPtr;
using Ostrel::Peekora::Core::ArgumentNullException;

namespace {

struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const noexcept { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

// Registered classes per factory. The entry holds the factory, so its address cannot be reused
// by a new factory while the entry exists; an entry is dropped once it holds the last reference.
struct Registration {
    ComPtr<ID2D1Factory1> Factory;
    std::set<GUID, GuidLess> Classes;
    std::mutex Lock;
};
std::mutex registrationsLock;
std::vector<std::shared_ptr<Registration>> registrations;

// The returned shared_ptr keeps the entry and its Lock alive after registrationsLock is released,
// even if another call drops the entry from the list.
std::shared_ptr<Registration> RegistrationOf(ID2D1Factory1* factory)
{
    std::lock_guard guard(registrationsLock);
    // Release returns the count that is left, so the pair reads the count without changing it: a
    // factory that others hold twice gives 3 and stays, while 1 means that only this entry holds
    // it.
    std::erase_if(registrations, [](const std::shared_ptr<Registration>& r) {
        r->Factory->AddRef();
        return r->Factory->Release() == 1;
    });
    for (const auto& r : registrations)
        if (r->Factory.Get() == factory)
            return r;
    auto r = std::make_shared<Registration>();
    r->Factory = factory;
    registrations.push_back(r);
    return r;
}

// Direct2D takes a plain function pointer per class: a fixed set of slots, one per class
// identifier, each calling the first create function stored for its identifier.
constexpr size_t SlotCount = 16;
std::mutex slotsLock;
std::array<GUID, SlotCount> slotClasses{};
std::array<PixelShaderEffect::CreateFunction, SlotCount> slotCreates;
size_t slotsUsed = 0;

// A plain pointer holding one reference: a thread_local with a destructor crashes at the exit of
// threads under the mingw runtime (its storage is freed before the destructor runs).
thread_local PixelShaderEffect* handover = nullptr;

void DropHandover() noexcept
{
    if (handover)
        handover->Release();
    handover = nullptr;
}

// Runs inside the CreateEffect call, on its thread. No exception may cross into Direct2D, so each
// one becomes an HRESULT.
template <size_t N> HRESULT CALLBACK CreateInSlot(IUnknown** effectImpl)
{
    try {
        PixelShaderEffect::CreateFunction create;
        {
            // The function is copied under the lock and called outside it, so create may itself
            // reach code that takes slotsLock without a deadlock.
            std::lock_guard guard(slotsLock);
            create = slotCreates[N];
        }
        ComPtr<PixelShaderEffect> made;
        // Attach adopts the reference that create returns. The AddRef below adds one for handover,
        // and Detach gives the adopted one to Direct2D, so the object lives until both are
        // released.
        made.Attach(create());
        if (!made)
            return E_OUTOFMEMORY;
        DropHandover();
        handover = made.Get();
        handover->AddRef();
        *effectImpl = static_cast<ID2D1EffectImpl*>(made.Detach());
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

template <size_t... N> constexpr std::array<PD2D1_EFFECT_FACTORY, SlotCount> MakeSlots(std::index_sequence<N...>)
{
    // Function i reads slotCreates[i], and CallbackFor relies on the two indexes matching.
    return {&CreateInSlot<N>...};
}
constexpr auto slotFunctions = MakeSlots(std::make_index_sequence<SlotCount>());

// A class identifier keeps its slot for the life of the process, so registering it with a second
// factory reuses the slot and ignores the new create. Sixteen different identifiers fit; the
// seventeenth throws.
PD2D1_EFFECT_FACTORY CallbackFor(const GUID& classId, const PixelShaderEffect::CreateFunction& create)
{
    std::lock_guard guard(slotsLock);
    for (size_t i = 0; i < slotsUsed; ++i)
        if (IsEqualGUID(slotClasses[i], classId))
            return slotFunctions[i];
    if (slotsUsed == SlotCount)
        throw std::length_error("Too many pixel-shader effect classes.");
    slotClasses[slotsUsed] = classId;
    slotCreates[slotsUsed] = create;
    return slotFunctions[slotsUsed++];
}

// Widens char by char without decoding, so the text is expected to be ASCII.
std::wstring Widen(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

} // namespace

void PixelShaderEffectRuntime::Register(ID2D1Factory1* factory, const GUID& classId, const std::wstring& xml,
                                        PD2D1_EFFECT_FACTORY callback)
{
    // No property bindings are passed, so the constants reach the shader through PushConstants and
    // not through Direct2D properties.
    ThrowIfFailed(factory->RegisterEffectFromString(classId, xml.c_str(), nullptr, 0, callback), "Register");
}

std::vector<uint8_t> PixelShaderEffectRuntime::LoadShader(const EmbeddedModule* module, std::string_view name)
{
    if (!module)
        throw ArgumentNullException("assembly");
    const EmbeddedResource* resource = module->Find(name);
    if (!resource)
        throw std::logic_error("The shader " + std::string(name) + " is not embedded in " + std::string(module->Name) +
                               ".");
    return {resource->Bytes.begin(), resource->Bytes.end()};
}

void PixelShaderEffectRuntime::PushConstants()
{
    // Before SetDrawInfo has run there is nowhere to push. The values stay in Constants, and
    // SetDrawInfo pushes them itself.
    if (!DrawInfo)
        return;
    ThrowIfFailed(DrawInfo->SetPixelShaderConstantBuffer(reinterpret_cast<const BYTE*>(Constants.data()),
                                                         static_cast<UINT32>(Constants.size() * sizeof(float))),
                  "PushConstants");
}

std::wstring PixelShaderEffect::RegistrationXml(const std::string& name, int32_t inputCount)
{
    std::string xml = "<?xml version='1.0'?><Effect><Property name='DisplayName' type='string' value='" + name +
                      "'/><Property name='Author' type='string' value='Ostrel Kemdale'/><Property name='Category' "
                      "type='string' value='Color'/><Property name='Description' type='string' value='" +
                      name + "'/><Inputs>";
    // An inputCount of 2 gives Source0 and Source1; zero or less gives an empty Inputs element.
    for (int32_t i = 0; i < inputCount; ++i)
        xml += "<Input name='Source" + std::to_string(i) + "'/>";
    xml += "</Inputs></Effect>";
    return Widen(xml);
}

void PixelShaderEffect::Register(ID2D1Factory1* factory, const GUID& classId, const std::string& name,
                                 int32_t inputCount, CreateFunction create)
{
    if (!factory)
        throw ArgumentNullException("factory");
    if (!create)
        throw ArgumentNullException("create");
    auto registration = RegistrationOf(factory);
    // Held through the Direct2D call, so two threads cannot both find the class absent and
    // register it twice with one factory.
    std::lock_guard guard(registration->Lock);
    if (registration->Classes.contains(classId))
        return;
    PD2D1_EFFECT_FACTORY callback = CallbackFor(classId, create);
    PixelShaderEffectRuntime::Register(factory, classId, RegistrationXml(name, inputCount), callback);
    // Recorded only after success, so a failed registration can be tried again; CallbackFor then
    // finds the slot this class already has.
    registration->Classes.insert(classId);
}

std::string PixelShaderEffect::FormatGuid(const GUID& id)
{
    char text[40];
    std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2],
                  id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    return text;
}

ComPtr<ID2D1Effect> PixelShaderEffect::CreateEffect(ID2D1DeviceContext* context, const GUID& classId)
{
    if (!context)
        throw ArgumentNullException("context");
    // An object left from an earlier creation that nobody took must not be mistaken for the one
    // made now.
    DropHandover();
    ComPtr<ID2D1Effect> effect;
    HRESULT hr = context->CreateEffect(classId, effect.GetAddressOf());
    if (FAILED(hr)) {
        // The callback may have run before the failure, so its object is released here.
        DropHandover();
        ThrowHResult(hr, "CreateEffect");
    }
    if (!effect) {
        DropHandover();
        throw std::logic_error("The effect " + FormatGuid(classId) + " could not be made.");
    }
    return effect;
}

// Passes the reference on without AddRef and clears handover, so a second call, or a call on a
// thread that made nothing, gets null.
ComPtr<PixelShaderEffect> PixelShaderEffect::TakeHandover()
{
    ComPtr<PixelShaderEffect> made;
    made.Attach(handover);
    handover = nullptr;
    return made;
}

void PixelShaderEffect::ThrowNotMadeHere(const GUID& classId)
{
    throw std::logic_error("The effect " + FormatGuid(classId) + " was not made on this thread.");
}

HRESULT PixelShaderEffect::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // Both interface bases derive from IUnknown, so the cast has to pick one. Giving the same
    // ID2D1EffectImpl pointer for every IUnknown request keeps COM identity comparisons valid.
    if (IsEqualIID(riid, __uuidof(IUnknown)) || IsEqualIID(riid, __uuidof(ID2D1EffectImpl)))
        *object = static_cast<ID2D1EffectImpl*>(this);
    else if (IsEqualIID(riid, __uuidof(ID2D1DrawTransform)) || IsEqualIID(riid, __uuidof(ID2D1Transform)) ||
             IsEqualIID(riid, __uuidof(ID2D1TransformNode)))
        *object = static_cast<ID2D1DrawTransform*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG PixelShaderEffect::AddRef()
{
    return ++references_;
}

ULONG PixelShaderEffect::Release()
{
    ULONG left = --references_;
    if (left == 0)
        delete this;
    return left;
}

HRESULT PixelShaderEffect::Initialize(ID2D1EffectContext* effectContext, ID2D1TransformGraph* transformGraph)
{
    if (!effectContext || !transformGraph)
        return E_INVALIDARG;
    // The shader is loaded before the graph is built, because SetDrawInfo refers to it by ShaderId
    // alone.
    HRESULT hr = effectContext->LoadPixelShader(runtime_.ShaderId, runtime_.Shader.data(),
                                                static_cast<UINT32>(runtime_.Shader.size()));
    if (SUCCEEDED(hr))
        hr = transformGraph->SetSingleTransformNode(static_cast<ID2D1DrawTransform*>(this));
    initialized_ = SUCCEEDED(hr);
    return hr;
}

HRESULT PixelShaderEffect::PrepareForRender(D2D1_CHANGE_TYPE)
{
    // An HResultError keeps its own code and anything else becomes E_FAIL, as Direct2D expects a
    // result and not an exception.
    try {
        runtime_.PushConstants();
        return S_OK;
    } catch (const Ostrel::Diagnostics::HResultError& e) {
        return e.HResult();
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT PixelShaderEffect::SetGraph(ID2D1TransformGraph* transformGraph)
{
    if (!transformGraph)
        return E_INVALIDARG;
    return transformGraph->SetSingleTransformNode(static_cast<ID2D1DrawTransform*>(this));
}

UINT32 PixelShaderEffect::GetInputCount() const
{
    return static_cast<UINT32>(runtime_.InputCount);
}

HRESULT PixelShaderEffect::MapOutputRectToInputRects(const D2D1_RECT_L* outputRect, D2D1_RECT_L* inputRects,
                                                     UINT32 inputRectsCount) const
{
    if (!outputRect || (inputRectsCount && !inputRects))
        return E_INVALIDARG;
    // Margin widens the request on all four sides for shaders that read neighbouring pixels: with
    // a margin of 2, an output of 10,10,20,20 asks for 8,8,22,22. An input with its own entry in
    // InputRects gets that rectangle instead, whatever the output is.
    const LONG m = runtime_.Margin;
    for (UINT32 i = 0; i < inputRectsCount; ++i) {
        if (runtime_.InputRects && i < runtime_.InputRects->size() && (*runtime_.InputRects)[i])
            inputRects[i] = *(*runtime_.InputRects)[i];
        else
            inputRects[i] = {outputRect->left - m, outputRect->top - m, outputRect->right + m, outputRect->bottom + m};
    }
    return S_OK;
}

HRESULT PixelShaderEffect::MapInputRectsToOutputRect(const D2D1_RECT_L* inputRects, const D2D1_RECT_L*,
                                                     UINT32 inputRectCount, D2D1_RECT_L* outputRect,
                                                     D2D1_RECT_L* outputOpaqueSubRect)
{
    // The output takes the extent of input 0, and further inputs do not widen it. The empty opaque
    // rectangle promises Direct2D no opaque pixels.
    if (!outputRect || !outputOpaqueSubRect || (inputRectCount && !inputRects))
        return E_INVALIDARG;
    *outputRect = inputRectCount ? inputRects[0] : D2D1_RECT_L{0, 0, 0, 0};
    *outputOpaqueSubRect = {0, 0, 0, 0};
    return S_OK;
}

HRESULT PixelShaderEffect::MapInvalidRect(UINT32 inputIndex, D2D1_RECT_L invalidInputRect,
                                          D2D1_RECT_L* invalidOutputRect) const
{
    if (!invalidOutputRect)
        return E_INVALIDARG;
    // An input with a fixed rectangle can affect output pixels anywhere, so a change in it
    // invalidates a practically unbounded area.
    if (runtime_.InputRects && inputIndex < runtime_.InputRects->size() && (*runtime_.InputRects)[inputIndex])
        *invalidOutputRect = {-1073741824, -1073741824, 1073741823, 1073741823};
    else
        *invalidOutputRect = invalidInputRect;
    return S_OK;
}

HRESULT PixelShaderEffect::SetDrawInfo(ID2D1DrawInfo* drawInfo)
{
    if (!drawInfo)
        return E_INVALIDARG;
    // Stored first, because PushConstants returns early without it; PrepareForRender at the end
    // then sends constants that were set before this call.
    runtime_.DrawInfo = drawInfo;
    HRESULT hr = drawInfo->SetPixelShader(runtime_.ShaderId, D2D1_PIXEL_OPTIONS_NONE);
    if (FAILED(hr))
        return hr;
    return PrepareForRender(D2D1_CHANGE_TYPE_NONE);
}

} // namespace Ostrel::DirectX
