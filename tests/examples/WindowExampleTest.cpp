// Drives examples/window as a user would, and looks at what the X server shows.

#include <support/Pictures.h>

#include <qel/platform/devices/device/resources/TextureStorage.h>
#include <support/Shell.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <future>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

using QEL::Devices::PixelImage;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

/// Where one colour is in the window.
struct Patch {
    int pixels = 0;
    int left = INT_MAX;
    int right = -1;
    int top = INT_MAX;
    int bottom = -1;
};

struct Picture {
    Patch blue, orange;
};

class WindowExample : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(mDisplay, nullptr);
        XSelectInput(mDisplay, DefaultRootWindow(mDisplay), SubstructureNotifyMask);
        XSync(mDisplay, False);
        mExitStatus =
            std::async(std::launch::async, [] { return std::system(QEL::Testing::ShellQuoted(VIEWER).c_str()); });

        XEvent event;
        ASSERT_TRUE(Eventually([&] { return XCheckTypedEvent(mDisplay, MapNotify, &event); }));
        mWindow = event.xmap.window;
    }

    void TearDown() override {
        if (mWindow) {
            Send({.xkey = {.type = KeyPress, .window = mWindow, .keycode = XKeysymToKeycode(mDisplay, XK_Escape)}});
            EXPECT_EQ(mExitStatus.get(), 0);
        }
        if (mDisplay) XCloseDisplay(mDisplay);
    }

    static bool Eventually(const auto& condition) {
        using namespace std::chrono_literals;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    /// Waits for a picture of which the condition holds.
    bool Shows(const auto& condition) {
        return Eventually([&] {
            mShown = Grab();
            return condition(mPicture = Measure(mShown));
        });
    }

    /// Writes what was last shown where the pictures of tests go.
    void Keep(std::string_view name) const { QEL::Testing::DumpPicture(mShown, "window-" + std::string(name)); }

    void Click(unsigned button, int x, int y) {
        for (const int type : {ButtonPress, ButtonRelease})
            Send({.xbutton = {.type = type, .window = mWindow, .x = x, .y = y, .button = button}});
    }

    /// In one step.
    void Drag(unsigned button, unsigned mask, int fromX, int fromY, int toX, int toY) {
        Send({.xbutton = {.type = ButtonPress, .window = mWindow, .x = fromX, .y = fromY, .button = button}});
        Send({.xmotion = {.type = MotionNotify, .window = mWindow, .x = toX, .y = toY, .state = mask}});
        Send({.xbutton = {.type = ButtonRelease, .window = mWindow, .x = toX, .y = toY, .button = button}});
    }

    Picture mPicture;

private:
    void Send(XEvent event) {
        XSendEvent(mDisplay, mWindow, False, NoEventMask, &event);
        XFlush(mDisplay);
    }

    PixelImage Grab() const {
        PixelImage shown(kWidth, kHeight, 1, QEL::EFormat::B8G8R8A8);
        XImage* const image = XGetImage(mDisplay, mWindow, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                std::byte* const texel = shown.Row(y) + 4 * x;
                for (int channel = 0; channel < 3; ++channel)
                    texel[channel] = std::byte(pixel >> 8 * channel & 0xFF);
                texel[3] = std::byte{0xFF};
            }
        }
        XDestroyImage(image);
        return shown;
    }

    static Picture Measure(const PixelImage& shown) {
        Picture picture;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const std::byte* const texel = shown.Row(y) + 4 * x;
                const int redness = int(texel[2]) - int(texel[0]);
                if (std::abs(redness) < 40) continue;
                Patch& patch = redness > 0 ? picture.orange : picture.blue;
                patch = {patch.pixels + 1, std::min(patch.left, x), std::max(patch.right, x), std::min(patch.top, y),
                         std::max(patch.bottom, y)};
            }
        }
        return picture;
    }

    Display* mDisplay = XOpenDisplay(nullptr);
    Window mWindow = 0;
    std::future<int> mExitStatus;
    PixelImage mShown;
};

TEST_F(WindowExample, PicksPansZoomsAndOrbits) {
    ASSERT_TRUE(Shows([](const Picture& now) { return now.blue.pixels > 5000 && now.orange.pixels == 0; }));
    const Picture first = mPicture;
    Keep("first");

    // Only the solid in the middle turns orange; the two beside it stay blue.
    Click(Button1, 320, 240);
    ASSERT_TRUE(Shows([&](const Picture& now) {
        return now.orange.left < 290 && now.orange.right > 350 && now.orange.right - now.orange.left < 200 &&
               now.blue.left == first.blue.left && now.blue.right == first.blue.right;
    }));
    const Picture picked = mPicture;
    Keep("picked");

    // The point under the mouse follows it there and back.
    Drag(Button3, Button3Mask, 0, 0, 50, 0);
    ASSERT_TRUE(Shows([&](const Picture& now) { return std::abs(now.orange.left - picked.orange.left - 50) <= 2; }));
    Drag(Button3, Button3Mask, 0, 0, -50, 0);
    ASSERT_TRUE(Shows([&](const Picture& now) { return std::abs(now.orange.left - picked.orange.left) <= 2; }));

    Click(Button4, 0, 0);
    ASSERT_TRUE(Shows([&](const Picture& now) { return now.orange.pixels > picked.orange.pixels * 1.4; }));
    Keep("zoomed");

    // A click beside the solids takes the highlight away.
    Click(Button1, 5, 5);
    ASSERT_TRUE(Shows([](const Picture& now) { return now.orange.pixels == 0 && now.blue.pixels > 5000; }));

    Click(Button1, 110, 240);
    ASSERT_TRUE(Shows([](const Picture& now) { return now.orange.pixels > 5000 && now.orange.right < 200; }));

    // The floor under the mouse follows it from beside the middle to in front of it: a quarter turn lines the solids
    // up, with the one from the left in front, which is nearest the bottom.
    Drag(Button1, Button1Mask, 220, 240, 320, 340);
    ASSERT_TRUE(Shows([](const Picture& now) {
        return now.blue.pixels > 5000 && now.blue.right - now.blue.left < 250 && now.orange.left < 320 &&
               now.orange.right > 320 && now.orange.top > 260;
    }));
    Keep("turned");

    // A pick sees the turned view: the solid in the middle, behind the one in front, takes the highlight.
    Click(Button1, 320, 240);
    EXPECT_TRUE(Shows([](const Picture& now) {
        return now.orange.pixels > 5000 && now.orange.left < 320 && now.orange.right > 320 && now.orange.bottom < 320;
    }));
    Keep("turned-picked");
}

} // namespace
