#pragma once

#include <qel/platform/devices/device/recording/Commands.h>

namespace QEL::Devices {

/// The fixed-function state of the context. Remembers what is set, and sets a group only when it changes.
class GLStates {
public:
    /// Establishes the conventions of the device, and the default states.
    GLStates();

    void Set(const Commands::SetStates& command);
    void Set(const Commands::SetRectangles& command);
    void SetProgramOutputs(int clipDistances, bool writesPointSize);

    /// Clears the bound framebuffer, leaving the states as they were.
    void Clear(const Commands::Clear& clear);

    /// Turns the scissor test off for a scope, as copies obey it.
    class Unscissored {
    public:
        explicit Unscissored(const GLStates& states);
        Unscissored(const Unscissored&) = delete;
        Unscissored& operator=(const Unscissored&) = delete;
        ~Unscissored();

    private:
        const bool mWasEnabled;
    };

private:
    void ApplyRasterizer() const;
    void ApplyDepthStencil() const;
    void ApplyBlend() const;
    void ApplyWriteMasks() const;
    const TargetBlendDesc& BlendOf(int target) const;

    const bool mCanClampDepthBias;
    const float mStepsPerOffsetUnit;
    const int mTargetCount;
    RenderStates mStates;
    bool mFrontIsCounterClockwise = true;
    PixelRect mScissor;
    int mClipDistances = 0;
    bool mWritesPointSize = false;
};

} // namespace QEL::Devices
