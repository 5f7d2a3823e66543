/*
 * Checks how the shared graphics device is created on first request, handed to every caller,
 * dropped when reported lost and created again. Fake creators count the hardware and WARP
 * attempts, can be told to fail, and supply the clock, so the retry delays pass without waiting.
 */
#include "Ostrel.Peekora.Core/Rendering/D2DSharedDevice.h"

#include <gtest/gtest.h>

#include <thread>

#include "RenderingTestSupport.h"

namespace {

using Ostrel::Peekora::Core::Rendering::D2DSharedDevice;
using namespace RenderingTest;
using namespace std::chrono_literals;

TEST(D2DSharedDeviceTests, ConcurrentFirstRequestsShareOneDevice)
{
    FakeCreators fake;
    D2DSharedDevice shared(fake.Make());
    Microsoft::WRL::ComPtr<ID2D1Device> a, b;
    std::thread t1([&] { a = shared.D2D1Device(); });
    std::thread t2([&] { b = shared.D2D1Device(); });
    t1.join();
    t2.join();
    // Two null pointers would also compare equal, so the device is checked first.
    ASSERT_TRUE(a);
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(fake.HardwareCalls, 1);
    EXPECT_TRUE(shared.D3D11Device());
    EXPECT_TRUE(shared.Multithread());
    EXPECT_FALSE(shared.IsWarp());
}

TEST(D2DSharedDeviceTests, LoseDropsTheCurrentGenerationOnceAndIgnoresStaleReports)
{
    TraceCapture traces;
    FakeCreators fake;
    D2DSharedDevice shared(fake.Make());
    int lost = 0;
    shared.DeviceLost.Subscribe([&](D2DSharedDevice& sender) {
        EXPECT_EQ(&sender, &shared);
        ++lost;
    });
    shared.Lose(0); // before any device: nothing
    EXPECT_EQ(shared.Generation(), 0);
    // Holding the first device keeps its address in use, so the pointer comparison below cannot be
    // fooled by a reused address.
    auto first = shared.D2D1Device();
    shared.Lose(5);
    EXPECT_EQ(shared.Generation(), 0);
    shared.Lose(0);
    // The first report moved the generation to 1, so this one is stale and raises no second event.
    shared.Lose(0);
    EXPECT_EQ(shared.Generation(), 1);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(traces.Count("The shared graphics device was lost, generation 0 is made again."), 1u);
    auto second = shared.D2D1Device();
    ASSERT_TRUE(second);
    EXPECT_NE(first.Get(), second.Get());
    EXPECT_EQ(fake.HardwareCalls, 2);
}

TEST(D2DSharedDeviceTests, WarpStandsInForAMissingHardwareDevice)
{
    TraceCapture traces;
    FakeCreators fake;
    fake.FailHardware = true;
    D2DSharedDevice shared(fake.Make());
    EXPECT_TRUE(shared.D2D1Device());
    EXPECT_TRUE(shared.IsWarp());
    EXPECT_EQ(fake.WarpCalls, 1);
    EXPECT_EQ(traces.Count("D2DSharedDevice::Ensure No hardware device, using WARP: "), 1u);
}

TEST(D2DSharedDeviceTests, AFailedCreationIsRetriedAfterABackOffAndLoggedOncePerKind)
{
    TraceCapture traces;
    FakeCreators fake;
    fake.FailHardware = true;
    fake.FailWarp = true;
    D2DSharedDevice shared(fake.Make());
    EXPECT_FALSE(shared.D2D1Device());
    EXPECT_FALSE(shared.D3D11Device());
    EXPECT_EQ(fake.WarpCalls, 1); // the second request came within the back-off
    EXPECT_EQ(traces.Count("Cannot create the shared graphics device: "), 1u);

    fake.Now += D2DSharedDevice::FirstRetryDelay;
    EXPECT_FALSE(shared.D2D1Device());
    EXPECT_EQ(fake.WarpCalls, 2);
    EXPECT_EQ(traces.Count("Cannot create the shared graphics device: "), 1u); // same failure, no new line
    EXPECT_EQ(traces.Count("using WARP"), 1u);

    // The delay doubles: five seconds later is still too early.
    fake.Now += D2DSharedDevice::FirstRetryDelay;
    // The clock now stands at twice the first delay. The second failure came at one delay and
    // doubled the wait, so the next attempt is due at three, although hardware would already work.
    fake.FailHardware = false;
    EXPECT_FALSE(shared.D2D1Device());
    fake.Now += D2DSharedDevice::FirstRetryDelay;
    EXPECT_TRUE(shared.D2D1Device());
    EXPECT_FALSE(shared.IsWarp());
}

} // namespace
