#pragma once

// Fragments that decide which branches of a graph run.

#include <qel/platform/devices/fragments/AProcFragment.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Graphics {

/// "VE_BackingStore": keeps the target that "Source" gave in "Output". Only while "IsValid" is false does it give that
/// back to its cache and run the source again; it then sets "IsValid". A source without a target fails the run.
class BackingStoreFragment : public Prototype<BackingStoreFragment, AProcFragment, "QEL.Gfx.BackingStoreFragment"> {
public:
    BackingStoreFragment();
    bool Run(AnyPointer context) override;
};

/// "VE_EvaluateFragment": runs the one of "evaluate1" to "evaluate8" that "evaluateIndex" names, and hands its target
/// on as "evaluateOutput". Fails silently for another index, and with a warning when the branch gives no target.
class EvaluateFragment : public Prototype<EvaluateFragment, AProcFragment, "QEL.Gfx.EvaluateFragment"> {
public:
    static constexpr int kBranchCount = 8;

    EvaluateFragment();
    bool Run(AnyPointer context) override;
};

} // namespace QEL::Graphics
