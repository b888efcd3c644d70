#pragma once

#include <qel/stylization/graph/StyleFragment.h>

namespace QEL::Graphics {

/// Cuts the meshes of render items to the prism over a polygon, without caps. Its result is cached.
///
/// - "polyline": a `ClipPolyline<float>` in world space. Without one, everything passes through.
/// - "invert": keeps what lies around the prism.
/// - "bound": a box that the planes are to hold in. Giving that of the scene saves building them again for each item
///   that lies outside those before it.
///
/// A cut item is a copy with other geometry; an item of which nothing is left is dropped, and anything but a simple or
/// an LOD mesh passes through. The run fails when the polygon has no area.
///
/// The planes are kept on the polyline. Any number of fragments and threads may share it while its points stay.
class ClippingGeometryFragment
    : public Prototype<ClippingGeometryFragment, StyleFragment, "QEL.Graphics.ClippingGeometryFragment"> {
public:
    ClippingGeometryFragment();

    bool IsViewDependent() const override { return false; }

private:
    bool ProcessAttribute(StyleGraphContext& context, ARefCounted* element, CacheContainer& out) override;
};

} // namespace QEL::Graphics
