#pragma once

#include <qel/platform/devices/device/AVirtualDevice.h>

namespace QEL::Devices {

/// Puts back the targets, viewport and scissor rectangle of a device at the end of a scope.
class ScopedTargets {
public:
    explicit ScopedTargets(AVirtualDevice& device)
        : mDevice(device),
          mTargets(device.BoundTargets()),
          mViewport(device.Viewport()),
          mScissor(device.ScissorRect()) {}
    ScopedTargets(const ScopedTargets&) = delete;
    ScopedTargets& operator=(const ScopedTargets&) = delete;

    ~ScopedTargets() {
        mDevice.SetTargets(mTargets);
        mDevice.Viewport(mViewport);
        mDevice.ScissorRect(mScissor);
    }

private:
    AVirtualDevice& mDevice;
    const TargetBinding mTargets;
    const _Box2 mViewport;
    const _Box2 mScissor;
};

/// Puts back all the render states of a device at the end of a scope.
class ScopedStates {
public:
    explicit ScopedStates(AVirtualDevice& device) : mDevice(device), mStates(device.CurrentStates()) {}
    ScopedStates(const ScopedStates&) = delete;
    ScopedStates& operator=(const ScopedStates&) = delete;
    ~ScopedStates() { mDevice.CurrentStates(mStates); }

private:
    AVirtualDevice& mDevice;
    const RenderStates mStates;
};

/// A BeginDraw and its EndDraw.
class ScopedDraw {
public:
    explicit ScopedDraw(AVirtualDevice& device) : mDevice(device) { device.BeginDraw(); }
    ScopedDraw(const ScopedDraw&) = delete;
    ScopedDraw& operator=(const ScopedDraw&) = delete;
    ~ScopedDraw() { mDevice.EndDraw(); }

private:
    AVirtualDevice& mDevice;
};

} // namespace QEL::Devices
