/*
 * Carries a node through the steps of a visit and keeps its matrix, locale, box and attachments in
 * agreement. `RealizeWorldBox` runs the host's hook, takes the node's box and matrix, and hands
 * them to `PlaceInState`, which fills the state with the world box and the composed matrix; a
 * billboard swaps in a turned matrix on the way. `PlacementOfParent` undoes that composition
 * afterwards. The matrix helpers fold the geometry origin in or take it out, and some of them also
 * change the node's locale, so their result belongs with the locale they leave. Optional
 * attachments are found through flag bits, which have to change together with them.
 */
#include <qel/toolkit/nodes/ARenderNode.h>

#include <qel/nodes/billboard/Billboard.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/meshes/IRenderGeom.h>
#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/platform/objects/math/ALocale.h>
#include <qel/platform/objects/math/XPlaneSet.h>
#include <qel/platform/objects/support/CodePlacement.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/toolkit/cache/AttributeCache.h>
#include <qel/toolkit/changes/ChangePacket.h>
#include <qel/toolkit/traversal/TraversalState.h>

#include <limits>

namespace QEL::Graphics {

namespace {

/// Moves by `offset`, then applies `matrix`; computed in double precision.
AutoPtr<SharedMatrix> FoldOffset(mat4d matrix, const vec3d& offset) {
    // Vectors are rows, so the last row is the translation, and it becomes the point to which
    // `matrix` sends `offset`. With a scale of 2, a translation of 10 and an offset of 3 along x,
    // the new translation is 16: 2v + 16 equals 2(v + 3) + 10.
    matrix.Row(3, vec4d(offset, 1) * matrix);
    return Make<SharedMatrix>(mat4f(matrix));
}

/// The box of what lay in `box` under the matrix `from`, once that is replaced by `to`. Both map into `locale`.
SBox3 Replaced(SBox3 box, const SharedMatrix* from, const mat4f& to, const ALocale* locale) {
    // Undoes `from`, then applies `to`. A `from` that flattens has no finite inverse, and the
    // answer is then a default box.
    const mat4d change = Inverse(mat4d(SharedMatrix::ValuesOf(from))) * mat4d(to);
    if (!IsFinite(change)) return {};

    // Both matrices map into `locale`, so the box has to be in its coordinates while `change` is
    // applied, and returns to plain ones afterwards.
    ALocaleStrategy::ConvertBox(box, nullptr, locale);
    box.TransformAndRebox(change);
    ALocaleStrategy::ConvertBox(box, locale, nullptr);
    return box;
}

} // namespace

SBox3 PlaceBox(SBox3 box, const SharedMatrix* matrix, const ALocale* locale) {
    // A projective column that is not finite divides every corner down to the origin, or to nothing, where the draw
    // shows the node nowhere: its box is no number rather than a point it does not lie at.
    if (matrix && !matrix->Values().IsAffine() && !IsFinite(matrix->Values()) && !box.IsEmpty()) {
        constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
        return {{kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}};
    }
    // The matrix maps into the locale, so the locale's origin is added last. A box from 1 to 2, a
    // move by 5 and an origin at 1000 give 1006 to 1007.
    if (matrix) box.TransformAndRebox(matrix->Values());
    if (locale) box.Translate(locale->Origin());
    return box;
}

std::optional<LocalizedMatrix> PlacementOfParent(const ARenderNode& node, const TraversalState& state) {
    if (node.HasAny(NodeFlags::HasBillboard)) return std::nullopt;

    // A geometry node whose vertices lie in a locale, without a matrix of its own, was placed by the identity there.
    const SharedMatrix* own = node.WorldMatrix();
    // With neither matrix nor locale the node added nothing, so the state still holds the parent's
    // placement.
    if (!own && !node.Locale())
        return LocalizedMatrix{SharedMatrix::ValuesOf(state.mpWorldMatrix.Get()), state.mpLocale};
    const mat4f& values = SharedMatrix::ValuesOf(own);
    if (!IsFinite(Inverse(mat4d(values)))) return std::nullopt;

    const LocalizedMatrix inverse = ALocaleStrategy::Invert(values, node.Locale());
    // The state holds the node's matrix followed by the parent's, so the inverse goes in front. If
    // the node moves by 5 and the state by 12, the parent's move of 7 is left.
    return ALocaleStrategy::Combine(&inverse.matrix, inverse.locale, state.mpWorldMatrix.Get(), state.mpLocale);
}

EBoxStatus (*ARenderNode::mRealizeBoxCB)(ADrawContext&, TraversalState&, ARenderNode*) = nullptr;
void (*ARenderNode::mRealizeAttributesCB)(ADrawContext&, TraversalState&, ARenderNode*) = nullptr;
void (*ARenderNode::mApplyAttributesCB)(ADrawContext&, TraversalState&, ARenderNode*) = nullptr;
void (*ARenderNode::mDestroyCB)(ARenderNode*) = nullptr;

ARenderNode::ARenderNode() = default;

// The body runs before the members are destroyed, so the hook can still read them. The derived
// part is already gone: a virtual call from the hook does not reach an override there, and pure
// ones such as `WorldMatrix()` must not be called.
ARenderNode::~ARenderNode() {
    if (mDestroyCB) mDestroyCB(this);
}

AutoPtr<ChangePacket> ARenderNode::NewChangePacket() {
    return Make<ChangePacket>(*this);
}

ADevMatrix ARenderNode::WorldMatrixWithoutOrigin() const {
    const SharedMatrix* world = WorldMatrix();
    if (!world) return ADevMatrix::Identity();

    ADevMatrix matrix = world->Values();
    // The stored translation includes the geometry origin as turned and scaled by the matrix. A
    // translation of 16 with a scale of 2 and an origin of 3 gives back 10. The difference is
    // taken in double precision and rounded once.
    matrix.Origin(vec3f(vec3d(matrix.Origin()) - TransformVector(GeometryOrigin(), matrix)));
    return matrix;
}

bool ARenderNode::WorldMatrixWithoutOriginIs(const mat4f& values) const {
    const SharedMatrix* world = WorldMatrix();
    if (!world) return ADevMatrix::Identity() == values;

    const mat4f& matrix = world->Values();
    // Has to stay the same calculation as in `WorldMatrixWithoutOrigin`, since the comparison is
    // exact and a different rounding would report a change.
    const vec3f origin(vec3d(matrix.Origin()) - TransformVector(GeometryOrigin(), matrix));
    if (!(origin == values.Origin())) return false;
    for (int row = 0; row < 3; ++row)
        if (!(matrix.Row(row) == values.Row(row))) return false;
    return matrix[3][3] == values[3][3];
}

AutoPtr<SharedMatrix> ARenderNode::OffsetWorldMatrix(SharedMatrix* matrix, const vec3d& offset) {
    // No offset shares the caller's matrix, without a copy, and keeps the locale.
    if (offset == vec3d()) return matrix;

    const mat4d world = ALocaleStrategy::WorldMatrix(SharedMatrix::ValuesOf(matrix), mLocale);
    if (!mLocale) return FoldOffset(world, offset);

    const LocalizedMatrix placed = mLocale->Strategy()->Localize(world, offset);
    // The new matrix is relative to the new locale, so the caller has to store it; the old matrix
    // under this locale would put the node elsewhere.
    mLocale = placed.locale;
    return Make<SharedMatrix>(placed.matrix);
}

AutoPtr<SharedMatrix> ARenderNode::CombineOriginAndWorld(const SharedMatrix* matrix) {
    // The old locale is dropped without its origin being added, so `matrix` is read as plain
    // coordinates.
    mLocale = nullptr;
    return FoldOffset(mat4d(SharedMatrix::ValuesOf(matrix)), GeometryOrigin());
}

AutoPtr<SharedMatrix> ARenderNode::LocalizeWorldMatrix(const mat4d& world, ALocaleStrategy* strategy) {
    ClearFlags(NodeFlags::WorldBoxValid);
    mLocale = strategy ? strategy->GetLocale(world, GeometryOrigin()) : nullptr;
    // Folding also serves when the strategy answers no locale, not just when there is no strategy.
    return mLocale ? Make<SharedMatrix>(mLocale->LocalMatrix(world, GeometryOrigin()))
                   : FoldOffset(world, GeometryOrigin());
}

void ARenderNode::PublishWorldBox(SBox3& cache, const SBox3& box) {
    const std::lock_guard lock(mBoxLock);
    // The first thread to publish wins, and later boxes are dropped, so a box that others may
    // already be reading is not written again.
    if (HasAny(NodeFlags::WorldBoxValid)) return;

    cache = box;
    // Set after the box is written: a thread that sees the flag without taking the lock then sees
    // the whole box too.
    SetFlags(NodeFlags::WorldBoxValid);
}

EBoxStatus ARenderNode::RealizeWorldBox(ADrawContext& context, TraversalState& state) {
    SBox3 box;
    if (HasWorldBox()) {
        const EBoxStatus status = mRealizeBoxCB ? mRealizeBoxCB(context, state, this) : EBoxStatus::Realized;
        // Leaves before the node's matrix is composed, so the state keeps the parent's values.
        if (status != EBoxStatus::Realized) return status;
        box = WorldBox(context, state);
    }
    return PlaceInState(context, state, box, WorldMatrix(context, state));
}

namespace {

EBoxStatus Place(TraversalState& state, const SBox3& box, SharedMatrix* matrix, ALocale* locale) {
    const bool hasBox = !box.IsEmpty();
    // Must precede `ComposeMatrix`: the box is in the parent's coordinates, and the state still
    // holds the parent's matrix. With the parent moved by 10 and the node by 5, a box at 6 belongs
    // at 16; afterwards it would land at 21. An empty box leaves the state's box untouched.
    if (hasBox) state.mWorldBox = state.mpWorldMatrix ? PlaceBox(box, state.mpWorldMatrix.Get(), state.mpLocale) : box;

    state.ComposeMatrix(matrix, locale);
    return hasBox ? EBoxStatus::Realized : EBoxStatus::NoBox;
}

/// Apart from the common case, which then holds no reference and saves no registers for it.
[[gnu::noinline]] EBoxStatus PlaceTurned(ADrawContext& context, TraversalState& state, SBox3 box, SharedMatrix* matrix,
                                         Billboard* billboard, ALocale* locale) {
    // A billboard that has never completed a computation leaves the node its own matrix.
    AutoPtr<SharedMatrix> turned;
    // The flag is set but no billboard was found. The box is dropped, while the node's own matrix
    // is still composed.
    if (!billboard) {
        box = {};
    } else {
        turned = billboard->MatrixFor(context, state);
        // The box was computed under the node's own matrix, so it is carried over to the turned
        // one. `turned` holds its reference until `Place` returns.
        if (turned) box = Replaced(box, matrix, *turned, locale);
    }
    return Place(state, box, turned ? turned.Get() : matrix, locale);
}

} // namespace

EBoxStatus ARenderNode::PlaceInState(ADrawContext& context, TraversalState& state, SBox3 box, SharedMatrix* matrix) {
    if (HasAny(NodeFlags::HasBillboard)) return PlaceTurned(context, state, box, matrix, AttachedBillboard(), mLocale);
    return Place(state, box, matrix, mLocale);
}

QEL_PICK_ROAD void ARenderNode::RealizeAttributes(ADrawContext& context, TraversalState& state) {
    if (mRealizeAttributesCB) mRealizeAttributesCB(context, state, this);
}

QEL_PICK_ROAD void ARenderNode::ApplyAttributes(ADrawContext& context, TraversalState& state) {
    if (mApplyAttributesCB) mApplyAttributesCB(context, state, this);
}

QEL_PICK_ROAD AttributeLODList* ARenderNode::AttributeList() const {
    return mCache.get();
}

void ARenderNode::CreateAttributeCache() {
    mCache = std::make_unique<AttributeCache>();
}

int ARenderNode::RealizedVertexCountOfLOD(int lod) const {
    if (!mCache) return 0;

    const CacheContainer realized =
        mCache->GetCacheContainer(AttributeLODList::BaseDataID(), AttributeLODList::UnstylizedID(), lod);
    int count = 0;
    for (const CacheEntry::Slot& slot : realized.Slots()) {
        const auto* item = InterfaceCast<IRenderItem>(slot.object.Get());
        // Slots that hold something other than a render item, or an item without geometry, count
        // nothing: 100, 24 and an item without geometry make 124.
        if (item && item->RenderGeometry()) count += item->RenderGeometry()->VertexCount();
    }
    return count;
}

int ARenderNode::Priority() const {
    const auto* attachment = GetAttachment<DepthPriority>(DepthPriority::InterfaceID());
    return attachment ? attachment->Priority() : 0;
}

void ARenderNode::Priority(int priority) {
    // Zero is stored as the absence of the attachment, which `Priority()` reads back as 0.
    SetFlags(NodeFlags::HasPriority, priority != 0);
    if (priority != 0)
        SetAttachmentImp(DepthPriority::InterfaceID(), std::make_unique<DepthPriority>(priority));
    else
        RemoveAttachment(DepthPriority::InterfaceID());
}

// `id` is a function, so a node whose flag is clear does not even fetch the ID. An attachment
// stored through `SetAttachmentImp` alone leaves the flag clear and is not found here.
template <class T>
T* ARenderNode::FlaggedAttachment(NodeFlags flag, const UString* (*id)()) const {
    // The flag first: most nodes have none of these, and the walk asks every node.
    return HasAny(flag) ? InterfaceCast<T>(GetAttachmentRefCountedData(id())) : nullptr;
}

void ARenderNode::SetFlaggedAttachment(NodeFlags flag, const UString* id, ARefCounted* value) {
    SetFlags(flag, value != nullptr);
    SetAttachmentImp(id, value);
}

void ARenderNode::SetAttachmentImp(const UString* id, void* value) {
    // Null removes only what is there. Without an attachment it goes on to the setter and is
    // recorded as a null value, which a second call with null then removes.
    if (!value && HasAttachment(id))
        RemoveAttachment(id);
    else
        SetVoidAttachment(id, value);
}

void ARenderNode::SetAttachmentImp(const UString* id, std::unique_ptr<IDelete> value) {
    if (!value && HasAttachment(id))
        RemoveAttachment(id);
    else
        SetIDeleteAttachment(id, std::move(value));
}

void ARenderNode::SetAttachmentImp(const UString* id, ARefCounted* value) {
    if (!value && HasAttachment(id))
        RemoveAttachment(id);
    else
        SetRefCountedAttachment(id, value);
}

QEL_PICK_ROAD XPlaneSet<float>* ARenderNode::ClippingPlanes() const {
    return FlaggedAttachment<XPlaneSet<float>>(NodeFlags::HasClippingPlanes, &CLIPPING_PLANES_INTERFACE_ID);
}

void ARenderNode::ClippingPlanes(XPlaneSet<float>* planes) {
    // Without this, clearing planes that the node does not have would record a null attachment.
    if (!planes && !HasAny(NodeFlags::HasClippingPlanes)) return;
    SetFlaggedAttachment(NodeFlags::HasClippingPlanes, CLIPPING_PLANES_INTERFACE_ID(), planes);
}

QEL_PICK_ROAD GraphicScheme* ARenderNode::LocalGraphicScheme() const {
    return FlaggedAttachment<GraphicScheme>(NodeFlags::HasGraphicScheme, &GraphicScheme::InterfaceID);
}

void ARenderNode::LocalGraphicScheme(GraphicScheme* scheme) {
    // Also covers null on a node without a scheme, where both sides are null.
    if (scheme == LocalGraphicScheme()) return;
    SetFlaggedAttachment(NodeFlags::HasGraphicScheme, GraphicScheme::InterfaceID(), scheme);
}

QEL_PICK_ROAD StyleGraph* ARenderNode::AttachedStyleGraph() const {
    return FlaggedAttachment<StyleGraph>(NodeFlags::HasStyleGraph, &StyleGraph::InterfaceID);
}

void ARenderNode::AttachedStyleGraph(StyleGraph* graph) {
    SetFlaggedAttachment(NodeFlags::HasStyleGraph, StyleGraph::InterfaceID(), graph);
}

Billboard* ARenderNode::AttachedBillboard() const {
    return FlaggedAttachment<Billboard>(NodeFlags::HasBillboard, &Billboard::InterfaceID);
}

void ARenderNode::AttachedBillboard(Billboard* billboard) {
    // The flag set here sends `PlaceInState` through `PlaceTurned` and makes `PlacementOfParent`
    // answer nothing.
    SetFlaggedAttachment(NodeFlags::HasBillboard, Billboard::InterfaceID(), billboard);
}

} // namespace QEL::Graphics
