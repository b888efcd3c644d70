/*
 * Keeps the engine's latest winding answer in an atomic, with relaxed order because no other data
 * is published through it.
 */
#include <qel/stylization/renderers/SymbolRenderer.h>

#include <qel/stylization/engine/StylizationEngine.h>

namespace QEL::Graphics {

bool SymbolRenderer::CheckFlipOrientation(const ADrawContext& context, bool inPixels) {
    const bool flip = StylizationEngine::CheckFlipOrientation(context, inPixels);
    mFlipWinding.store(flip, std::memory_order_relaxed);
    return flip;
}

} // namespace QEL::Graphics
