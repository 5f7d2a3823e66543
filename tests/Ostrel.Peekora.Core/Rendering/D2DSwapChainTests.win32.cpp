/*
 * Checks how a swap chain follows its graphics device, using real DXGI chains on a hidden window.
 * The fixture's Creator builds the chains and counts them, so a test can tell a resize from a
 * rebuild. BeginDraw brings device, chain and size up to date and returns the context, or null
 * without a device; EndDraw presents. Losses come either from Lose on the shared device or from
 * FailingPresent, which wraps the first chain.
 */
#include "Ostrel.Peekora.Core/Rendering/D2DSwapChain.h"

#include <gtest/gtest.h>

#include "Ostrel.Peekora.Core/ArgumentErrors.h"
#include "RenderingTestSupport.h"

namespace {

using Microsoft::WRL::ComPtr;
using Ostrel::Peekora::Core::Rendering::D2DSharedDevice;
using Ostrel::Peekora::Core::Rendering::D2DSwapChain;
using namespace RenderingTest;

// A real swap chain whose first Present reports a removed device.
class FailingPresent final : public IDXGISwapChain1 {
  public:
    explicit FailingPresent(ComPtr<IDXGISwapChain1> inner) : inner_(std::move(inner)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        // The wrapper answers for the interfaces it stands in for. Handing these to the inner
        // chain would give the caller an object whose Present never fails. Other interfaces are
        // served by the inner chain.
        if (IsEqualIID(riid, __uuidof(IDXGISwapChain1)) || IsEqualIID(riid, __uuidof(IDXGISwapChain)) ||
            IsEqualIID(riid, __uuidof(IUnknown))) {
            *object = this;
            // COM requires a reference for each pointer handed out through QueryInterface.
            AddRef();
            return S_OK;
        }
        return inner_->QueryInterface(riid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is copied first, because the member no longer exists after the delete.
        ULONG n = --refs_;
        if (n == 0)
            delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID g, UINT s, const void* d) override
    {
        return inner_->SetPrivateData(g, s, d);
    }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID g, const IUnknown* u) override
    {
        return inner_->SetPrivateDataInterface(g, u);
    }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID g, UINT* s, void* d) override
    {
        return inner_->GetPrivateData(g, s, d);
    }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID r, void** p) override { return inner_->GetParent(r, p); }
    HRESULT STDMETHODCALLTYPE GetDevice(REFIID r, void** d) override { return inner_->GetDevice(r, d); }
    HRESULT STDMETHODCALLTYPE Present(UINT sync, UINT flags) override
    {
        // The failing call is not passed on, so the real chain sees no frame. Only this method
        // counts; Present1 goes straight through and would not trigger the failure.
        ++presents;
        if (presents == 1)
            return DXGI_ERROR_DEVICE_REMOVED;
        return inner_->Present(sync, flags);
    }
    // Back buffers come from the real chain, so drawing works normally until the frame is
    // presented.
    HRESULT STDMETHODCALLTYPE GetBuffer(UINT b, REFIID r, void** s) override { return inner_->GetBuffer(b, r, s); }
    HRESULT STDMETHODCALLTYPE SetFullscreenState(BOOL f, IDXGIOutput* t) override
    {
        return inner_->SetFullscreenState(f, t);
    }
    HRESULT STDMETHODCALLTYPE GetFullscreenState(BOOL* f, IDXGIOutput** t) override
    {
        return inner_->GetFullscreenState(f, t);
    }
    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC* d) override { return inner_->GetDesc(d); }
    HRESULT STDMETHODCALLTYPE ResizeBuffers(UINT c, UINT w, UINT h, DXGI_FORMAT f, UINT fl) override
    {
        return inner_->ResizeBuffers(c, w, h, f, fl);
    }
    HRESULT STDMETHODCALLTYPE ResizeTarget(const DXGI_MODE_DESC* m) override { return inner_->ResizeTarget(m); }
    HRESULT STDMETHODCALLTYPE GetContainingOutput(IDXGIOutput** o) override { return inner_->GetContainingOutput(o); }
    HRESULT STDMETHODCALLTYPE GetFrameStatistics(DXGI_FRAME_STATISTICS* s) override
    {
        return inner_->GetFrameStatistics(s);
    }
    HRESULT STDMETHODCALLTYPE GetLastPresentCount(UINT* c) override { return inner_->GetLastPresentCount(c); }
    HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_SWAP_CHAIN_DESC1* d) override { return inner_->GetDesc1(d); }
    HRESULT STDMETHODCALLTYPE GetFullscreenDesc(DXGI_SWAP_CHAIN_FULLSCREEN_DESC* d) override
    {
        return inner_->GetFullscreenDesc(d);
    }
    HRESULT STDMETHODCALLTYPE GetHwnd(HWND* h) override { return inner_->GetHwnd(h); }
    HRESULT STDMETHODCALLTYPE GetCoreWindow(REFIID r, void** u) override { return inner_->GetCoreWindow(r, u); }
    HRESULT STDMETHODCALLTYPE Present1(UINT s, UINT f, const DXGI_PRESENT_PARAMETERS* p) override
    {
        return inner_->Present1(s, f, p);
    }
    WINBOOL STDMETHODCALLTYPE IsTemporaryMonoSupported() override { return inner_->IsTemporaryMonoSupported(); }
    HRESULT STDMETHODCALLTYPE GetRestrictToOutput(IDXGIOutput** o) override { return inner_->GetRestrictToOutput(o); }
    HRESULT STDMETHODCALLTYPE SetBackgroundColor(const DXGI_RGBA* c) override { return inner_->SetBackgroundColor(c); }
    HRESULT STDMETHODCALLTYPE GetBackgroundColor(DXGI_RGBA* c) override { return inner_->GetBackgroundColor(c); }
    HRESULT STDMETHODCALLTYPE SetRotation(DXGI_MODE_ROTATION r) override { return inner_->SetRotation(r); }
    HRESULT STDMETHODCALLTYPE GetRotation(DXGI_MODE_ROTATION* r) override { return inner_->GetRotation(r); }

    int presents = 0;

  private:
    ComPtr<IDXGISwapChain1> inner_;
    // Starts at 1, the reference owned by whoever calls new.
    std::atomic<ULONG> refs_{1};
};

