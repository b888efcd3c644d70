/*
 * Implements TestWindow with Xlib, on a connection of its own that the destructor closes, and the
 * window with it.
 */
#include <platform/devices/gl/TestWindow.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace QEL::Testing {

TestWindow::TestWindow(int width, int height) : mDisplay(XOpenDisplay(nullptr)) {
    auto* const display = static_cast<Display*>(mDisplay);
    if (!display) throw std::runtime_error("There is no X server.");

    mWindow = XCreateSimpleWindow(display, XDefaultRootWindow(display), 0, 0, width, height, 0, 0, 0);
    XMapWindow(display, mWindow);
}

TestWindow::~TestWindow() {
    XCloseDisplay(static_cast<Display*>(mDisplay));
}

void TestWindow::Resize(int width, int height) {
    XResizeWindow(static_cast<Display*>(mDisplay), mWindow, width, height);
}

void TestWindow::Destroy() {
    XDestroyWindow(static_cast<Display*>(mDisplay), mWindow);
    // Waits until the server has destroyed the window, so that a later call meets a missing
    // window.
    XSync(static_cast<Display*>(mDisplay), False);
}

std::uint32_t TestWindow::Pixel(int x, int y) const {
    // XGetImage waits for a reply, so a resize still queued on this connection is carried out
    // first.
    XImage* const image = XGetImage(static_cast<Display*>(mDisplay), mWindow, x, y, 1, 1, AllPlanes, ZPixmap);
    const auto pixel = std::uint32_t(XGetPixel(image, 0, 0) & 0xFFFFFF);
    XDestroyImage(image);
    return pixel;
}

} // namespace QEL::Testing
