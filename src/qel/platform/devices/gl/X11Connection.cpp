/*
 * Opens two connections of our own to the host's server, Xlib for the work and xcb for questions
 * about windows, while `CatchUpWithHost` flushes and waits on the host's connection.
 */
#include <qel/platform/devices/gl/X11Connection.h>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace QEL::Devices {

X11Connection::X11Connection(void* hostDisplay)
    : mHostDisplay(hostDisplay),
      mDisplay(XOpenDisplay(XDisplayString(static_cast<Display*>(hostDisplay)))),
      mInquiries(xcb_connect(XDisplayString(static_cast<Display*>(hostDisplay)), nullptr)) {}

X11Connection::~X11Connection() {
    xcb_disconnect(mInquiries);
    // Xlib gives null on failure; `xcb_connect` does not, so only this one is tested.
    if (mDisplay) XCloseDisplay(static_cast<Display*>(mDisplay));
}

void X11Connection::CatchUpWithHost() const {
    XSync(static_cast<Display*>(mHostDisplay), False);
}

bool X11Connection::HasWindow(unsigned long window) const {
    const auto request = xcb_get_window_attributes(mInquiries, xcb_window_t(window));
    // A window that is gone gives a null reply, and the error is dropped.
    auto* const attributes = xcb_get_window_attributes_reply(mInquiries, request, nullptr);
    const bool exists = attributes != nullptr;
    std::free(attributes);
    return exists;
}

void X11Connection::Finish() const {
    XSync(static_cast<Display*>(mDisplay), False);
}

} // namespace QEL::Devices
