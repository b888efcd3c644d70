#pragma once

#include <qel/platform/devices/gl/X11Connection.h>
#include <qel/platform/objects/support/FunctionRef.h>

#include <memory>
#include <unordered_map>

namespace QEL::Devices {

/// An OpenGL 4.5 core context that is current on the thread that made it, and the windows that it presents into.
class EglContext {
public:
    /// On the X server of `hostDisplay`, or with no display for null. Null, with a report, when there is none to be
    /// had.
    static std::unique_ptr<EglContext> Create(void* hostDisplay);

    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;
    ~EglContext();

    bool AttachWindow(unsigned long window);
    void DetachWindow(unsigned long window);

    /// Calls `draw(height)` with the window as the default framebuffer, then shows the result.
    bool Present(unsigned long window, Objects::FunctionRef<void(int)> draw);

private:
    EglContext() = default;

    bool OpenDisplay(void* hostDisplay);
    bool CreateContext();
    void* WindowConfig() const;

    std::unique_ptr<X11Connection> mConnection;
    void* mDisplay = nullptr;
    void* mContext = nullptr;
    std::unordered_map<unsigned long, void*> mSurfaces;
};

} // namespace QEL::Devices
