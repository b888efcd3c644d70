#include <qel/platform/devices/gl/EglContext.h>

#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/strings/Format.h>

#define EGL_NO_X11
#include <epoxy/egl.h>
#include <epoxy/gl.h>

namespace QEL::Devices {
namespace {

constexpr int kBitsPerChannel = 8;
constexpr const char* kSurfacelessPlatform = "EGL_MESA_platform_surfaceless";

bool Fail(std::wstring_view what) {
    Sys::Error(what, Format(L"(EGL error 0x%x)", eglGetError()));
    return false;
}

/// A driver that is handed a window that does not exist may crash, or end the process.
bool CheckWindow(const X11Connection& connection, unsigned long window) {
    const bool exists = connection.HasWindow(window);
    if (!exists) Sys::Error(L"The window of a swap chain does not exist.");
    return exists;
}

/// Drivers are loaded and unloaded with a display, which is not safe on two threads at once.
std::mutex& DisplayMutex() {
    static std::mutex sMutex;
    return sMutex;
}

EGLDisplay SurfacelessDisplay() {
    return eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

/// Mesa unloads its driver with the last display, and leaks each time. The surfaceless display is never ended.
void KeepDriverLoaded() {
    if (epoxy_has_egl_extension(EGL_NO_DISPLAY, kSurfacelessPlatform))
        eglInitialize(SurfacelessDisplay(), nullptr, nullptr);
}

/// Mesa builds its table of depth and stencil texel stores when it first needs it, without a lock, and marks it built
/// before it fills it: a context on another thread that stores such texels at that moment calls a null entry. So each
/// new context makes one such store while it holds the display lock, under which every context is made; the others
/// find the table whole.
void FillDriverTables() {
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, GL_DEPTH24_STENCIL8, 1, 1);
    glClearTexSubImage(texture, 0, 0, 0, 0, 1, 1, 1, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, nullptr);
    glDeleteTextures(1, &texture);
}

} // namespace

std::unique_ptr<EglContext> EglContext::Create(void* hostDisplay) {
    std::unique_ptr<EglContext> context(new EglContext);
    const std::lock_guard lock(DisplayMutex());
    return context->OpenDisplay(hostDisplay) && context->CreateContext() ? std::move(context) : nullptr;
}

EglContext::~EglContext() {
    if (!mDisplay) return;

    const std::lock_guard lock(DisplayMutex());
    eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    for (const auto& [window, surface] : mSurfaces)
        eglDestroySurface(mDisplay, surface);
    if (mContext) eglDestroyContext(mDisplay, mContext);

    // The surfaceless display is one for the process, and may serve other devices and the host.
    if (mConnection) eglTerminate(mDisplay);
    eglReleaseThread();
}

bool EglContext::OpenDisplay(void* hostDisplay) {
    if (!epoxy_has_egl()) {
        Sys::Error(L"No device can be made: there is no EGL library.");
        return false;
    }
    const char* const platform = hostDisplay ? "EGL_EXT_platform_x11" : kSurfacelessPlatform;
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, platform)) {
        Sys::Error(L"No device can be made: no EGL driver offers", FromUTF8(platform));
        return false;
    }

    if (hostDisplay) {
        mConnection = std::make_unique<X11Connection>(hostDisplay);
        if (!mConnection->Handle()) {
            Sys::Error(L"No device can be made: the X server refuses a connection.");
            return false;
        }
        KeepDriverLoaded();
    }

    const EGLDisplay display = mConnection
                                   ? eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_EXT, mConnection->Handle(), nullptr)
                                   : SurfacelessDisplay();
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
        return Fail(L"No device can be made: EGL does not start.");

    mDisplay = display;
    return true;
}

bool EglContext::CreateContext() {
    // clang-format off
    constexpr EGLint kAttributes[] = {
        EGL_CONTEXT_MAJOR_VERSION, 4,
        EGL_CONTEXT_MINOR_VERSION, 5,
        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
        EGL_NONE,
    };
    // clang-format on
    if (eglBindAPI(EGL_OPENGL_API))
        mContext = eglCreateContext(mDisplay, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, kAttributes);
    if (!mContext || !eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, mContext))
        return Fail(L"No device can be made: the driver offers no OpenGL 4.5 core context.");
    FillDriverTables();
    return true;
}

void* EglContext::WindowConfig() const {
    // clang-format off
    constexpr EGLint kAttributes[] = {
        EGL_SURFACE_TYPE, EGL_WINDOW_BIT,
        EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
        EGL_RED_SIZE, kBitsPerChannel,
        EGL_NONE,
    };
    // clang-format on
    EGLint count = 0;
    eglChooseConfig(mDisplay, kAttributes, nullptr, 0, &count);
    std::vector<EGLConfig> configs(count);
    eglChooseConfig(mDisplay, kAttributes, configs.data(), count, &count);

    // Deeper colours are listed first.
    for (const EGLConfig config : configs) {
        EGLint bits = 0;
        if (eglGetConfigAttrib(mDisplay, config, EGL_RED_SIZE, &bits) && bits == kBitsPerChannel) return config;
    }
    return nullptr;
}

bool EglContext::AttachWindow(unsigned long window) {
    if (!mConnection || mSurfaces.contains(window)) {
        Sys::Error(L"A swap chain needs a device made on the host's display, and a window that has none yet.");
        return false;
    }

    mConnection->CatchUpWithHost();
    if (!CheckWindow(*mConnection, window)) return false;

    const EGLSurface surface = eglCreatePlatformWindowSurfaceEXT(mDisplay, WindowConfig(), &window, nullptr);
    if (surface == EGL_NO_SURFACE) return Fail(L"The device cannot draw into this window.");

    // What the driver has asked of the window must reach the server before the host can destroy it.
    mConnection->Finish();
    mSurfaces[window] = surface;
    return true;
}

void EglContext::DetachWindow(unsigned long window) {
    if (const auto entry = mSurfaces.extract(window)) eglDestroySurface(mDisplay, entry.mapped());
}

bool EglContext::Present(unsigned long window, FunctionRef<void(int)> draw) {
    if (!CheckWindow(*mConnection, window)) return false;

    const auto entry = mSurfaces.find(window);
    if (entry == mSurfaces.end() || !eglMakeCurrent(mDisplay, entry->second, entry->second, mContext))
        return Fail(L"The window of a swap chain cannot be drawn into.");

    EGLint height = 0;
    eglQuerySurface(mDisplay, entry->second, EGL_HEIGHT, &height);
    draw(height);
    const bool isShown = eglSwapBuffers(mDisplay, entry->second) || Fail(L"A swap chain cannot present.");
    eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, mContext);
    mConnection->Finish();
    return isShown;
}

} // namespace QEL::Devices
