#pragma once

#include <qel/stages/IStage.h>

namespace QEL::Graphics {

/// A stage with a draw context of its own, whose abort flag is the stage's.
class AContextStage : public IStage {
public:
    ~AContextStage() override;

    /// Null before `Initialize`.
    ADrawContext* Context() const { return mContext.Get(); }

    bool GetIsAborted() const override;
    void SetIsAborted(bool aborted) override;

protected:
    explicit AContextStage(AVirtualDevice* device);

    /// Replaces the context by a new one on the stage's device.
    virtual void InitializeDrawContext();

    /// Declares the parameters of `SetTargets`, and those of `ApplyViewArguments`.
    void DeclareTargets();
    void DeclareViewArguments();

    /// Binds the arguments "Target" and "DepthStencil", and publishes them as properties. An override answers false
    /// when nothing can be bound, and nothing is then cleared or drawn.
    virtual bool SetTargets();

    /// Gives the device "Viewport", and the context "Camera", "Lighting" and "Override Effect Instance", as far as the
    /// stage has them. False when it has a "Camera" that holds none.
    bool ApplyViewArguments();

private:
    AutoPtr<ADrawContext> mContext;
};

} // namespace QEL::Graphics
