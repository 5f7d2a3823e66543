/*
 * Runs a window's frames: BeginDraw makes sure that a device, a context and a swap chain of the
 * right size exist, and EndDraw finishes the drawing and presents it. Devices come either from the
 * shared device, tracked by generation, or from the object's own creators. A loss seen at EndDraw
 * or Present goes through Recreate, which drops all device-bound members so that a later BeginDraw
 * starts from EnsureDevice. A non-null context_ marks the device part as ready, while target_ and
 * the stored size do so for the back buffer.
 */
#include "Ostrel.Peekora.Core/Rendering/D2DSwapChain.h"

#include "Ostrel.Diagnostics/ExceptionInfo.h"
#include "Ostrel.DirectX/DirectXError.h"
#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "Ostrel.Peekora.Core/Diagnostics.h"

namespace Ostrel::Peekora::Core::Rendering {

using Microsoft::WRL::ComPtr;
using Ostrel::DirectX::HResultText;
using Ostrel::DirectX::ThrowIfFailed;

namespace {

constexpr const char* Source = "D2DSwapChain";

// Holds the shared device's multithread lock for the DXGI calls Direct2D does not serialize.
class MultithreadScope {
  public:
    // Accepts null and then does nothing, which is the case for own devices, where multithread_ is
    // never set. The pointer is not reference-counted, so the scope must end before DisposeDevice
    // resets multithread_.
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

D2DSwapChain::D2DSwapChain(Creator createSwapChain, D2DDeviceCreators creators)
    : createSwapChain_(std::move(createSwapChain)), creators_(std::move(creators))
{
    if (!createSwapChain_)
        throw ArgumentNullException("createSwapChain");
}

D2DSwapChain::D2DSwapChain(Creator createSwapChain, D2DSharedDevice* shared)
    : createSwapChain_(std::move(createSwapChain)), shared_(shared)
{
    if (!createSwapChain_)
        throw ArgumentNullException("createSwapChain");
    if (!shared_)
        throw ArgumentNullException("shared");
}

D2DSwapChain::~D2DSwapChain()
{
    DisposeDevice();
}

ID2D1DeviceContext* D2DSwapChain::BeginDraw(uint32_t width, uint32_t height)
{
    // Another user may have reported a loss since the last frame, for example when this object
    // holds generation 4 and the shared device is at 5. The old context must go first, because
    // EnsureDevice returns at once while context_ is set.
    if (shared_ && context_ && generation_ != shared_->Generation()) {
        DisposeDevice();
        DeviceRecreated.Raise(*this);
    }
    if (!EnsureDevice())
        return nullptr;
    try {
        MultithreadScope scope(multithread_.Get());
        // A minimized window can have a size of 0, which ResizeBuffers would take as "use the
        // client area" rather than as a size, so each side is at least 1.
        EnsureSwapChain(std::max(width, 1u), std::max(height, 1u));
    } catch (const std::exception& e) {
        Diagnostics::TraceError("Cannot size the swap chain: " + Ostrel::Diagnostics::ExceptionText(e), "BeginDraw",
                                Source);
        // Unwinding has already left the multithread lock at this point, so multithread_ can be
        // released.
        DisposeDevice();
        return nullptr;
    }
    context_->SetTarget(target_.Get());
    context_->BeginDraw();
    // The pointer stays owned by this object and is good only until the next DisposeDevice.
    return context_.Get();
}

bool D2DSwapChain::EnsureDevice()
{
    if (context_)
        return true;
    if (failed_)
        return false;
    if (shared_) {
        // The generation is read before the device. If a loss falls in between, the older number
        // is kept and the next BeginDraw rebuilds; the reverse order could mark an old device as
        // current.
        generation_ = shared_->Generation();
        d2d1Device_ = shared_->D2D1Device();
        if (!d2d1Device_) {
            failed_ = true;
            return false;
        }
        d3d11Device_ = shared_->D3D11Device();
        multithread_ = shared_->Multithread();
        isWarp_ = shared_->IsWarp();
        if (!d3d11Device_ ||
            FAILED(d2d1Device_->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, context_.GetAddressOf()))) {
            // The device went away between the two requests: try again on the next frame.
            DisposeDevice();
            return false;
        }
        return true;
    }
    try {
        HRESULT hr = creators_.CreateD3D11Device(D3D_DRIVER_TYPE_HARDWARE, d3d11Device_.ReleaseAndGetAddressOf());
        isWarp_ = false;
        if (FAILED(hr) || !d3d11Device_) {
            Diagnostics::TraceWarning("No hardware device, using WARP: D3D11CreateDevice failed with " +
                                          HResultText(hr) + ".",
                                      "EnsureDevice", Source);
            ThrowIfFailed(creators_.CreateD3D11Device(D3D_DRIVER_TYPE_WARP, d3d11Device_.ReleaseAndGetAddressOf()),
                          "D3D11CreateDevice");
            isWarp_ = true;
        }
        ComPtr<ID2D1Factory1> factory;
        ThrowIfFailed(creators_.CreateFactory(factory.GetAddressOf()), "D2D1CreateFactory");
        ComPtr<IDXGIDevice> dxgiDevice;
        ThrowIfFailed(d3d11Device_.As(&dxgiDevice), "QueryInterface(IDXGIDevice)");
        ThrowIfFailed(factory->CreateDevice(dxgiDevice.Get(), d2d1Device_.ReleaseAndGetAddressOf()),
                      "ID2D1Factory1::CreateDevice");
        ThrowIfFailed(d2d1Device_->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, context_.GetAddressOf()),
                      "ID2D1Device::CreateDeviceContext");
        return true;
    } catch (const std::exception& e) {
        // Keeps later frames from repeating the whole attempt and its trace.
        failed_ = true;
        Diagnostics::TraceError("Cannot create a Direct2D device: " + Ostrel::Diagnostics::ExceptionText(e),
                                "EnsureDevice", Source);
        DisposeDevice();
        return false;
    }
}

void D2DSwapChain::EnsureSwapChain(uint32_t width, uint32_t height)
{
    if (swapChain_ && target_ && width == width_ && height == height_)
        return;
    // ResizeBuffers fails while anything still refers to a back buffer, so both the context's
    // target and target_ must be let go first.
    context_->SetTarget(nullptr);
    target_.Reset();
    if (swapChain_) {
        // A count of 0 and DXGI_FORMAT_UNKNOWN keep the existing buffer count and format.
        ThrowIfFailed(swapChain_->ResizeBuffers(0, width, height, DXGI_FORMAT_UNKNOWN, 0), "ResizeBuffers");
    } else {
        ComPtr<IDXGIDevice> dxgiDevice;
        ThrowIfFailed(d3d11Device_.As(&dxgiDevice), "QueryInterface(IDXGIDevice)");
        ComPtr<IDXGIAdapter> adapter;
        ThrowIfFailed(dxgiDevice->GetAdapter(adapter.GetAddressOf()), "GetAdapter");
        ComPtr<IDXGIFactory2> factory;
        ThrowIfFailed(adapter->GetParent(IID_PPV_ARGS(factory.GetAddressOf())), "GetParent");
        DXGI_SWAP_CHAIN_DESC1 desc{};
        desc.Width = width;
        desc.Height = height;
        desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
        // Flip-model swap chains do not support multisampling and need at least two buffers, so
        // these values and the swap effect belong together.
        desc.SampleDesc.Count = 1;
        desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        desc.BufferCount = 2;
        desc.Scaling = DXGI_SCALING_STRETCH;
        desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
        desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
        swapChain_ = createSwapChain_(factory.Get(), d3d11Device_.Get(), dxgiDevice.Get(), desc);
        if (!swapChain_)
            Ostrel::DirectX::ThrowHResult(E_POINTER, "createSwapChain");
    }
    ComPtr<IDXGISurface> surface;
    ThrowIfFailed(swapChain_->GetBuffer(0, IID_PPV_ARGS(surface.GetAddressOf())), "GetBuffer");
    D2D1_BITMAP_PROPERTIES1 props{};
    // The pixel format must match the swap chain's. At 96 DPI one Direct2D unit is one pixel, and
    // CANNOT_DRAW is required because a back buffer cannot serve as a source bitmap.
    props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE};
    props.dpiX = props.dpiY = 96.0f;
    props.bitmapOptions = D2D1_BITMAP_OPTIONS_TARGET | D2D1_BITMAP_OPTIONS_CANNOT_DRAW;
    ThrowIfFailed(context_->CreateBitmapFromDxgiSurface(surface.Get(), &props, target_.GetAddressOf()),
                  "CreateBitmapFromDxgiSurface");
    // Stored only after the target exists, so the early return above never accepts a half-finished
    // resize.
    width_ = width;
    height_ = height;
}

