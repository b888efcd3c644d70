#pragma once

#include <qel/nodes/curves/ALineNode.h>
#include <qel/nodes/picking/Forward.h>
#include <qel/platform/objects/models/curves/Linear.h>

namespace QEL::Graphics {

/// The frame of the straight curves: two vertices at every level of detail, picked by their exact line.
template <class T, class ModelClass>
class LinearNode : public ALineNode<T> {
public:
    using ALineNode<T>::ALineNode;

    int VertexCountOfLOD(int lod) const override { return this->RealizedOr(this->Model() ? 2 : 0, lod); }

    ESelectResult SelectTest(ADrawContext& context, const SelectionContext& selection, TraversalState& state,
                             IIntersectionList* hits) override;

    /// Tries the point of the line that comes closest to the pick ray.
    ESelectResult PointRegionTest(const PointRegion& region, const NodePick& pick) const;
};

template <class T>
class LineSegmentNode : public Identified<LineSegmentNode<T>, LinearNode<T, LineSegment<T>>,
                                          ByPrecision<T>("LineSegmentNode<float>", "LineSegmentNode<double>")> {
public:
    explicit LineSegmentNode(const AutoPtr<LineSegment<T>>& segment = nullptr)
        : LineSegmentNode::Identified(segment.Get()) {}
};

/// The frame of lines without an end. Every visit cuts the line to the view anew, into an item in the view's locale
/// that needs no matrix. Only the constructor that takes a model keeps the node out of spatial trees.
template <class T, class ModelClass>
class UnboundedLineNode : public LinearNode<T, ModelClass> {
public:
    UnboundedLineNode() = default;
    explicit UnboundedLineNode(ModelClass* model)
        : LinearNode<T, ModelClass>(model, NodeFlags::Unbounded | NodeFlags::NotCulled) {}

    /// Fixed, and so large that no view culls it.
    using ARenderNode::WorldBox;
    SBox3 WorldBox() override;

    /// A line that misses the view leaves the node without an item.
    void RealizeNode(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
};

/// Drawn from its origin, even when that lies outside the view.
template <class T>
class RayNode
    : public Identified<RayNode<T>, UnboundedLineNode<T, Ray<T>>, ByPrecision<T>("RayNode<float>", "RayNode<double>")> {
public:
    RayNode() = default;
    explicit RayNode(const AutoPtr<Ray<T>>& ray) : RayNode::Identified(ray.Get()) {}
};

template <class T>
class XLineNode : public Identified<XLineNode<T>, UnboundedLineNode<T, XLine<T>>,
                                    ByPrecision<T>("XLineNode<float>", "XLineNode<double>")> {
public:
    XLineNode() = default;
    explicit XLineNode(const AutoPtr<XLine<T>>& line) : XLineNode::Identified(line.Get()) {}
};

} // namespace QEL::Graphics
