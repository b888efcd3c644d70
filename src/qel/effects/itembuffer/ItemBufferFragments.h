#pragma once

// The two passes of `ItemBufferStage`. Both leave the device's targets and states as they were, and fail when an input
// is missing.

#include <qel/platform/devices/fragments/AProcFragment.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Graphics {

/// "VE_ItemBufferRender": clears "ItemBuffer" and draws into it the line lists that the nodes of "world" cache under
/// "lineInputType", each polyline in the colour of the id that `LineBufferAgent` gives it. "depthstencil", if given,
/// holds the depth of what may hide them, and is not changed. "segmentCount" is the number of segments drawn.
class ItemBufferRenderFragment
    : public Prototype<ItemBufferRenderFragment, AProcFragment, "QEL.Gfx.ItemBufferRenderFragment"> {
public:
    ItemBufferRenderFragment();
    bool Run(AnyPointer context) override;
};

/// "VE_ItemBufferGeomRender": walks the segment of each texel of "start", "end" and "col" across "ItemBuffer", and
/// writes its next visible run into that texel of "vbufstart" and "vbufend", with `RunFlags`. From "passNum" 1 on,
/// "start" must be the last pass's "vbufend".
class ItemBufferGeomRenderFragment
    : public Prototype<ItemBufferGeomRenderFragment, AProcFragment, "QEL.Gfx.ItemBufferGeomRenderFragment"> {
public:
    ItemBufferGeomRenderFragment();
    bool Run(AnyPointer context) override;
};

/// Registers both until the library shuts down, as far as their names are free.
void RegisterItemBufferFragments();

} // namespace QEL::Graphics
