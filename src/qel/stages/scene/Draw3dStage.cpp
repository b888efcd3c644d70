/*
 * Runs an opaque stage, hands the list of items it set aside to a transparent stage, and runs that
 * one. Both children must exist before the parent's parameter sets are initialized, because the
 * transparent one is added to the children there.
 */
#include <qel/stages/scene/Draw3dStage.h>

#include <qel/stages/scene/OpaqueStage.h>
#include <qel/stages/scene/TransparentStage.h>

namespace QEL::Graphics {

using Parameters::Stages::OpaqueStage::TransparencyList;

bool Draw3dStage::Initialize(bool attach) {
    if (!CheckDevice()) return false;

    mOpaque = Make<OpaqueStage>(VirtualDevice());
    mOpaque->Initialize(false);
    Child(mOpaque.Get());

    mTransparent = Make<TransparentStage>(VirtualDevice());
    mTransparent->Initialize(false);
    return InitializeParent(attach);
}

void Draw3dStage::InitializeParameterSets() {
    AWrapperStage::InitializeParameterSets();
    Children().push_back(mTransparent.Get());
    SetStageName(L"Draw3dStage");
}

void Draw3dStage::ExcludeFromChild(bool toArguments, IStage* child, ListOfPUStrings& names) {
    if (toArguments ? mTransparent == child : mOpaque == child) names.push_back(TransparencyList());
}

bool Draw3dStage::RunInternal(double time, void* data, bool draw) {
    if (!mOpaque) return true;

    const bool opaqueDrawn = RunChildStage(mOpaque.Get(), time, data, draw);

    // Copied on each run, because the opaque stage sets its property anew whenever its agent
    // pipeline is composed.
    AParameter& list = *mTransparent->Arguments()[TransparencyList()];
    list.CopyValue(mOpaque->Property(TransparencyList()));
    RunChildStage(mTransparent.Get(), time, data, draw);
    // This argument is kept out of the parent's, so a renderer that clears only the root's marks
    // would miss it.
    list.ClearChanged();
    return opaqueDrawn;
}

} // namespace QEL::Graphics
