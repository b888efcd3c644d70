/*
 * Adds geometry and effect to the changes of the base packet, which are applied and merged first.
 * Before a batch is applied, the same packet can also fetch the memory its update will read and
 * foretell the node's world box, neither of which changes the node.
 */
#include <qel/toolkit/changes/ItemChangePacket.h>

#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/meshes/IRenderGeom.h>
#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/toolkit/nodes/CacheItemAnew.h>
#include <qel/toolkit/nodes/GeometryNode.h>

namespace QEL::Graphics {

namespace {

/// What the results of a style graph have taken over from the node's item.
constexpr ChangeFlags kCopiedByStyles =
    ChangeFlags::Geometry | ChangeFlags::Effect | ChangeFlags::Matrix | ChangeFlags::ClippingPlanes;

} // namespace

ItemChangePacket::ItemChangePacket(GeometryNode& node) : Identified(node) {}

ItemChangePacket::~ItemChangePacket() = default;

void ItemChangePacket::NewRenderGeometry(IRenderGeom* geometry, const SBox3& box) {
    mGeometry = geometry;
    mBox = box;
}

void ItemChangePacket::NewEffect(EffectInstance* effect) {
    mEffect = effect;
}

bool ItemChangePacket::UpdateNode() {
    const bool moved = ChangePacket::UpdateNode();
    auto& node = static_cast<GeometryNode&>(*Node());

    if (HasAny(ChangeFlags::Geometry)) {
        // A null value is not passed to the node; only the realized flag goes.
        if (mGeometry)
            node.RenderGeometry(mGeometry.Get());
        else
            node.ClearFlags(NodeFlags::GeometryRealized);
    }
    if (HasAny(ChangeFlags::Effect)) {
        if (mEffect)
            node.EffectInst(mEffect.Get());
        else
            node.ClearFlags(NodeFlags::EffectRealized);
    }
    // Comes after the matrix, geometry and effect are set, so that it works from the item's new
    // state.
    if (HasAny(kCopiedByStyles)) CacheItemAnew(node);
    // The flag alone decides: a null geometry answers true as well.
    return moved || HasAny(ChangeFlags::Geometry);
}

void ItemChangePacket::PrefetchUpdate(int step) const {
    const auto& node = static_cast<const GeometryNode&>(*Node());
    const IRenderItem* const item = node.RenderItem();
    if (!item) return;
    if (step == 0) {
        if (HasAny(ChangeFlags::Matrix)) node.PrefetchForNewMatrix();
        __builtin_prefetch(item);
        __builtin_prefetch(reinterpret_cast<const char*>(item) + 64);
        // The update asks the attribute cache whether it holds just the item.
        if (HasAny(kCopiedByStyles)) node.PrefetchRealized();
    } else if (const SharedMatrix* const matrix = item->WorldMatrix()) {
        // Finding the matrix meant reading the item, which is why this waits for the lines that
        // step 0 asked for.
        __builtin_prefetch(matrix);
        __builtin_prefetch(reinterpret_cast<const char*>(matrix) + 64);
    }
}

SBox3 ItemChangePacket::UpcomingWorldBox() const {
    const SharedMatrix* const matrix = HasAny(ChangeFlags::Matrix) ? NewFloatMatrix() : nullptr;
    // New geometry would make the model box read below the wrong one. A double matrix or a null
    // one leaves `matrix` null, so that the answer is empty too.
    if (!matrix || HasAny(ChangeFlags::Geometry) || Node()->Locale()) return {};

    const IRenderGeom* const geometry = static_cast<const GeometryNode&>(*Node()).RenderGeometry();
    return geometry ? PlaceBox(geometry->ModelBox(), matrix, nullptr) : SBox3();
}

void ItemChangePacket::MergeChanges(const IChangePacket& laterPacket) {
    ChangePacket::MergeChanges(laterPacket);

    const auto* later = InterfaceCast<ItemChangePacket>(&laterPacket);
    if (!later) return;

    // Tests the flags of `later`, not the merged ones: a later packet without `Geometry` holds a
    // null that would wipe out the waiting geometry. With the flag set, a null does replace it,
    // and the node is then marked as not realized.
    if (later->HasAny(ChangeFlags::Geometry)) NewRenderGeometry(later->mGeometry.Get(), later->mBox);
    if (later->HasAny(ChangeFlags::Effect)) mEffect = later->mEffect;
}

} // namespace QEL::Graphics
