#pragma once

#include <qel/platform/objects/Core.h>
#include <qel/platform/symbols/SE_LineStroke.h>

namespace QEL::Graphics {

class SymbolRenderer;

/// The colour, weight, caps and joins of a line: at first transparent black, without weight, and round.
/// Any number of threads may read it while none changes it.
class LineStroke : public Prototype<LineStroke, ARefCounted, "QEL.Graphics.LineStroke"> {
public:
    LineStroke() = default;
    /// The stroke of a symbol, whose weight is in screen units; its weight in millimetres is unknown, and so 0.
    explicit LineStroke(const Symbols::SE_LineStroke& stroke) : mStroke(stroke) {}

    /// As renderers read it, in screen units.
    const Symbols::SE_LineStroke& Description() const { return mStroke; }

    /// 0xAARRGGBB.
    std::uint32_t LineColor() const { return mStroke.color; }
    void LineColor(std::uint32_t color) { mStroke.color = color; }

    /// In millimetres, which the style engine's renderer converts now, or in device units; the setter that was called
    /// last decides which. Both setters ignore a negative weight.
    double LineWeight() const { return mWeight; }
    void LineWeight(double millimeters);
    /// `LineWeight()` then answers the same number.
    void LineWeightInDeviceUnits(double weight);
    bool IsLineWeightInDeviceUnits() const { return mIsInDeviceUnits; }

    /// Millimetres in the renderer's screen units; 0 without a renderer.
    static double Evaluate(double millimeters, const SymbolRenderer* renderer);

    /// The getter answers the start cap, the setter sets both.
    Symbols::SE_LineCap LineCap() const { return mStroke.startCap; }
    void LineCap(Symbols::SE_LineCap cap) { mStroke.startCap = mStroke.endCap = cap; }
    Symbols::SE_LineCap LineStartCap() const { return mStroke.startCap; }
    void LineStartCap(Symbols::SE_LineCap cap) { mStroke.startCap = cap; }
    Symbols::SE_LineCap LineEndCap() const { return mStroke.endCap; }
    void LineEndCap(Symbols::SE_LineCap cap) { mStroke.endCap = cap; }

    Symbols::SE_LineJoin LineJoin() const { return mStroke.join; }
    void LineJoin(Symbols::SE_LineJoin join) { mStroke.join = join; }
    double MiterLimit() const { return mStroke.miterLimit; }
    void MiterLimit(double limit) { mStroke.miterLimit = limit; }

private:
    Symbols::SE_LineStroke mStroke;
    double mWeight = 0;
    /// The unit of `mWeight`: millimetres when false.
    bool mIsInDeviceUnits = false;
};

} // namespace QEL::Graphics
