// Drives examples/window as a user would, and looks at what the X server shows.

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <future>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

/// Where one colour is in the window.
struct Patch {
    int pixels = 0;
    int left = INT_MAX;
    int right = -1;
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
        mExitStatus = std::async(std::launch::async, [] { return std::system(VIEWER); });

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
        return Eventually([&] { return condition(mPicture = Look()); });
    }

    void Click(unsigned button, int x, int y) {
        for (const int type : {ButtonPress, ButtonRelease})
            Send({.xbutton = {.type = type, .window = mWindow, .x = x, .y = y, .button = button}});
    }

    void DragRight(unsigned button, unsigned mask, int distance) {
        Send({.xbutton = {.type = ButtonPress, .window = mWindow, .button = button}});
        Send({.xmotion = {.type = MotionNotify, .window = mWindow, .x = distance, .state = mask}});
        Send({.xbutton = {.type = ButtonRelease, .window = mWindow, .x = distance, .button = button}});
    }

    Picture mPicture;

private:
    void Send(XEvent event) {
        XSendEvent(mDisplay, mWindow, False, NoEventMask, &event);
        XFlush(mDisplay);
    }

    Picture Look() const {
        Picture picture;
        XImage* const image = XGetImage(mDisplay, mWindow, 0, 0, 640, 480, AllPlanes, ZPixmap);
        for (int y = 0; y < image->height; ++y) {
            for (int x = 0; x < image->width; ++x) {
                const int redness = int(XGetPixel(image, x, y) >> 16 & 0xFF) - int(XGetPixel(image, x, y) & 0xFF);
                if (std::abs(redness) < 40) continue;
                Patch& patch = redness > 0 ? picture.orange : picture.blue;
                patch = {patch.pixels + 1, std::min(patch.left, x), std::max(patch.right, x)};
            }
        }
        XDestroyImage(image);
        return picture;
    }

    Display* mDisplay = XOpenDisplay(nullptr);
    Window mWindow = 0;
    std::future<int> mExitStatus;
};

TEST_F(WindowExample, PicksPansZoomsAndOrbits) {
    ASSERT_TRUE(Shows([](const Picture& now) { return now.blue.pixels > 5000 && now.orange.pixels == 0; }));
    const Picture first = mPicture;

    // Only the solid in the middle turns orange; the two beside it stay blue.
    Click(Button1, 320, 240);
    ASSERT_TRUE(Shows([&](const Picture& now) {
        return now.orange.left < 290 && now.orange.right > 350 && now.orange.right - now.orange.left < 200 &&
               now.blue.left == first.blue.left && now.blue.right == first.blue.right;
    }));
    const Picture picked = mPicture;

    // The point under the mouse follows it there and back.
    DragRight(Button3, Button3Mask, 50);
    ASSERT_TRUE(Shows([&](const Picture& now) { return std::abs(now.orange.left - picked.orange.left - 50) <= 2; }));
    DragRight(Button3, Button3Mask, -50);
    ASSERT_TRUE(Shows([&](const Picture& now) { return std::abs(now.orange.left - picked.orange.left) <= 2; }));

    Click(Button4, 0, 0);
    ASSERT_TRUE(Shows([&](const Picture& now) { return now.orange.pixels > picked.orange.pixels * 1.4; }));

    // A click beside the solids takes the highlight away.
    Click(Button1, 5, 5);
    ASSERT_TRUE(Shows([](const Picture& now) { return now.orange.pixels == 0 && now.blue.pixels > 5000; }));

    DragRight(Button1, Button1Mask, 157); // A quarter turn lines the solids up.
    ASSERT_TRUE(
        Shows([](const Picture& now) { return now.blue.pixels > 5000 && now.blue.right - now.blue.left < 250; }));

    // A pick sees the turned view: what now lies in front in the middle is highlighted.
    Click(Button1, 320, 240);
    EXPECT_TRUE(Shows([](const Picture& now) {
        return now.orange.pixels > 5000 && now.orange.left < 320 && now.orange.right > 320;
    }));
}

} // namespace
