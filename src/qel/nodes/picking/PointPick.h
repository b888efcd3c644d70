#pragma once

#include <qel/nodes/picking/NodePick.h>

#include <span>

namespace QEL::Graphics {

/// The tests of nodes that are mere points, given in the local frame. They serve every kind of region, go by the
/// selection type, and take a node that lies wholly inside the region without testing it. Facets and edges always miss;
/// an unknown type is reported, and not handled.
class PointPick : public NodePick {
public:
    using NodePick::NodePick;

    /// One item or vertex record.
    ESelectResult TestPoint(const vec3f& point) const;
    /// The same, except that the record has a point only when that is asked for in another space, that of two equally
    /// near hits the earlier stays, and that the test itself ends a walk that wants one hit.
    ESelectResult TestSymbol(const vec3f& point) const;

    /// One item record for all the points.
    ESelectResult TestObject(std::span<const vec3f> points) const;
    /// A vertex record for each point that the region holds.
    ESelectResult CollectVertices(std::span<const vec3f> points) const;

    static bool NeverHitsPoints(ESelectionType type) {
        return type == ESelectionType::Facet || type == ESelectionType::Edge;
    }
    static bool WantsVertices(ESelectionType type) {
        return type == ESelectionType::Vertex || type == ESelectionType::UsedVertex;
    }
    static ESelectResult RefuseType();

private:
    bool IsInside() const;
    Placement Place() const;
    /// What the records of this node are filled from.
    NodeState Location() const;

    /// Leaves the record, without its point, in `hit` when it answers `Hit`.
    ESelectResult FindPoint(const vec3f& point, AutoPtr<IIntersection>& hit) const;
    bool HoldsObject(std::span<const vec3f> points, float& depth, int& index) const;
    AutoPtr<IIntersection> NewRecord(bool isVertex) const;
    AutoPtr<SharedMatrix> OutputMatrix() const;
    vec3f ToOutput(const vec3f& point) const;
};

} // namespace QEL::Graphics
