#pragma once

#include <qel/platform/devices/fragments/AProcFragment.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Graphics {

/// "VE_PhysicalSkyQuad": its output "Quad" is a world with a square that fills clip space, for a graph to draw the sky
/// on. The first run makes it.
class SunAndSkyQuadFragment : public Prototype<SunAndSkyQuadFragment, AProcFragment, "SunAndSkyQuadFragment"> {
public:
    SunAndSkyQuadFragment();

    bool Run(AnyPointer) override;

    /// Replaces the world matrix only: the effect needs the scene's view and projection to find its directions.
    static void DrawPhysicalSkyCB(ADrawContext& context);
};

struct SunAndSkySystemInitializer {
    /// Registers the fragment above, unless its name is taken.
    static void InitializeAllFragments();
};

} // namespace QEL::Graphics
