#pragma once

#include <qel/platform/devices/fragments/AProcFragment.h>
#include <qel/platform/objects/support/FunctionRef.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Objects {
template <class T>
class Curve;
}

namespace QEL::Devices {
class ATarget;
class SolidEffectInstance;
} // namespace QEL::Devices

namespace QEL::Graphics {

class ScriptInterpreter;

/// "VE_CopyRegion": copies "srcTargetRegion" of "srcTarget" onto "destTargetRegion" of "final", which is also its
/// "Output". Regions are in pixels. With "hasTransparency" the source is blended by its alpha. With "useBoundaryList"
/// only the inside of "ViewportPolygon" is copied, a closed `Curve<float>` in the source's pixels.
///
/// Without either target it does nothing. A source that is also the destination is read from a copy of itself, so
/// that the regions may overlap. It leaves the device's targets and states as they were.
class ComposeRegionFragment : public Prototype<ComposeRegionFragment, AProcFragment, "QEL.Gfx.ComposeRegionFragment"> {
public:
    ComposeRegionFragment();
    ComposeRegionFragment(const ComposeRegionFragment& source);
    ~ComposeRegionFragment() override;

    bool Run(AnyPointer context) override;

    /// Stretches the part `uvBox` of the source, in texture coordinates, over a rectangle of the destination.
    bool CopyToTarget(ScriptInterpreter& interpreter, ATarget& source, const _Box2& uvBox, ATarget& destination,
                      const vec2f& position, const vec2f& size, bool transparent);
    /// The polygon is triangulated only when it is another object than the last time.
    bool CopyToNonRectanglarViewport(ScriptInterpreter& interpreter, ATarget& source, const _Box2& sourceRegion,
                                     Curve<float>& polygon, ATarget& destination, const _Box2& destinationRegion,
                                     bool transparent);

    /// Replaces a simple or split mesh by one whose texture coordinates are its x and y.
    static void AddUVToMesh(AutoPtr<IRenderGeom>& mesh);

private:
    /// Calls `draw` with the destination bound, and an effect that samples `uvBox` for the coordinates from 0 to 1.
    bool Compose(ADrawContext& context, ATarget& source, const _Box2& uvBox, ATarget& destination, bool transparent,
                 FunctionRef<bool(EffectInstance&)> draw);

    AutoPtr<SolidEffectInstance> mEffect;
    AutoPtr<Curve<float>> mPolygon;
    AutoPtr<IRenderGeom> mPolygonMesh;
};

/// Registers "VE_CopyRegion".
void InitComposeRegionFragment();

} // namespace QEL::Graphics