// Gives each test its own window, call count and last description. googletest builds a new fixture
// per test, so calls starts at 0 each time. Chains are locals of the test bodies and are gone
// before TearDown destroys the window they were made for.
class D2DSwapChainTests : public ::testing::Test {
  protected:
    void SetUp() override
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"D2DSwapChainTests";
        // The class stays registered after the first test, so later registrations fail. That does
        // no harm: the window can still be created, and its handle is what gets checked.
        RegisterClassW(&wc);
        // Without WS_VISIBLE the window does not appear on screen.
        window_ =
            CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_TRUE(window_);
    }
    void TearDown() override { DestroyWindow(window_); }

    // The returned function uses the fixture's window and counters through this, so it must not be
    // called after the test has ended.
    D2DSwapChain::Creator Creator(bool failFirstPresent = false)
    {
        return [this, failFirstPresent](IDXGIFactory2* factory, ID3D11Device* device, IDXGIDevice*,
                                        const DXGI_SWAP_CHAIN_DESC1& desc) {
            ++calls;
            lastDesc = desc;
            ComPtr<IDXGISwapChain1> chain;
            // EXPECT is needed here, since ASSERT returns without a value and cannot be used in a
            // function that returns a chain.
            EXPECT_EQ(factory->CreateSwapChainForHwnd(device, window_, &desc, nullptr, nullptr, chain.GetAddressOf()),
                      S_OK);
            // Only the first chain is wrapped, so the one built after the failure presents
            // normally.
            if (failFirstPresent && calls == 1) {
                ComPtr<IDXGISwapChain1> wrapped;
                // Attach takes over the reference the wrapper starts with. Assigning the raw
                // pointer would add a second one and the wrapper would never be freed.
                wrapped.Attach(new FailingPresent(chain));
                return wrapped;
            }
            return chain;
        };
    }

    HWND window_ = nullptr;
    int calls = 0;
    DXGI_SWAP_CHAIN_DESC1 lastDesc{};
};

