#pragma once

#include <qel/nodes/curves/ALineNode.h>
#include <qel/nodes/picking/Forward.h>
#include <qel/platform/objects/models/curves/Circle.h>

namespace QEL::Graphics {

/// The frame of the circle and the arc, which are picked by their exact line, filled or not.
template <class T, class ModelClass>
class CircularNode : public SampledCurveNode<T, ModelClass> {
public:
    explicit CircularNode(ModelClass* model) : SampledCurveNode<T, ModelClass>(model, NodeFlags::HasLODs) {}

    ESelectResult SelectTest(ADrawContext& context, const SelectionContext& selection, TraversalState& state,
                             IIntersectionList* hits) override;

    /// Tries the point of the curve that is nearest to where the pick ray pierces its plane: seen edge-on, it misses.
    ESelectResult PointRegionTest(const PointRegion& region, const NodePick& pick) const;
    ESelectResult SphereRegionTest(const SphereRegion& region, const NodePick& pick) const;
};

template <class T>
class CircleNode : public Identified<CircleNode<T>, CircularNode<T, Circle<T>>,
                                     ByPrecision<T>("CircleNode<float>", "CircleNode<double>")> {
public:
    explicit CircleNode(const AutoPtr<Circle<T>>& circle = nullptr) : CircleNode::Identified(circle.Get()) {}
};

template <class T>
class CircleArcNode : public Identified<CircleArcNode<T>, CircularNode<T, CircleArc<T>>,
                                        ByPrecision<T>("CircleArcNode<float>", "CircleArcNode<double>")> {
public:
    explicit CircleArcNode(const AutoPtr<CircleArc<T>>& arc = nullptr) : CircleArcNode::Identified(arc.Get()) {}
};

} // namespace QEL::Graphics
