/*
 * Keeps a node's drawing data in its render item and the node's own records about that item in
 * step with it. The matrix, geometry and effect live in the item, so the getters forward to it,
 * while the setters also update the realized flags, the kept world box or the noted matrix
 * address. The box is measured lazily: clearing `WorldBoxValid` makes the next `WorldBox()` place
 * the geometry's model box again. During a traversal, `RealizeWorldBox` hands box, matrix and
 * locale to the state, and `RealizeNode` lets the host supply what is still unrealized.
 */
#include <qel/toolkit/nodes/GeometryNode.h>

#include <qel/platform/devices/meshes/IRenderGeom.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/objects/support/CodePlacement.h>
#include <qel/toolkit/cache/AttributeLODList.h>
#include <qel/toolkit/changes/ItemChangePacket.h>
#include <qel/toolkit/nodes/CacheItemAnew.h>
#include <qel/toolkit/traversal/TraversalState.h>

#include <cstdint>
#include <typeinfo>

namespace QEL::Graphics {

void (*GeometryNode::mRealizationCB)(ADrawContext&, TraversalState&, IteratorPtr&, GeometryNode*) = nullptr;

void CacheItemAnew(GeometryNode& node) {
    AttributeLODList& cache = *node.AttributeList();
    // Every edit that styles copy (a move, a new geometry or effect) comes here, and most caches hold just the item
    // already, as the two steps would leave it.
    if (cache.HoldsOnly(node.RenderItem(), kFinestLOD)) return;
    cache.InvalidateInputData(AttributeLODList::BaseDataID(), nullptr);
    cache.AddCache(AttributeLODList::BaseDataID(), AttributeLODList::UnstylizedID(), node.RenderItem(), kFinestLOD);
}

void GeometryNode::SeeMatrix() {
    const auto address = reinterpret_cast<std::uintptr_t>(mItem->WorldMatrix());
    // Address 0x00007F1234567890 is kept as high 0x7F12 and low 0x34567890, which `MatrixSeen()`
    // joins again. A null matrix leaves both at zero and reads back as null.
    mMatrixSeenHigh = static_cast<std::uint16_t>(address >> 32);
    mMatrixSeenLow = static_cast<std::uint32_t>(address);
}

GeometryNode::GeometryNode() {
    // The cache has to exist first, since setting the item goes through `CacheItemAnew`, which
    // dereferences it. From then on `mItem` is non-null, and the other methods rely on that.
    CreateAttributeCache();
    RenderItem(Make<Devices::RenderItem>().Get());
}

GeometryNode::~GeometryNode() = default;

void GeometryNode::RenderItem(IRenderItem* item) {
    if (!item) return;

    if (mItem != item) {
        // Assigned before the two calls below, because both read the item back from the node.
        mItem = item;
        SeeMatrix();
        CacheItemAnew(*this);
        ClearFlags(NodeFlags::WorldBoxValid);
    }
    // Read again even for the same item, whose geometry or effect may have been changed by another
    // holder.
    SetFlags(NodeFlags::GeometryRealized, item->RenderGeometry() != nullptr);
    SetFlags(NodeFlags::EffectRealized, item->EffectInst() != nullptr);
}

IRenderGeom* GeometryNode::RenderGeometry() const {
    return mItem->RenderGeometry();
}

void GeometryNode::RenderGeometry(IRenderGeom* geometry) {
    if (geometry != mItem->RenderGeometry()) {
        mItem->RenderGeometry(geometry);
        ClearFlags(NodeFlags::WorldBoxValid);
    }
    // Set for null as well, whereas `RenderItem()` derives the flag from what the item carries.
    SetFlags(NodeFlags::GeometryRealized);
}

EffectInstance* GeometryNode::EffectInst() const {
    return mItem->EffectInst();
}

void GeometryNode::EffectInst(EffectInstance* effect) {
    mItem->EffectInst(effect);
    SetFlags(NodeFlags::EffectRealized);
}

QEL_PICK_ROAD SharedMatrix* GeometryNode::WorldMatrix() const {
    return mItem->WorldMatrix();
}

void GeometryNode::WorldMatrix(SharedMatrix* matrix, bool) {
    // The same matrix is still a change while a locale is set, because this overload drops the
    // locale.
    if (matrix == mItem->WorldMatrix() && !Locale()) return;

    mItem->WorldMatrix(matrix);
    Locale(nullptr);
    ClearFlags(NodeFlags::WorldBoxValid);
    SeeMatrix();
}

void GeometryNode::WorldMatrix(const mat4d& world, ALocaleStrategy* strategy) {
    mItem->WorldMatrix(LocalizeWorldMatrix(world, strategy).Get());
    SeeMatrix();
}

SBox3 GeometryNode::WorldBox() {
    if (!HasAny(NodeFlags::WorldBoxValid)) {
        const IRenderGeom* geometry = mItem->RenderGeometry();
        PublishWorldBox(mWorldBox, geometry ? PlaceBox(geometry->ModelBox(), mItem->WorldMatrix(), Locale()) : SBox3());
    }
    return mWorldBox;
}

void GeometryNode::WorldBox(const SBox3& box) {
    // The given box stays until something clears the flag, such as a different geometry or item;
    // then it is measured from the geometry again.
    mWorldBox = box;
    SetFlags(NodeFlags::WorldBoxValid);
}

QEL_PICK_ROAD EBoxStatus GeometryNode::RealizeWorldBox(ADrawContext& context, TraversalState& state) {
    const EBoxStatus status = mRealizeBoxCB ? mRealizeBoxCB(context, state, this) : EBoxStatus::Realized;
    if (status != EBoxStatus::Realized) return status;

    // Most nodes of the classes themselves keep their box and lie in a parent without a matrix: the box goes to the
    // state as it is kept, and the node's own matrix and locale become the state's, as placing it below would do.
    const NodeFlags flags = Flags();
    // Exact classes only, since a derived class may override `WorldBox()` or `WorldMatrix()`,
    // which the shortcut bypasses. Should the type addresses differ for one class, the node merely
    // takes the general path.
    const bool isItself = &typeid(*this) == &typeid(GeometryNode) || &typeid(*this) == &typeid(GeometryNodeDouble);
    if (isItself && !state.mpWorldMatrix && Objects::HasAll(flags, NodeFlags::WorldBoxValid) &&
        !Objects::HasAny(flags, NodeFlags::HasBillboard) && !mWorldBox.IsEmpty()) {
        state.mWorldBox = mWorldBox;
        state.mpWorldMatrix = mItem->WorldMatrix();
        state.mpLocale = Locale();
        return EBoxStatus::Realized;
    }

    // Vertices that are given in a locale need that locale's offset even when the node has no matrix.
    SharedMatrix* matrix = WorldMatrix();
    if (!matrix && Locale() && state.mpWorldMatrix) matrix = SharedMatrix::Identity();
    return PlaceInState(context, state, WorldBox(), matrix);
}

QEL_PICK_ROAD void GeometryNode::RealizeNode(ADrawContext& context, TraversalState& state, IteratorPtr& extra) {
    mItem->ClippingPlanes(ClippingPlanes());
    // Runs on each visit until the `Realized` flags are all set, which the geometry and effect
    // setters do for theirs.
    if (!HasAll(NodeFlags::Realized) && mRealizationCB) mRealizationCB(context, state, extra, this);
}

AutoPtr<ChangePacket> GeometryNode::NewChangePacket() {
    return Make<ItemChangePacket>(*this);
}

void GeometryNodeDouble::GeometryOffset(const vec3d& origin) {
    if (!HasAny(NodeFlags::WorldBoxValid)) {
        mOrigin = origin;
        return;
    }
    if (WorldBox().Contains(origin)) return;

    // Going from origin (100, 0, 0) to (150, 0, 0) passes a change of (50, 0, 0), and the exchange
    // leaves `mOrigin` at the new value.
    const auto shifted = OffsetWorldMatrix(WorldMatrix(), origin - std::exchange(mOrigin, origin));
    ALocale* locale = Locale();
    WorldMatrix(shifted.Get());
    // Put back because the matrix setter has just cleared it.
    Locale(locale);
}

void GeometryNodeDouble::RenderGeometry(IRenderGeom* geometry, const vec3d& origin) {
    // Goes first: a different geometry invalidates the box, so `GeometryOffset` then just records
    // the origin and leaves the matrix alone.
    RenderGeometry(geometry);
    GeometryOffset(origin);
}

} // namespace QEL::Graphics
