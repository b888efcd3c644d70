/*
 * Presents drawings through a swap chain into an X11 window and reads the pixels back from the X
 * server. A TestWindow supplies the display and the window id, and a TestDevice made with that
 * display creates the chain, which is then presented, resized, orphaned or left without its
 * window. The last test starts processes of their own to see how device creation fails without a
 * usable driver.
 */
#include <qel/platform/devices/device/targets/ASwapChain.h>

#include <platform/devices/gl/TestWindow.h>
#include <support/DeviceTest.h>
#include <support/ProcessResources.h>
#include <support/RawDrawing.h>

namespace QEL::Devices {
namespace {

using namespace Testing;

TEST(SwapChain, PresentsUprightAndSurvivesAResizeBesideADeviceWithoutADisplay) {
    TestWindow window(40, 30);
    TestDevice offscreen;
    TestDevice host(4, 4, {.display = window.HostDisplay()});
    AVirtualDevice& device = host.Device();

    for (const int samples : {1, 4}) {
        // The round before left the window at 20 x 10.
        window.Resize(40, 30);
        const auto chain = device.CreateSwapChain(window.Id(), 40, 30, samples);
        ASSERT_TRUE(chain);

        for (const vec2i size : {vec2i(40, 30), {90, 70}, {20, 10}}) {
            // The first size is the one the chain was made with, so the chain presents once before
            // it is ever resized.
            if (size.x != chain->Width()) {
                window.Resize(size.x, size.y);
                ASSERT_TRUE(chain->Resize(size.x, size.y));
            }
            device.SetTarget(chain.Get());
            device.Clear(EClearFlags::Color, kBlue);
            // Red fills the upper left quarter, with y upwards. At 40 x 30 the window must then
            // show red at (19, 14) and blue at (20, 0) and (0, 15), so a picture upside down
            // fails.
            FillRectangle(device, kRed, {-1, 0, 0, 1});
            // Work on the other device between drawing and presenting must disturb neither of
            // them.
            FillRectangle(offscreen.Device(), kGreen);
            EXPECT_TRUE(chain->Present());

            EXPECT_EQ(window.Pixel(size.x / 2 - 1, size.y / 2 - 1), 0xFF0000u);
            EXPECT_EQ(window.Pixel(size.x / 2, 0), 0x0000FFu);
            EXPECT_EQ(window.Pixel(0, size.y / 2), 0x0000FFu);
            EXPECT_EQ(window.Pixel(size.x - 1, size.y - 1), 0x0000FFu);
            EXPECT_THAT(host.Pixel(0, 0, chain.Get()), IsColor(kRed));
        }
        device.SetTarget(nullptr);
    }
    EXPECT_THAT(offscreen.Pixel(0, 0), IsColor(kGreen));
}

TEST(SwapChain, ABadWindowIsReportedAndAChainMayOutliveItsDevice) {
    const TestWindow window(8, 8);
    AutoPtr<ASwapChain> chain;
    {
        TestDevice host(4, 4, {.display = window.HostDisplay()});
        EXPECT_FALSE(host.Device().CreateSwapChain(window.Id() + 99, 8, 8));
        chain = host.Device().CreateSwapChain(window.Id(), 8, 8);
        // The window already has a chain, so a second is refused. With the unknown id and the
        // empty size this makes three errors.
        EXPECT_FALSE(host.Device().CreateSwapChain(window.Id(), 8, 8));
        EXPECT_FALSE(chain->Resize(0, 0));
        EXPECT_EQ(host.TakeErrors().size(), 3u);
        EXPECT_TRUE(chain->Present());
    }
    EXPECT_FALSE(chain->Present());
}

TEST(SwapChain, PresentingIntoAWindowThatIsGoneFailsAndTheDeviceGoesOn) {
    for (const bool hasPresented : {false, true}) {
        TestWindow window(8, 8);
        TestDevice host(4, 4, {.display = window.HostDisplay()});
        const auto chain = host.Device().CreateSwapChain(window.Id(), 8, 8);
        // The first round skips Present, so the window goes before the chain has shown a picture.
        EXPECT_TRUE(!hasPresented || chain->Present());

        window.Destroy();
        EXPECT_FALSE(chain->Present());
        EXPECT_FALSE(chain->Resize(16, 16));
        EXPECT_EQ(host.TakeErrors().size(), 2u);

        FillRectangle(host.Device(), kGreen);
        EXPECT_THAT(host.Pixel(0, 0), IsColor(kGreen));
    }
}

TEST(SwapChain, DevicesThatPresentComeAndGoWithoutLeaks) {
    const TestWindow window(16, 16);
    const auto presentOnce = [&] {
        TestDevice host(4, 4, {.display = window.HostDisplay()});
        const auto chain = host.Device().CreateSwapChain(window.Id(), 16, 16);
        ASSERT_TRUE(chain);
        host.Device().SetTarget(chain.Get());
        host.Device().Clear(EClearFlags::Color, kRed);
        EXPECT_TRUE(chain->Present());
        EXPECT_EQ(window.Pixel(15, 15), 0xFF0000u);
        host.Device().SetTarget(nullptr);
    };
    ExpectRoundsLeakNothing(20, presentOnce);
}

/// Exits with 0 if no device is made, with a reason. A process of its own, as the drivers are looked for only once.
[[noreturn]] void CreateWith(const char* variable, const char* value) {
    setenv(variable, value, true);
    const CapturedReports reports;
    const bool isRefused = !AVirtualDevice::Create() && reports.Errors().size() == 1;
    std::fputs(reports.Errors().front().c_str(), stderr);
    std::_Exit(isRefused ? 0 : 1);
}

TEST(DeviceCreation, AMissingOrOldDriverIsReported) {
    // The threadsafe style runs the test binary anew for the child, so no driver has been looked
    // for before CreateWith sets its variable.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CreateWith("__EGL_VENDOR_LIBRARY_FILENAMES", "absent.json"), testing::ExitedWithCode(0),
                "no EGL driver");
    EXPECT_EXIT(CreateWith("MESA_GL_VERSION_OVERRIDE", "3.3"), testing::ExitedWithCode(0), "no OpenGL 4.5");
}

} // namespace
} // namespace QEL::Devices
