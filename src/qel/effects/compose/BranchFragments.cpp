/*
 * Two fragments that evaluate their target inputs themselves, from within `Run`, so that a branch
 * runs only when its result is wanted. One keeps its source's target until it is marked as no
 * longer valid; the other picks one of its branches by number.
 */
#include <qel/effects/compose/BranchFragments.h>

#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/scripting/common/ScriptDrawing.h>

#include <string>

namespace QEL::Graphics {

BackingStoreFragment::BackingStoreFragment() {
    Name("VE_BackingStore"_id);
    Description(L"Generic Backing Store Fragment");
    AddInput("IsValid"_id, EParameterType::Bool)->AsBool(false);
    AddInput("Source"_id, EParameterType::Target)->EvaluatedByOwner(true);
    AddOutput("Output"_id, EParameterType::Target);
}

bool BackingStoreFragment::Run(AnyPointer context) {
    AParameter& isValid = *FindInputFromName("IsValid"_id);
    if (isValid.AsBool()) return true;

    AParameter& stored = *EffectiveOutput(0);
    // Given back and cleared before the source runs, so that the cache can hand the same target
    // out again. If the source then gives none, the output is empty and "IsValid" still false, so
    // the next run tries again.
    if (ATarget* old = TargetOf(&stored)) old->ReleaseToCache();
    stored.ClearValue();

    ATarget* target = TargetOf(FragmentGraph::EvaluateParameter(Input("Source"_id), context, false));
    if (!target) return false;

    stored.AsObject(target);
    isValid.AsBool(true);
    return true;
}

EvaluateFragment::EvaluateFragment() {
    Name("VE_EvaluateFragment"_id);
    Description(L"Evaluate one fragment from the input fragments. Max inputs count is 8.");
    AddInput("evaluateIndex"_id, EParameterType::Int)->AsInt(1);
    // "evaluateIndex" is input 0, which makes branch n input n; `Run` relies on that.
    for (int branch = 1; branch <= kBranchCount; ++branch)
        AddInput(InternA("evaluate" + std::to_string(branch)), EParameterType::Target)->EvaluatedByOwner(true);
    AddOutput("evaluateOutput"_id, EParameterType::Target);
}

bool EvaluateFragment::Run(AnyPointer context) {
    const int branch = EffectiveInput(0)->AsInt();
    if (branch < 1 || branch > kBranchCount) return false;

    const AParameter* result = FragmentGraph::EvaluateParameter(Input(branch), context, true);
    ATarget* target = TargetOf(result);
    if (!target) {
        Sys::Warning(result ? L"The specified evaluate target is NULL, please check fragment connections."
                            : L"Evaluation failed!");
        return false;
    }

    EffectiveOutput(0)->AsObject(target);
    return true;
}

} // namespace QEL::Graphics
