#pragma once

#include <qel/platform/devices/fragments/AProcFragment.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Graphics {

/// "ViewportFragment": the end of the adaptive chain. It hands "effect" on as "effectOutput", and "lodAdjustorDone" as
/// "completed".
///
/// What feeds "lodAdjustorDone" runs first, since it settles the mode of the frame; then what feeds "lodStrategy",
/// "sceneEffectDone" and "activeGraphicScheme"; and last what feeds "effect", which so draws with their choices.
class ViewportFragment : public Prototype<ViewportFragment, AProcFragment, "QEL.Gfx.ViewportFragment"> {
public:
    ViewportFragment();
    bool Run(AnyPointer context) override;
};

} // namespace QEL::Graphics

namespace QEL::Utilities {

/// Registers the fragments of the adaptive viewport, "VE_BackingStore" and "VE_EvaluateFragment", and then the graph.
bool InitializeViewportFragments();

/// Registers "ViewportRenderGraph", which trades quality for frame rate: a host clones it, sets its open inputs by
/// name, and runs it for each frame until its output "completed" is true. False when one of its fragments is not
/// registered.
bool InitializeViewportRenderGraph();

} // namespace QEL::Utilities
