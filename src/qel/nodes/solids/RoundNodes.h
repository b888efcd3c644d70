#pragma once

// The solids of revolution. Each is picked exactly by the regions for which it has a test, and by its triangles
// otherwise: by other regions, and by any volume when the node's matrix shears or scales unequally.

#include <qel/nodes/picking/Forward.h>
#include <qel/nodes/surfaces/ASurfaceNode.h>
#include <qel/platform/objects/models/surfaces/Sphere.h>
#include <qel/platform/objects/models/surfaces/Torus.h>
#include <qel/platform/objects/models/surfaces/TruncatedCone.h>

namespace QEL::Graphics {

/// The frame of the cone and the cylinder, whose end disks are part of the solid.
template <class T, class ModelClass>
class TruncatedConeNode : public SampledSurfaceNode<T, ModelClass> {
public:
    using SampledSurfaceNode<T, ModelClass>::SampledSurfaceNode;

    ESelectResult SelectTest(ADrawContext& context, const SelectionContext& selection, TraversalState& state,
                             IIntersectionList* hits) override;
    ESelectResult PointRegionTest(const PointRegion& region, const NodePick& pick) const;
    ESelectResult SphereRegionTest(const SphereRegion& region, const NodePick& pick) const;
};

template <class T>
class ConeNode : public Identified<ConeNode<T>, TruncatedConeNode<T, Cone<T>>,
                                   ByPrecision<T>("ConeNode<float>", "ConeNode<double>")> {
public:
    explicit ConeNode(const AutoPtr<Cone<T>>& cone = nullptr) : ConeNode::Identified(cone.Get()) {}
};

template <class T>
class CylinderNode : public Identified<CylinderNode<T>, TruncatedConeNode<T, Cylinder<T>>,
                                       ByPrecision<T>("CylinderNode<float>", "CylinderNode<double>")> {
public:
    explicit CylinderNode(const AutoPtr<Cylinder<T>>& cylinder = nullptr) : CylinderNode::Identified(cylinder.Get()) {}
};

template <class T>
class SphereNode : public Identified<SphereNode<T>, SampledSurfaceNode<T, Sphere<T>>,
                                     ByPrecision<T>("SphereNode<float>", "SphereNode<double>")> {
public:
    explicit SphereNode(const AutoPtr<Sphere<T>>& sphere = nullptr) : SphereNode::Identified(sphere.Get()) {}

    ESelectResult SelectTest(ADrawContext& context, const SelectionContext& selection, TraversalState& state,
                             IIntersectionList* hits) override;
    ESelectResult PointRegionTest(const PointRegion& region, const NodePick& pick) const;
    /// Wholly inside, it is hit in every mode.
    ESelectResult SphereRegionTest(const SphereRegion& region, const NodePick& pick) const;
    /// Neither of these handles a region whose matrix distorts.
    ESelectResult CubeRegionTest(const CubeRegion& region, const NodePick& pick) const;
    ESelectResult CylinderRegionTest(const CylinderRegion& region, const NodePick& pick) const;
};

template <class T>
class TorusNode : public Identified<TorusNode<T>, SampledSurfaceNode<T, Torus<T>>,
                                    ByPrecision<T>("TorusNode<float>", "TorusNode<double>")> {
public:
    explicit TorusNode(const AutoPtr<Torus<T>>& torus = nullptr) : TorusNode::Identified(torus.Get()) {}

    ESelectResult SelectTest(ADrawContext& context, const SelectionContext& selection, TraversalState& state,
                             IIntersectionList* hits) override;
    ESelectResult SphereRegionTest(const SphereRegion& region, const NodePick& pick) const;
};

} // namespace QEL::Graphics