void D2DSwapChain::Recreate(HRESULT hr, const char* operation)
{
    Diagnostics::TraceWarning(std::string(operation) + " failed with " + HResultText(hr) + ", the device is recreated.",
                              "EndDraw", Source);
    // Lose needs the generation of the device that failed, and it ignores the report if another
    // user got there first. DeviceRecreated comes last, so handlers run when the old resources are
    // already gone.
    if (shared_)
        shared_->Lose(generation_);
    DisposeDevice();
    DeviceRecreated.Raise(*this);
}

void D2DSwapChain::EndDraw()
{
    // BeginDraw may have returned null and left no context, so an unpaired EndDraw is harmless.
    if (!context_)
        return;
    HRESULT hr = context_->EndDraw();
    if (FAILED(hr)) {
        Recreate(hr, "EndDraw");
        return;
    }
    if (!swapChain_)
        return;
    {
        // Present uses the same Direct3D device as Direct2D on other threads. The block ends the
        // scope before Recreate, which releases multithread_.
        MultithreadScope scope(multithread_.Get());
        hr = swapChain_->Present(1, 0);
    }
    // A device removed under Present is a lost device like a failed EndDraw, not a caller's error.
    if (Ostrel::DirectX::IsDeviceLoss(hr)) {
        Recreate(hr, "Present");
        return;
    }
    ThrowIfFailed(hr, "Present");
}

// Needs context_ to be still alive to clear its target, which is why DisposeDevice calls this
// first.
void D2DSwapChain::ReleaseSwapChain() noexcept
{
    if (context_)
        context_->SetTarget(nullptr);
    target_.Reset();
    swapChain_.Reset();
    width_ = height_ = 0;
}

void D2DSwapChain::DisposeDevice() noexcept
{
    ReleaseSwapChain();
    context_.Reset();
    multithread_.Reset();
    d2d1Device_.Reset();
    d3d11Device_.Reset();
}

} // namespace Ostrel::Peekora::Core::Rendering
