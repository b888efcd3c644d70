/*
 * Keeps the world matrix in step with the model's origin. Both setters and FollowOrigin end in
 * StoreMatrix, which records the origin, marks the cached box as stale and tells the subclass.
 * Outside a locale, the setters also remember the unfolded placement where they know it, and
 * FollowOrigin folds that again for a new origin.
 */
#include <qel/nodes/primitive/AOriginNode.h>

#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/platform/objects/math/SharedMatrix.h>
#include <qel/toolkit/cache/AttributeLODList.h>

namespace QEL::Graphics {

AOriginNode::AOriginNode() : mWorldMatrix(SharedMatrix::Identity()) {
    CreateAttributeCache();
}

AOriginNode::~AOriginNode() = default;

void AOriginNode::WorldMatrix(SharedMatrix* matrix, bool foldOrigin) {
    const bool folded = foldOrigin || !matrix;
    StoreMatrix(folded ? CombineOriginAndWorld(matrix) : matrix);
    mPlacement.reset();
    if (folded && !Locale()) mPlacement = SharedMatrix::ValuesOf(matrix);
}

void AOriginNode::WorldMatrix(const mat4d& world, ALocaleStrategy* strategy) {
    StoreMatrix(LocalizeWorldMatrix(world, strategy));
    mPlacement.reset();
    if (!Locale()) mPlacement = mat4f(world);
}

namespace {

/// A broken model draws nothing, and must not spoil the matrix for the one that replaces it.
vec3d FiniteOrZero(const vec3d& origin) {
    return IsFinite(origin) ? origin : vec3d();
}

} // namespace

void AOriginNode::FollowOrigin(const vec3d& oldOrigin) {
    const vec3d offset = FiniteOrZero(GeometryOrigin()) - FiniteOrZero(oldOrigin);
    // Without a usable placement only the difference is applied: an origin going from x = 10 to 15
    // shifts by 5. A zero offset is stored too, since the new model may have another box.
    if (offset == vec3d() || !mPlacement || Locale()) {
        StoreMatrix(OffsetWorldMatrix(mWorldMatrix.Get(), offset));
        return;
    }
    // A broken model is drawn at the placement itself.
    StoreMatrix(IsFinite(GeometryOrigin()) ? LocalizeWorldMatrix(mat4d(*mPlacement), nullptr)
                                           : Make<SharedMatrix>(*mPlacement));
}

void AOriginNode::StoreMatrix(AutoPtr<SharedMatrix> matrix) {
    // Held until MatrixReplaced returns, because HandMatrixToItems finds the items to update by
    // comparing against this pointer.
    const AutoPtr<SharedMatrix> old = std::exchange(mWorldMatrix, std::move(matrix));
    mOriginInMatrix = FiniteOrZero(GeometryOrigin());
    ClearFlags(NodeFlags::WorldBoxValid);
    MatrixReplaced(old.Get());
}

void AOriginNode::HandMatrixToItems(const SharedMatrix* old) {
    AttributeList()->ForEachRenderItem([&](IRenderItem& item) {
        if (item.WorldMatrix() == old && !item.IgnoreParentTransform()) item.WorldMatrix(mWorldMatrix.Get());
    });
}

SBox3 AOriginNode::WorldBox() {
    if (!HasAny(NodeFlags::WorldBoxValid)) {
        SBox3 box = ModelBox();
        // The matrix adds the origin back, so the box must lose it first: x from 100 to 102 with
        // origin 101 becomes -1 to 1.
        if (!box.IsEmpty()) box.Translate(-GeometryOrigin());
        PublishWorldBox(mWorldBox, PlaceBox(box, mWorldMatrix.Get(), Locale()));
    }
    return mWorldBox;
}

void AOriginNode::AddBaseItem(IRenderItem& item, int lod) {
    AttributeList()->AddCache(AttributeLODList::BaseDataID(), AttributeLODList::UnstylizedID(), &item, lod);
}

void AOriginNode::DropBaseData() {
    AttributeList()->InvalidateInputData(AttributeLODList::BaseDataID(), nullptr);
}

} // namespace QEL::Graphics
