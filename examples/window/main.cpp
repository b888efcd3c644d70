// A viewer in an X11 window. Drag with the left button to orbit and with another to pan, turn the wheel to zoom, click
// to pick, and press Escape to end.

#include "Viewer.h"

#include <qel/startup/GFXToolkit.h>

#include <cstdio>
#include <utility>

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

using QEL::vec2f;

// The window is created at this size and the viewer is told the same, so the two agree until the
// first ConfigureNotify.
constexpr QEL::vec2i kFirstSize(640, 480);
constexpr float kZoomPerNotch = 1.25f;

/// Turns the mouse's events into the viewer's operations.
class Mouse {
public:
    explicit Mouse(Viewer& viewer) : mViewer(viewer) {}

    void Press(const XButtonEvent& event) {
        // X reports a wheel notch as a press of button 4 or 5. Button 4 passes 1 / 1.25 = 0.8 and
        // comes nearer, button 5 passes 1.25, so a notch each way cancels out.
        if (event.button == Button4) mViewer.Zoom(1 / kZoomPerNotch);
        if (event.button == Button5) mViewer.Zoom(kZoomPerNotch);
        mLast = PositionOf(event);
        mHasMoved = false;
    }

    void Drag(const XMotionEvent& event) {
        // The new position is stored and the old one handed back, so each step starts where the
        // last one ended: a press at x = 10 and moves to 14 and 20 give 10 to 14, then 14 to 20.
        const vec2f from = std::exchange(mLast, PositionOf(event));
        if (event.state & Button1Mask)
            mViewer.Orbit(from, mLast);
        else
            mViewer.Pan(from, mLast);
        mHasMoved = true;
    }

    void Release(const XButtonEvent& event) {
        if (event.button == Button1 && !mHasMoved) mViewer.Pick(PositionOf(event));
    }

private:
    static vec2f PositionOf(const auto& event) { return {float(event.x), float(event.y)}; }

    Viewer& mViewer;
    vec2f mLast;
    bool mHasMoved = false;
};

void RunUntilClosed(Display* display, Window window, Viewer& viewer) {
    // With this protocol registered, a request to close comes as a ClientMessage that carries the
    // atom, instead of the connection being cut.
    Atom closeRequest = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &closeRequest, 1);

    Mouse mouse(viewer);
    for (XEvent event;;) {
        XNextEvent(display, &event);
        switch (event.type) {
        case ConfigureNotify: viewer.Resize({event.xconfigure.width, event.xconfigure.height}); break;
        case ButtonPress: mouse.Press(event.xbutton); break;
        case MotionNotify: mouse.Drag(event.xmotion); break;
        case ButtonRelease: mouse.Release(event.xbutton); break;
        case KeyPress:
            if (XLookupKeysym(&event.xkey, 0) == XK_Escape) return;
            break;
        case ClientMessage:
            if (Atom(event.xclient.data.l[0]) == closeRequest) return;
            break;
        }
        // Drawing waits for an empty queue, so a burst of motion costs one frame. Expose needs no
        // case of its own, as it also ends up here.
        if (XPending(display) == 0) viewer.Draw();
    }
}

bool ShowViewer(Display* display) {
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kFirstSize.x, kFirstSize.y, 0, 0, 0);
    // Selected before the window is mapped, or the first Expose could be missed. ButtonMotionMask
    // reports motion only while a button is held, and Drag relies on that: it takes motion without
    // the left button as a pan.
    XSelectInput(display, window,
                 ExposureMask | StructureNotifyMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask |
                     ButtonMotionMask);
    XStoreName(display, window, "QEL Graphics");
    XMapWindow(display, window);

    const auto viewer = Viewer::Create(display, window, kFirstSize);
    if (viewer) RunUntilClosed(display, window, *viewer);
    return viewer != nullptr;
}

} // namespace

int main() {
    Display* const display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("There is no X display.\n", stderr);
        return 1;
    }
    const bool shown = QEL::Graphics::GFXToolkit::Initialize() && ShowViewer(display);
    QEL::Graphics::GFXToolkit::Shutdown();
    XCloseDisplay(display);
    return shown ? 0 : 1;
}
