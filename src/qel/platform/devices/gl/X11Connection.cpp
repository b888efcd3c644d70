#include <qel/platform/devices/gl/X11Connection.h>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace QEL::Devices {

X11Connection::X11Connection(void* hostDisplay)
    : mHostDisplay(hostDisplay), mDisplay(XOpenDisplay(XDisplayString(static_cast<Display*>(hostDisplay)))) {}

X11Connection::~X11Connection() {
    if (mDisplay) XCloseDisplay(static_cast<Display*>(mDisplay));
}

void X11Connection::CatchUpWithHost() const {
    XSync(static_cast<Display*>(mHostDisplay), False);
}

bool X11Connection::HasWindow(unsigned long window) const {
    // Asked through XCB, as Xlib answers a bad window by calling the host's error handler, or by ending the process.
    xcb_connection_t* const connection = xcb_connect(XDisplayString(static_cast<Display*>(mDisplay)), nullptr);
    const auto request = xcb_get_window_attributes(connection, xcb_window_t(window));
    auto* const attributes = xcb_get_window_attributes_reply(connection, request, nullptr);
    const bool exists = attributes != nullptr;
    std::free(attributes);
    xcb_disconnect(connection);
    return exists;
}

void X11Connection::Finish() const {
    XSync(static_cast<Display*>(mDisplay), False);
}

} // namespace QEL::Devices
