/*
 * Visits a single node as if it were the top of a world and keeps the traversal state, from which
 * tests read items, meshes and positions. The constructor realizes the box through StateAt, then
 * the node, and then adds the items cached for the wanted level of detail.
 */
#include <support/Realized.h>

#include <qel/platform/devices/images/Pixels.h>
#include <qel/platform/objects/math/ALocale.h>
#include <qel/toolkit/cache/AttributeLODList.h>
#include <support/Meshes.h>
#include <support/Scenes.h>

namespace QEL::Testing {

using namespace Graphics;

Realized::Realized(ADrawContext& context, ARenderNode& node, int lod) : mState(StateAt(context, {&node})) {
    mState->mActiveLOD = lod;
    IteratorPtr extra;
    node.RealizeNode(context, *mState, extra);

    // The cache is asked for after RealizeNode, which is what may fill it.
    AttributeLODList* cache = node.AttributeList();
    if (!cache) return;

    const CacheContainer items = cache->GetClosestCacheContainer(AttributeLODList::BaseDataID(), nullptr, lod);
    for (const CacheEntry::Slot& slot : items.Slots())
        if (auto* item = InterfaceCast<IRenderItem>(slot.object.Get())) mState->mRenderItems.emplace_back(item);
}

SimpleMesh& Realized::Mesh(int index) const {
    // The cast is to a reference, so geometry of another type throws std::bad_cast.
    return dynamic_cast<SimpleMesh&>(*Item(index).RenderGeometry());
}

std::vector<vec3d> Realized::WorldPositions(int index) const {
    const AutoPtr<SharedMatrix> matrix = mState->GetItemMatrix(Item(index));
    const mat4d world = ALocaleStrategy::WorldMatrix(SharedMatrix::ValuesOf(matrix.Get()), mState->mpLocale);

    std::vector<vec3d> positions;
    for (const vec3f& position : PositionsOf(Mesh(index)))
        positions.push_back(TransformPoint(vec3d(position), world));
    return positions;
}

int CountPixels(const PixelImage& picture, const vec4f& color) {
    int count = 0;
    // The tolerance lies between one and two steps of an 8-bit channel, which forgives rounding by
    // one step.
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            count += IsNear(ReadPixel(picture, x, y), color, 1.5f / 255);
    return count;
}

} // namespace QEL::Testing
