#pragma once

#include <qel/nodes/points/PointStyle.h>
#include <qel/nodes/primitive/APrimitiveNode.h>
#include <qel/nodes/primitive/PrimitiveChangePacket.h>

namespace QEL::Graphics {

/// The frame of the point nodes. They are realized once, for all levels of detail, with the effect and the style that
/// they have then: only a change packet makes them do it again, and that realization follows a model whose points have
/// moved since. Their items have no clipping planes, and without an effect they draw nothing.
class APointNode : public APrimitiveNode {
public:
    using APrimitiveNode::APrimitiveNode;

    /// Null draws bare points.
    PointStyle* Style() const;
    void Style(PointStyle* style);

    void RealizeNode(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;

protected:
    /// With geometry only. One that is given no matrix takes the node's.
    virtual ListOfRenderables MakeItems() const = 0;

    void MatrixReplaced(const SharedMatrix* old) override;

private:
    template <class NodeClass>
    friend class PointChangePacketRep;

    /// Moves the matrix with the model's origin, if the points have moved within the model since it was formed, so
    /// that model coordinates stay where the node places them.
    void FollowMovedModel();

    /// The geometry origin that the world matrix carries: that of the model when the matrix was last formed. The base
    /// formed it by the model's own offset.
    vec3d mCarriedOrigin = FiniteOr(APrimitiveNode::GeometryOrigin());

    static vec3d FiniteOr(const vec3d& origin) { return IsFinite(origin) ? origin : vec3d(); }
};

/// One point. Without a style it draws the one vertex that all such nodes share.
template <class T>
class PointNode : public Identified<PointNode<T>, APointNode, ByPrecision<T>("PointNode<float>", "PointNode<double>")> {
public:
    using ModelClass = Point<T>;

    explicit PointNode(const AutoPtr<Point<T>>& point = nullptr) : PointNode::Identified(point.Get()) {}

    /// That of the model; zero without one. The setter writes into the model, and moves neither matrix nor items: a
    /// change packet then draws the point where it now lies.
    vec3f Position() const;
    void Position(const vec3f& position);

    ESelectResult SelectTest(ADrawContext& context, const SelectionContext& selection, TraversalState& state,
                             IIntersectionList* hits) override;
    AutoPtr<ChangePacket> NewChangePacket() override;

protected:
    SBox3 ModelBox() const override;
    ListOfRenderables MakeItems() const override;
};

template <class T>
class PointArrayNode : public Identified<PointArrayNode<T>, APointNode,
                                         ByPrecision<T>("PointArrayNode<float>", "PointArrayNode<double>")> {
public:
    using ModelClass = PointArray<T>;

    /// The base placed the matrix by the model's own offset, before this class could answer for the origin.
    explicit PointArrayNode(const AutoPtr<PointArray<T>>& points = nullptr) : PointArrayNode::Identified(points.Get()) {
        this->FollowOrigin(APrimitiveNode::GeometryOrigin());
    }

    /// The first finite point: those that are not finite are left out.
    vec3d GeometryOrigin() const override;

    /// One of the next two, by the selection type.
    ESelectResult SelectTest(ADrawContext& context, const SelectionContext& selection, TraversalState& state,
                             IIntersectionList* hits) override;
    /// One item record for the whole array.
    virtual ESelectResult ObjectTest(ADrawContext& context, const SelectionContext& selection, TraversalState& state,
                                     IIntersectionList* hits);
    /// A vertex record for each point that the region holds.
    virtual ESelectResult CollectVertices(ADrawContext& context, const SelectionContext& selection,
                                          TraversalState& state, IIntersectionList* hits);

    AutoPtr<ChangePacket> NewChangePacket() override;

protected:
    SBox3 ModelBox() const override;
    ListOfRenderables MakeItems() const override;

private:
    /// In the node's frame.
    ListOfPoints3D<float> LocalPoints() const;
};

/// The packet of a point node. Making it marks the node as not realized, and so does applying it. It starts with
/// `ChangeFlags::Geometry`, since the points may have moved within the model, and the node's box with them.
template <class NodeClass>
class PointChangePacketRep : public PrimitiveChangePacket<typename NodeClass::ModelClass> {
public:
    explicit PointChangePacketRep(NodeClass& node);

    /// For `ChangeFlags::ModelEffect`.
    EffectInstance* NewColorEffect() const { return this->NewEffect(); }
    void NewColorEffect(EffectInstance* effect) { this->NewEffect(effect); }

    /// For `ChangeFlags::ModelStyle`.
    PointStyle* NewPointStyle() const { return static_cast<PointStyle*>(this->mStyle.Get()); }
    void NewPointStyle(PointStyle* style) { this->mStyle = style; }

    bool UpdateNode() override;

private:
    bool UpdateStyle() override;
};

template <class T>
using PointChangePacket = PointChangePacketRep<PointNode<T>>;
template <class T>
using PointArrayChangePacket = PointChangePacketRep<PointArrayNode<T>>;

} // namespace QEL::Graphics
