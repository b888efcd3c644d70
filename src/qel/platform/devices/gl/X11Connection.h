#pragma once

struct xcb_connection_t;

namespace QEL::Devices {

/// A connection of our own to the X server of a host's display. The render thread then never competes for the host's
/// connection, and ending our EGL display does not end one that the host uses. Keeps the macros of Xlib to itself.
class X11Connection {
public:
    explicit X11Connection(void* hostDisplay);
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;
    ~X11Connection();

    /// Our `Display*`; null when the server refused.
    void* Handle() const { return mDisplay; }

    /// Waits until the server knows the windows, and their sizes, that the host has asked for.
    void CatchUpWithHost() const;
    bool HasWindow(unsigned long window) const;

    /// Waits until the server has done what we have asked for.
    void Finish() const;

private:
    void* const mHostDisplay;
    void* const mDisplay;
    /// For asking about windows: Xlib answers a bad one by calling the host's error handler, or by ending the process.
    xcb_connection_t* const mInquiries;
};

} // namespace QEL::Devices
