/*
 * Describes what render items must have in common to share a bucket. A key is built from a node
 * and its item, found again through `HashCode` and `MatchKey`, and written back onto a node and
 * item by `Dress`. `Admit` is told of items that join, and gives the key an effect instance of its
 * own once theirs differ. A property added to the key has to be considered in the constructor,
 * `MatchKey`, `HashCode` and `Dress` together.
 */
#include <qel/consolidation/BaseBucketKey.h>

#include <qel/platform/devices/buffers/VertexFormat.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/meshes/IRenderGeom.h>
#include <qel/platform/objects/math/SharedMatrix.h>
#include <qel/platform/objects/math/XPlaneSet.h>
#include <qel/platform/objects/support/Containers.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/toolkit/nodes/ARenderNode.h>

namespace QEL::Graphics {

namespace {

// `None` is no class to merge in: types that fall there match only when they are identical.
enum class EMergeClass { None, Points, Lines, Triangles, Reserved };

EMergeClass MergeClassOf(EPrimitiveType type) {
    // No mesh of the library has it; its variants go together all the same.
    constexpr auto kReservedType = static_cast<EPrimitiveType>(7);

    if (IsTriangles(type)) return EMergeClass::Triangles;
    if (IsLines(type)) return EMergeClass::Lines;
    if (BaseType(type) == EPrimitiveType::PointList) return EMergeClass::Points;
    return BaseType(type) == kReservedType ? EMergeClass::Reserved : EMergeClass::None;
}

bool FormatsMatch(const AVertexFormat* a, const AVertexFormat* b) {
    return a == b || (a && b && a->Equals(*b));
}

// Two separate instances match when both name and values agree; a null one matches only another
// null.
bool EffectsMatch(const EffectInstance* a, const EffectInstance* b) {
    return a == b || (a && b && a->Name() == b->Name() && a->ValueEquals(*b));
}

} // namespace

BaseBucketKey::BaseBucketKey() = default;
BaseBucketKey::~BaseBucketKey() = default;

BaseBucketKey::BaseBucketKey(const ARenderNode& node, const IRenderItem* item)
    : mGraphicScheme(node.LocalGraphicScheme()), mStyleGraph(node.AttachedStyleGraph()), mLocale(node.Locale()) {
    // The node's flags are negative and the key's positive, hence the negation here and again in
    // `Dress`.
    SetFlags(mShadowFlags, EShadowFlags::Casts, !node.HasAny(NodeFlags::CastsNoShadow));
    SetFlags(mShadowFlags, EShadowFlags::Receives, !node.HasAny(NodeFlags::ReceivesNoShadows));
    // Without an item the key holds just the shadow flags, scheme, style graph and locale. Even
    // the node's priority keeps its default.
    if (!item) return;

    mEffectInstance = item->EffectInst();
    mClippingPlanes = item->ClippingPlanes();
    mDrawMethodCB = item->DrawMethodCB();
    mDrawPassCB = item->DrawPassCB();
    mPriority = node.Priority();
    mStyleID = item->StyleID();

    if (const IRenderGeom* geometry = item->RenderGeometry()) {
        mVertexFormat = geometry->VertexFormat();
        mPrimitiveType = geometry->PrimitiveType();
    }
}

BucketKeyPtr BaseBucketKey::GenerateKey(const ARenderNode& node, const IRenderItem* item) const {
    return std::make_unique<BaseBucketKey>(node, item);
}

BucketKeyPtr BaseBucketKey::NewKey() const {
    return std::make_unique<BaseBucketKey>();
}

bool BaseBucketKey::Compare(EPrimitiveType a, EPrimitiveType b) {
    // Two different triangle types match through their class, while two different types of class
    // `None` do not.
    return a == b || (MergeClassOf(a) != EMergeClass::None && MergeClassOf(a) == MergeClassOf(b));
}

bool BaseBucketKey::MatchKey(const BaseBucketKey& other) const {
    // The format and the effect may need a look into the objects, so they come last, after the
    // simpler comparisons.
    return mShadowFlags == other.mShadowFlags && mDrawMethodCB == other.mDrawMethodCB &&
           mDrawPassCB == other.mDrawPassCB && mPriority == other.mPriority && mStyleID == other.mStyleID &&
           mClippingPlanes == other.mClippingPlanes && mGraphicScheme == other.mGraphicScheme &&
           Compare(mPrimitiveType, other.mPrimitiveType) && mStyleGraph == other.mStyleGraph &&
           mLocale == other.mLocale && FormatsMatch(mVertexFormat.Get(), other.mVertexFormat.Get()) &&
           EffectsMatch(mEffectInstance.Get(), other.mEffectInstance.Get());
}

std::uint64_t BaseBucketKey::HashCode() const {
    const ARenderEffect* effect = mEffectInstance ? mEffectInstance->Effect() : nullptr;
    const std::uint32_t format = mVertexFormat ? mVertexFormat->Signature() : 0;

    // Keys that match must hash alike. So the merge class stands in for the primitive type, the
    // signature for the format's address, and the effect for its instance. Effect values are left
    // out: keys that differ in nothing else collide, and `MatchKey` tells them apart.
    return HashOf(effect, mGraphicScheme, format, MergeClassOf(mPrimitiveType), mLocale, mStyleGraph, mShadowFlags,
                  mDrawMethodCB, mDrawPassCB, mStyleID, mPriority, mClippingPlanes);
}

void BaseBucketKey::Admit(const IRenderItem& item) {
    // The instance stays shared as long as every item uses that same one. The first item with
    // another instance causes the one clone, and `mOwnsEffect` prevents more. Whether the item
    // matches is not checked here.
    if (mOwnsEffect || !mEffectInstance || item.EffectInst() == mEffectInstance.Get()) return;

    mEffectInstance = mEffectInstance->Clone();
    mOwnsEffect = true;
}

void BaseBucketKey::Dress(ARenderNode& node, IRenderItem& item) const {
    item.EffectInst(mEffectInstance.Get());
    item.DrawMethodCB(mDrawMethodCB);
    item.DrawPassCB(mDrawPassCB);
    item.StyleID(mStyleID);
    item.ClippingPlanes(mClippingPlanes.Get());

    // With an identity matrix, the geometry's coordinates are taken as they are in `mLocale`, so
    // they must already include the original nodes' transforms.
    node.WorldMatrix(SharedMatrix::Identity());
    node.Locale(mLocale);
    node.LocalGraphicScheme(mGraphicScheme.Get());
    node.Priority(mPriority);
    node.SetFlags(NodeFlags::EffectRealized);
    // Sets or clears the flag, so whatever the node had before is overwritten.
    node.SetFlags(NodeFlags::CastsNoShadow, !HasAny(mShadowFlags, EShadowFlags::Casts));
    node.SetFlags(NodeFlags::ReceivesNoShadows, !HasAny(mShadowFlags, EShadowFlags::Receives));
}

} // namespace QEL::Graphics
