#pragma once

#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/toolkit/traversal/TraversalState.h>

namespace QEL::Graphics {

/// Gives `take` a state of its own for each render item, in order, and leaves `state` without any.
template <class Take>
void SplitIntoItemStates(TraversalState& state, const Take& take) {
    for (int slot = 0; slot < std::ssize(state.mRenderItems); ++slot)
        if (state.mRenderItems[slot]) take(state.CreateItemState(slot));
    state.mRenderItems.clear();
}

} // namespace QEL::Graphics
