/*
 * Draws, picks and updates nodes that hold one point or an array of them. Geometry is made
 * relative to an origin that the node's world matrix carries, so RealizeNode first lets the matrix
 * follow a moved model and only then makes the items. The GeometryRealized flag guards that work:
 * while it is set RealizeNode returns at once, and a change packet clears it. mCarriedOrigin
 * remembers the origin for which the matrix was last formed. Selection hands PointPick points
 * relative to the geometry origin, so they share the frame of that matrix.
 */
#include <qel/nodes/points/PointNodes.h>

#include <qel/nodes/picking/PointPick.h>
#include <qel/platform/devices/buffers/BufferCache.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>

namespace QEL::Graphics {
namespace {

AutoPtr<AVertexBuffer> UnitPointBuffer() {
    return BufferCache::Shared().FindOrAdd<AVertexBuffer>("Unit.Point.VB"_id, [] {
        VertexBufferBuilder vertices;
        // Zero is where a lone point lies in its node's frame, so one buffer serves nodes whose
        // points lie anywhere.
        vertices.AddPosition({});
        return vertices.ToVertexBuffer();
    });
}

SBox3 BoxOfModel(const APrimitive* model) {
    return model ? model->BoundingBox() : SBox3();
}

/// The first finite point. The model's own offset is its first point, and one that is not finite would carry all the
/// others away with it.
template <class T>
vec3d FiniteOrigin(const PointSet<T>& points) {
    // For the points (NaN, 0, 0) and (5, 1, 0) the answer is (5, 1, 0). An empty set, or one
    // without a finite point, gives zero.
    for (const vec3<T>& point : points.Positions())
        if (IsFinite(point)) return vec3d(point);
    return {};
}

template <class T>
ListOfRenderables StyledItems(const PointStyle& style, const PointSet<T>& points) {
    ListOfRenderables items;
    // For an array this must be the origin that GeometryOrigin answers, or the items would lie
    // displaced from the matrix that places them.
    style.Tessellate(points, items, FiniteOrigin(points));
    return items;
}

} // namespace

PointStyle* APointNode::Style() const {
    return InterfaceCast<PointStyle>(GetAttachmentRefCountedData(PointStyle::InterfaceID()));
}

// Stores the style as an attachment under its interface id and leaves GeometryRealized alone, so a
// node that is already realized keeps its items until a change packet clears the flag.
void APointNode::Style(PointStyle* style) {
    SetAttachmentImp(PointStyle::InterfaceID(), style);
}

void APointNode::RealizeNode(ADrawContext&, TraversalState&, IteratorPtr&) {
    if (HasAny(NodeFlags::GeometryRealized)) return;

    // The items lie about the model's origin as it is now, so the matrix must carry that one.
    FollowMovedModel();
    DropBaseData();
    for (const AutoPtr<IRenderItem>& item : MakeItems()) {
        item->EffectInst(EffectInst());
        if (!item->WorldMatrix()) item->WorldMatrix(WorldMatrix());
        AddBaseItem(*item);
    }
    SetFlags(NodeFlags::GeometryRealized);
}

void APointNode::FollowMovedModel() {
    // Compares the model's origin with the one the matrix was formed for: if that was (1, 0, 0)
    // and the first point is now (4, 0, 0), the matrix has to follow. Nothing happens while they
    // agree, so both RealizeNode and a packet's UpdateNode can call this. A origin that is not
    // finite counts as zero on both sides, since a NaN would never compare equal.
    if (FiniteOr(GeometryOrigin()) != mCarriedOrigin) FollowOrigin(mCarriedOrigin);
}

void APointNode::MatrixReplaced(const SharedMatrix* old) {
    // A new matrix is taken to be formed for the origin that the model has now. Without this note,
    // FollowMovedModel would compare with an outdated origin and shift the node again.
    mCarriedOrigin = FiniteOr(GeometryOrigin());
    HandMatrixToItems(old);
}

template <class T>
vec3f PointNode<T>::Position() const {
    const auto* point = this->template ModelAs<Point<T>>();
    return point ? vec3f(point->Position()) : vec3f();
}

template <class T>
void PointNode<T>::Position(const vec3f& position) {
    if (auto* point = this->template ModelAs<Point<T>>()) point->Position(vec3<T>(position));
}

template <class T>
SBox3 PointNode<T>::ModelBox() const {
    return BoxOfModel(this->template ModelAs<ModelClass>());
}

template <class T>
ListOfRenderables PointNode<T>::MakeItems() const {
    const auto* point = this->template ModelAs<Point<T>>();
    // A point that is not finite has no place to be drawn, so the node is realized without items.
    if (!point || !IsFinite(point->Position())) return {};
    if (const PointStyle* style = this->Style()) return StyledItems(*style, *point);

    const auto mesh = Make<SimpleMesh>(EPrimitiveType::PointList, UnitPointBuffer());
    return {Make<RenderItem>(mesh.Get(), nullptr, SharedMatrix::Identity())};
}

template <class T>
ESelectResult PointNode<T>::SelectTest(ADrawContext& context, const SelectionContext& selection, TraversalState& state,
                                       IIntersectionList* hits) {
    if (!this->template ModelAs<Point<T>>()) return ESelectResult::Miss;

    // The point is its own geometry origin.
    return PointPick(*this, context, selection, state, hits).TestPoint({});
}

template <class T>
AutoPtr<ChangePacket> PointNode<T>::NewChangePacket() {
    return Make<PointChangePacket<T>>(*this);
}

template <class T>
vec3d PointArrayNode<T>::GeometryOrigin() const {
    const auto* points = this->template ModelAs<ModelClass>();
    return points ? FiniteOrigin(*points) : APointNode::GeometryOrigin();
}

template <class T>
SBox3 PointArrayNode<T>::ModelBox() const {
    return BoxOfModel(this->template ModelAs<ModelClass>());
}

template <class T>
ListOfRenderables PointArrayNode<T>::MakeItems() const {
    const auto* points = this->template ModelAs<PointArray<T>>();
    if (!points) return {};

    // An array without a style goes through the same tessellation with a default one, unlike a
    // single point, which has its shared vertex.
    const PointStyle bare;
    return StyledItems(this->Style() ? *this->Style() : bare, *points);
}

template <class T>
ListOfPoints3D<float> PointArrayNode<T>::LocalPoints() const {
    ListOfPoints3D<float> local;
    if (const auto* points = this->template ModelAs<PointArray<T>>()) {
        const vec3d origin = FiniteOrigin(*points);
        local.reserve(points->PointCount());
        // The origin is subtracted in double precision and only the difference is narrowed: with
        // an origin at x = 10000000, a point at 10000000.25 gives 0.25, which single precision
        // would lose at that distance. Points that are not finite stay in the list, so an index
        // into it is also the index in the model.
        for (const vec3<T>& point : points->Positions())
            local.emplace_back(vec3d(point) - origin);
    }
    return local;
}

template <class T>
ESelectResult PointArrayNode<T>::SelectTest(ADrawContext& context, const SelectionContext& selection,
                                            TraversalState& state, IIntersectionList* hits) {
    const ESelectionType type = selection.mSelectionType;
    const auto* points = this->template ModelAs<PointArray<T>>();
    // Empty arrays are turned away here, so both tests below start with at least one point.
    if (PointPick::NeverHitsPoints(type) || !points || points->PointCount() == 0) return ESelectResult::Miss;

    if (PointPick::WantsVertices(type)) return CollectVertices(context, selection, state, hits);
    return type == ESelectionType::Item ? ObjectTest(context, selection, state, hits) : PointPick::RefuseType();
}

template <class T>
ESelectResult PointArrayNode<T>::ObjectTest(ADrawContext& context, const SelectionContext& selection,
                                            TraversalState& state, IIntersectionList* hits) {
    return PointPick(*this, context, selection, state, hits).TestObject(LocalPoints());
}

template <class T>
ESelectResult PointArrayNode<T>::CollectVertices(ADrawContext& context, const SelectionContext& selection,
                                                 TraversalState& state, IIntersectionList* hits) {
    return PointPick(*this, context, selection, state, hits).CollectVertices(LocalPoints());
}

template <class T>
AutoPtr<ChangePacket> PointArrayNode<T>::NewChangePacket() {
    return Make<PointArrayChangePacket<T>>(*this);
}

template <class NodeClass>
PointChangePacketRep<NodeClass>::PointChangePacketRep(NodeClass& node)
    : PrimitiveChangePacket<typename NodeClass::ModelClass>(node) {
    node.ClearFlags(NodeFlags::GeometryRealized);
    // The points may have moved within the model: the node's box with them, which its worlds and groups must hear.
    this->SetFlags(ChangeFlags::Geometry);
}

template <class NodeClass>
bool PointChangePacketRep<NodeClass>::UpdateNode() {
    // A frame since the packet was made has realized the node with its old values, and the walk places the node by
    // its matrix before it realizes it.
    this->Node()->ClearFlags(NodeFlags::GeometryRealized);
    // The cast holds because the packet is built from a NodeClass, and the classes instantiated
    // below derive from APointNode.
    static_cast<APointNode*>(this->Node())->FollowMovedModel();
    // The base runs last, when the matrix already matches the moved points.
    return this->APrimitiveChangePacket::UpdateNode();
}

template <class NodeClass>
bool PointChangePacketRep<NodeClass>::UpdateStyle() {
    // A null style is passed on as well and returns the node to bare points.
    static_cast<APointNode*>(this->Node())->Style(NewPointStyle());
    return true;
}

// The template bodies live in this source file, so a further precision or node class needs its own
// line here to link.
template class PointNode<float>;
template class PointNode<double>;
template class PointArrayNode<float>;
template class PointArrayNode<double>;
template class PointChangePacketRep<PointNode<float>>;
template class PointChangePacketRep<PointNode<double>>;
template class PointChangePacketRep<PointArrayNode<float>>;
template class PointChangePacketRep<PointArrayNode<double>>;

} // namespace QEL::Graphics
