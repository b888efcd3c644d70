#include <qel/platform/devices/meshes/RenderItem.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/meshes/DrawManager.h>
#include <qel/platform/devices/meshes/IRenderGeom.h>
#include <qel/platform/objects/support/CodePlacement.h>
#include <qel/platform/objects/support/Containers.h>

namespace QEL::Devices {
namespace {

/// Writes nothing when nothing changes, for another thread may be drawing the item.
template <class T>
void Replace(AutoPtr<T>& held, T* object) {
    if (held != object) held = object;
}

void CallDrawMethod(ADrawContext& context) {
    if (const auto draw = context.DrawMethod()) draw(context);
}

} // namespace

RenderItem::RenderItem() = default;

RenderItem::RenderItem(IRenderGeom* geometry, EffectInstance* effect, SharedMatrix* matrix)
    : mMatrix(matrix), mGeometry(geometry), mEffect(effect) {}

RenderItem::RenderItem(const RenderItem& other) : Prototype(other) {
    Copy(other);
}

RenderItem::~RenderItem() = default;

void RenderItem::Copy(const IRenderItem& source) {
    mGeometry = source.RenderGeometry();
    CopyProperties(source);
}

void RenderItem::CopyProperties(const IRenderItem& source) {
    mObjectID = source.ObjectID();
    mSubMaterialID = source.SubMaterialID();
    mSubRenderIndex = source.SubRenderIndex();
    mStyleID = source.StyleID();
    mIgnoresParent = source.IgnoreParentTransform();
    mNeedsChannels = source.NeedsMissingChannels();
    mMatrix = source.WorldMatrix();
    mEffect = source.EffectInst();
    mClippingPlanes = source.ClippingPlanes();
    mDrawMethod = source.DrawMethodCB();
    mDrawPass = source.DrawPassCB();
}

void RenderItem::Reset() {
    Copy(RenderItem());
    mConsolidated = nullptr;
}

void RenderItem::Draw(ADrawContext& context, bool activate) {
    if (activate) context.CurrentItem(this);

    XPlaneSet<float>* planes = ClippingPlanes();
    if (!planes) return CallDrawMethod(context);

    const AutoPtr previous(context.ClippingPlanes());
    const ScopeGuard restore([&] { context.ClippingPlanes(previous.Get()); });
    context.ClippingPlanes(planes);
    CallDrawMethod(context);
}

std::int64_t RenderItem::SortKey() const {
    // Three serial numbers side by side, each inverted: a multi-threaded walk draws each batch of what it has queued in
    // the order of these keys, larger first. In the order of addresses it would draw surfaces that meet at equal depths
    // differently from run to run. Made first, drawn first keeps the order of the walk for a node's parts that a host
    // made in the order of the node's children, wherever a batch ends. Two objects whose numbers agree in these bits
    // cost a change of state, nothing worse.
    constexpr int kBitsEach = 21;
    const auto bitsOf = [](const auto* object) {
        return object ? std::int64_t(~object->Serial() & ((1u << kBitsEach) - 1)) : std::int64_t(0);
    };

    const ARenderEffect* effect = mEffect ? mEffect->Effect() : nullptr;
    return bitsOf(effect) << 2 * kBitsEach | bitsOf(mEffect.Get()) << kBitsEach | bitsOf(mGeometry.Get());
}

void RenderItem::WorldMatrix(SharedMatrix* matrix) {
    Replace(mMatrix, matrix);
}

QEL_PICK_ROAD void RenderItem::ClippingPlanes(XPlaneSet<float>* planes) {
    Replace(mClippingPlanes, planes);
}

void RenderItem::RenderGeometry(IRenderGeom* geometry) {
    Replace(mGeometry, geometry);
    mNeedsChannels.store(true, std::memory_order_relaxed);
}

void RenderItem::EffectInst(EffectInstance* effect) {
    Replace(mEffect, effect);
    mNeedsChannels.store(true, std::memory_order_relaxed);
}

DrawMethodCallback RenderItem::DrawMethodCB() const {
    return mDrawMethod ? mDrawMethod : DrawManager::StdDraw;
}

DrawPassCallback RenderItem::DrawPassCB() const {
    return mDrawPass ? mDrawPass : DrawManager::StdDrawPass;
}

} // namespace QEL::Devices
