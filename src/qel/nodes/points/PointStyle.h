#pragma once

#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/platform/objects/models/Point.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Graphics {

/// Attached to point nodes, decides how they draw their points. It keeps nothing, so any number of nodes and threads
/// may share one.
class PointStyle : public Identified<PointStyle, ARefCounted, "QEL.Graphics.PointStyle"> {
public:
    /// Any other value draws nothing.
    enum class EType : std::int32_t { Points = 0, PointsWithCircles = 1 };

    /// In model units. The circles lie parallel to the model's xy plane.
    static constexpr int kCircleRadius = 10;

    explicit PointStyle(EType type = EType::Points) : mStyleType(type) {}

    /// Appends new items, with geometry only, for a point or a point array: the circles, then the points. Their
    /// vertices are relative to `origin`.
    template <class T>
    void Tessellate(const PointSet<T>& points, ListOfRenderables& items, const vec3d& origin) const;

    EType mStyleType;
};

} // namespace QEL::Graphics
