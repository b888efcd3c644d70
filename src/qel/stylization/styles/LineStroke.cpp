/*
 * Sets a line's weight, keeping the given number and its unit beside the value in screen units
 * that renderers read.
 */
#include <qel/stylization/styles/LineStroke.h>

#include <qel/stylization/engine/StylizationEngine.h>
#include <qel/stylization/renderers/SymbolRenderer.h>

namespace QEL::Graphics {

void LineStroke::LineWeight(double millimeters) {
    // Written so that NaN is refused too. The unit counts as well: 2 millimetres after 2 device
    // units must still be converted.
    if (!(millimeters >= 0) || (millimeters == mWeight && !mIsInDeviceUnits)) return;

    mWeight = millimeters;
    mIsInDeviceUnits = false;
    mStroke.weight = Evaluate(millimeters, StylizationEngine::CurrentRenderer());
}

void LineStroke::LineWeightInDeviceUnits(double weight) {
    if (!(weight >= 0)) return;

    mWeight = mStroke.weight = weight;
    mIsInDeviceUnits = true;
}

double LineStroke::Evaluate(double millimeters, const SymbolRenderer* renderer) {
    return renderer ? millimeters * renderer->GetScreenUnitsPerMillimeterWorld() : 0;
}

} // namespace QEL::Graphics
