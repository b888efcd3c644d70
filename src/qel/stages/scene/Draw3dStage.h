#pragma once

#include <qel/stages/AParentStage.h>

namespace QEL::Graphics {

/// An ordinary frame: an `OpaqueStage` and then a `TransparentStage`, both its own. Once attached it shows the
/// parameters of both, except "Transparency List". The settings of the walk are the opaque stage's.
class Draw3dStage : public AWrapperStage, public AParameterMirror {
public:
    explicit Draw3dStage(AVirtualDevice* device) : AWrapperStage(nullptr, device) {}

    bool Initialize(bool attach) override;
    /// What the opaque stage answers: false, after its report, when its agents could not all be made or take their
    /// settings. The transparent stage's answer is left out, since it is false wherever the agent list has no
    /// "TransparencyAgent", which a host's list need not have.
    bool RunInternal(double time, void* data, bool draw) override;

protected:
    void InitializeParameterSets() override;
    void ExcludeFromChild(bool toArguments, IStage* child, ListOfPUStrings& names) override;

    /// For subclasses that read arguments of their own before they run.
    virtual bool InterpretParameters() { return true; }

    /// Null before `Initialize`.
    IStage* Transparent() const { return mTransparent.Get(); }

private:
    AutoPtr<IStage> mOpaque;
    AutoPtr<IStage> mTransparent;
};

} // namespace QEL::Graphics
