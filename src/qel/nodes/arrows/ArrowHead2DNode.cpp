/*
 * Builds render items from an arrow head model in two stages, geometry and effect, each guarded by
 * its own node flag. The setters store the new value and clear the flag of a stage, and
 * RealizeNode later reruns the stages whose flag is clear. Geometry has to come first, because it
 * makes its items without an effect and the second stage puts the effect on them.
 */
#include <qel/nodes/arrows/ArrowHead2DNode.h>

#include <qel/nodes/primitive/PrimitiveBuffers.h>
#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/meshes/IRenderGeom.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/toolkit/cache/AttributeLODList.h>

namespace QEL::Graphics {
namespace {

// The pointers lead into the vector's own elements, so they hold only while `builders` lives and
// is not resized.
template <class Interface, class Builder>
std::vector<Interface*> PointersTo(std::vector<Builder>& builders) {
    std::vector<Interface*> pointers;
    pointers.reserve(builders.size());
    for (Builder& builder : builders)
        pointers.push_back(&builder);
    return pointers;
}

} // namespace

template <class T>
ArrowHead2DNode<T>::ArrowHead2DNode(const AutoPtr<ArrowHead2D<T>>& model, EffectInstance* effect, AVertexFormat* format)
    : mEffect(effect), mFormat(format) {
    // Runs after the members are set. The qualified name fixes the call to this class's setter, as
    // virtual dispatch does not reach a derived class from a constructor.
    ArrowHead2DNode::Model(model.Get());
}

template <class T>
ArrowHead2DNode<T>::~ArrowHead2DNode() = default;

template <class T>
void ArrowHead2DNode<T>::Model(ArrowHead2D<T>* model) {
    // Must be read before `mModel` changes, because GeometryOrigin answers from the model.
    const vec3d oldOrigin = this->OriginInMatrix();
    mModel = model;
    this->FollowOrigin(oldOrigin);
    // Cleared even when the same model is set again, which therefore forces a rebuild.
    this->ClearFlags(NodeFlags::GeometryRealized);
}

template <class T>
void ArrowHead2DNode<T>::EffectInst(EffectInstance* effect) {
    if (std::exchange(mEffect, effect) != effect) this->ClearFlags(NodeFlags::EffectRealized);
}

template <class T>
void ArrowHead2DNode<T>::VertexFormat(AVertexFormat* format) {
    if (std::exchange(mFormat, format) != format) this->ClearFlags(NodeFlags::GeometryRealized);
}

template <class T>
void ArrowHead2DNode<T>::RealizeNode(ADrawContext&, TraversalState&, IteratorPtr&) {
    if (!this->HasAny(NodeFlags::GeometryRealized)) RealizeGeometry();
    if (mModel && !this->HasAny(NodeFlags::EffectRealized)) RealizeEffect();
}

template <class T>
void ArrowHead2DNode<T>::RealizeGeometry() {
    // Comes before the early return, so a node that lost its model or format keeps no old items.
    // That return leaves the flag clear, and the next visit tries again.
    this->DropBaseData();

    // The node's own format wins over the effect's; with neither, this is null.
    const AVertexFormat* format = mFormat || !mEffect ? mFormat.Get() : mEffect->RequiredVertexFormat();
    if (!mModel || !format) return;

    // Positions are always built. A format with positions, normals and colours yields positions
    // and normals; one with positions alone yields just those.
    const EVertexFormat channels = EVertexFormat::Position | (format->Channels() & EVertexFormat::Normal);
    std::vector<VertexBufferBuilder> vertices(mModel->MeshCount(), VertexBufferBuilder(channels));
    std::vector<IndexBufferBuilder> indices(vertices.size());
    mModel->FillMeshes(PointersTo<IVertexBufferBuilder>(vertices), PointersTo<IIndexBufferBuilder>(indices));

    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const auto mesh = PrimitiveBuffers::From(vertices[i], indices[i], indices[i].PrimitiveType()).ToMesh();
        this->AddBaseItem(*Make<RenderItem>(mesh.Get(), nullptr, this->WorldMatrix()));
    }

    this->SetFlags(NodeFlags::GeometryRealized);
    // The new items carry no effect yet, so it must be applied again even if it has not changed.
    this->ClearFlags(NodeFlags::EffectRealized);
}

template <class T>
void ArrowHead2DNode<T>::RealizeEffect() {
    const CacheContainer items = this->AttributeList()->GetCacheContainer(AttributeLODList::BaseDataID(),
                                                                          AttributeLODList::UnstylizedID(), kFinestLOD);
    for (const CacheEntry::Slot& slot : items.Slots())
        if (auto* item = InterfaceCast<IRenderItem>(slot.object.Get())) item->EffectInst(mEffect.Get());

    this->SetFlags(NodeFlags::EffectRealized);
}

template class ArrowHead2DNode<float>;
template class ArrowHead2DNode<double>;

} // namespace QEL::Graphics
