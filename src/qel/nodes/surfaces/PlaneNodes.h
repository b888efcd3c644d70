#pragma once

#include <qel/nodes/picking/Forward.h>
#include <qel/nodes/surfaces/ASurfaceNode.h>
#include <qel/platform/objects/models/surfaces/BoundedPlane.h>
#include <qel/platform/objects/models/surfaces/XPlane.h>

namespace QEL::Graphics {

/// Draws as much of an infinite plane as the view needs, and cuts it anew when the view leaves that part. The cut is
/// kept in the model, which several nodes may share, and takes no account of the node's matrix.
///
/// Picked exactly under any matrix. It never lies within a region.
template <class T>
class PlaneNode
    : public Identified<PlaneNode<T>, ASurfaceNode<T>, ByPrecision<T>("PlaneNode<float>", "PlaneNode<double>")> {
public:
    PlaneNode() = default;
    /// Only this one marks the node as unbounded and not to be culled.
    explicit PlaneNode(const AutoPtr<XPlane<T>>& plane)
        : PlaneNode::Identified(plane.Get(), NodeFlags::Unbounded | NodeFlags::NotCulled) {}

    /// A fixed, very large cube about the origin.
    using AOriginNode::WorldBox;
    SBox3 WorldBox() override;

    using ARenderNode::ClippingPlanes;
    void ClippingPlanes(XPlaneSet<float>* planes) override;

    /// The same at every level.
    int VertexCountOfLOD(int lod) const override;
    /// Does nothing while the node's items serve the view, and under a view that cannot be inverted.
    void RealizeNode(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;

    ESelectResult SelectTest(ADrawContext& context, const SelectionContext& selection, TraversalState& state,
                             IIntersectionList* hits) override;
    ESelectResult PointRegionTest(const PointRegion& region, const NodePick& pick) const;
    /// Hits in every mode but `Inside`.
    ESelectResult SphereRegionTest(const SphereRegion& region, const NodePick& pick) const;
    ESelectResult CubeRegionTest(const CubeRegion& region, const NodePick& pick) const;
    ESelectResult CylinderRegionTest(const CylinderRegion& region, const NodePick& pick) const;

private:
    /// The cut that the items show. Another node may since have moved the model's.
    SBox3 mDrawnCut;
};

/// A flat patch, picked exactly by every region and under any matrix.
template <class T>
class BoundedPlaneNode : public Identified<BoundedPlaneNode<T>, SampledSurfaceNode<T, BoundedPlane<T>>,
                                           ByPrecision<T>("BoundedPlaneNode<float>", "BoundedPlaneNode<double>")> {
public:
    explicit BoundedPlaneNode(const AutoPtr<BoundedPlane<T>>& patch = nullptr)
        : BoundedPlaneNode::Identified(patch.Get()) {}
    BoundedPlaneNode(const AutoPtr<BoundedPlane<T>>& patch, SurfaceStyle* style) : BoundedPlaneNode(patch) {
        this->SurfaceStyles(style);
    }

    ESelectResult SelectTest(ADrawContext& context, const SelectionContext& selection, TraversalState& state,
                             IIntersectionList* hits) override;
    ESelectResult PointRegionTest(const PointRegion& region, const NodePick& pick) const;
    ESelectResult SphereRegionTest(const SphereRegion& region, const NodePick& pick) const;
    ESelectResult CubeRegionTest(const CubeRegion& region, const NodePick& pick) const;
    ESelectResult CylinderRegionTest(const CylinderRegion& region, const NodePick& pick) const;
};

} // namespace QEL::Graphics
