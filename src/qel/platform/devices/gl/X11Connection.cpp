#include <qel/platform/devices/gl/X11Connection.h>

#include <X11/Xlib.h>

namespace QEL::Devices {

X11Connection::X11Connection(void* hostDisplay)
    : mHostDisplay(hostDisplay), mDisplay(XOpenDisplay(XDisplayString(static_cast<Display*>(hostDisplay)))) {}

X11Connection::~X11Connection() {
    if (mDisplay) XCloseDisplay(static_cast<Display*>(mDisplay));
}

void X11Connection::CatchUpWithHost() const {
    XSync(static_cast<Display*>(mHostDisplay), False);
}

} // namespace QEL::Devices