TEST_F(D2DSwapChainTests, SizesResizeInPlaceAndAChangedGenerationRebuildsOnce)
{
    FakeCreators fake;
    D2DSharedDevice shared(fake.Make());
    D2DSwapChain chain(Creator(), &shared);
    int recreated = 0;
    chain.DeviceRecreated.Subscribe([&](D2DSwapChain&) { ++recreated; });

    // A size of 0 by 0 is raised to 1 by 1, as the description below shows.
    ASSERT_TRUE(chain.BeginDraw(0, 0));
    chain.EndDraw();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(lastDesc.Width, 1u);
    EXPECT_EQ(lastDesc.Height, 1u);
    EXPECT_EQ(lastDesc.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(lastDesc.BufferCount, 2u);
    EXPECT_EQ(lastDesc.SwapEffect, DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL);
    EXPECT_EQ(lastDesc.BufferUsage, DXGI_USAGE_RENDER_TARGET_OUTPUT);
    EXPECT_EQ(lastDesc.SampleDesc.Count, 1u);

    ASSERT_TRUE(chain.BeginDraw(1, 1));
    chain.EndDraw();
    auto* context = chain.BeginDraw(64, 32);
    ASSERT_TRUE(context);
    context->Clear(D2D1::ColorF(1, 0, 0, 1));
    chain.EndDraw();
    EXPECT_EQ(calls, 1); // resized, not made again

    // The loss moves the generation on. The chain notices at the next BeginDraw, calls the creator
    // again and raises DeviceRecreated; the BeginDraw after that finds matching generations and
    // raises nothing.
    shared.Lose(shared.Generation());
    ASSERT_TRUE(chain.BeginDraw(64, 32));
    chain.EndDraw();
    EXPECT_EQ(recreated, 1);
    EXPECT_EQ(calls, 2);
    ASSERT_TRUE(chain.BeginDraw(64, 32));
    chain.EndDraw();
    EXPECT_EQ(recreated, 1);
}

TEST_F(D2DSwapChainTests, ADeviceRemovedAtPresentRecreatesTheDevice)
{
    TraceCapture traces;
    FakeCreators fake;
    D2DSharedDevice shared(fake.Make());
    D2DSwapChain chain(Creator(true), &shared);
    int recreated = 0;
    chain.DeviceRecreated.Subscribe([&](D2DSwapChain&) { ++recreated; });
    ASSERT_TRUE(chain.BeginDraw(8, 8));
    // The removed device is dealt with inside EndDraw: the caller sees no exception, and the event
    // has been raised by the time it returns.
    EXPECT_NO_THROW(chain.EndDraw());
    EXPECT_EQ(recreated, 1);
    EXPECT_EQ(shared.Generation(), 1);
    // 0x887A0005 is DXGI_ERROR_DEVICE_REMOVED, the code FailingPresent returns.
    EXPECT_EQ(traces.Count("Present failed with 0x887A0005, the device is recreated."), 1u);

    ASSERT_TRUE(chain.BeginDraw(8, 8));
    chain.EndDraw();
    EXPECT_EQ(calls, 2);
    // Still 1: the recovery in EndDraw already raised the event, so drawing again does not repeat
    // it.
    EXPECT_EQ(recreated, 1);
    EXPECT_EQ(fake.HardwareCalls, 2);
}

TEST_F(D2DSwapChainTests, WithoutAnyDeviceNothingIsDrawnAndTheCreatorIsNeverCalled)
{
    FakeCreators fake;
    fake.FailHardware = true;
    fake.FailWarp = true;
    D2DSharedDevice shared(fake.Make());
    D2DSwapChain chain(Creator(), &shared);
    EXPECT_EQ(chain.BeginDraw(8, 8), nullptr);
    EXPECT_EQ(chain.BeginDraw(8, 8), nullptr);
    // Ending a drawing that never began does nothing, so callers need not skip EndDraw after a
    // null context.
    chain.EndDraw();
    EXPECT_EQ(calls, 0);

    // Returns the parameter name from the exception, or an empty text when nothing was thrown,
    // which fails the comparison.
    auto param = [](auto make) {
        try {
            make();
        } catch (const Ostrel::Peekora::Core::ArgumentNullException& e) {
            return e.ParamName;
        }
        return std::string();
    };
    EXPECT_EQ(param([&] { D2DSwapChain(nullptr, &shared); }), "createSwapChain");
    // The cast selects the constructor that takes a shared device; the other one takes device
    // creators.
    EXPECT_EQ(param([&] { D2DSwapChain(Creator(), static_cast<D2DSharedDevice*>(nullptr)); }), "shared");
}

TEST_F(D2DSwapChainTests, OwnDevicesSurviveDisposeTwice)
{
    FakeCreators fake;
    // Built from device creators instead of a shared device, so the chain manages devices of its
    // own.
    D2DSwapChain chain(Creator(), fake.Make());
    ASSERT_TRUE(chain.BeginDraw(4, 4));
    chain.EndDraw();
    chain.Dispose();
    // A second Dispose must find nothing left to release.
    chain.Dispose();
    // Dispose is not final: drawing again makes a new device and a new chain, hence two of each
    // below.
    ASSERT_TRUE(chain.BeginDraw(4, 4));
    chain.EndDraw();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(fake.HardwareCalls, 2);
}

} // namespace
