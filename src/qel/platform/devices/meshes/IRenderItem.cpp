/*
 * Supplies the standard callbacks of an item and runs its pass callback, falling back on
 * DrawManager's.
 */
#include <qel/platform/devices/meshes/IRenderItem.h>

#include <qel/platform/devices/meshes/DrawManager.h>

namespace QEL::Devices {

void IRenderItem::DrawPass(ADrawContext& context, const EffectInstance& effect) const {
    // An override may answer null, in which case the standard pass is drawn.
    const DrawPassCallback drawPass = DrawPassCB();
    (drawPass ? drawPass : DrawManager::StdDrawPass)(context, effect);
}

DrawMethodCallback IRenderItem::DrawMethodCB() const {
    return DrawManager::StdDraw;
}

DrawPassCallback IRenderItem::DrawPassCB() const {
    return DrawManager::StdDrawPass;
}

} // namespace QEL::Devices
