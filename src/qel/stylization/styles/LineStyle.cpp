/*
 * Evaluates the symbolizations of a resource at a style's scale and measures how far the results
 * reach from the line. `LineStyle::Evaluate` changes the resource's own list, so styles of
 * different scale need separate copies. The getters of the list and of the resource stamp the
 * current frame, by which a cache judges age.
 */
#include <qel/stylization/styles/LineStyle.h>

#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/symbols/SE_Symbolization.h>
#include <qel/stylization/renderers/SymbolRenderer.h>

#include <algorithm>
#include <cmath>

namespace QEL::Graphics {

SymbolResource::SymbolResource() = default;

SymbolResource::SymbolResource(List symbolizations)
    : mSymbolizations(std::make_unique<List>(std::move(symbolizations))) {
    Touch(int(Sys::FrameStamp()));
}

SymbolResource::SymbolResource(const SymbolResource& other)
    : Prototype(other), mSymbolizations(other.mSymbolizations ? new List(*other.mSymbolizations) : nullptr) {}

// Defined here because destroying the list needs the whole `SE_Symbolization`, which the header
// just declares.
SymbolResource::~SymbolResource() = default;

SymbolResource::List* SymbolResource::Symbols() {
    Touch(int(Sys::FrameStamp()));
    return mSymbolizations.get();
}

SymbolResource* LineStyle::SymbolRes() {
    Touch(int(Sys::FrameStamp()));
    return mResource.Get();
}

namespace {

/// The farthest corner of the style's bounds from its origin: a symbol turns with the line, and one laid at a corner
/// or an end may point any way.
double ReachOfBounds(const Symbols::SE_RenderStyle& style) {
    // Bounds from x = -3 to 1 and y = -4 to 2 give 3 along and 4 across, so a reach of 5.
    const Objects::_Box2& bounds = style.bounds;
    if (bounds.IsEmpty()) return 0;
    const double across = std::max(std::abs(double(bounds.mMin.y)), std::abs(double(bounds.mMax.y)));
    const double along = std::max(std::abs(double(bounds.mMin.x)), std::abs(double(bounds.mMax.x)));
    return std::hypot(along, across);
}

/// Half the widest pen of the style's lines, or as far as their mitres reach.
double ReachOfPens(const Symbols::SE_RenderStyle& style) {
    double reach = 0;
    for (const Symbols::SE_RenderPrimitive& primitive : style.primitives)
        if (const auto* polyline = std::get_if<Symbols::SE_RenderPolyline>(&primitive)) {
            const Symbols::SE_LineStroke& pen = polyline->stroke;
            const double half =
                pen.join == Symbols::SE_LineJoin::Miter ? std::max(pen.weight / 2, pen.miterLimit) : pen.weight / 2;
            // Returned at once, because `std::max(reach, half)` would drop a NaN and the caller
            // could not tell that the reach is unknown.
            if (std::isnan(half)) return half;
            reach = std::max(reach, half);
        }
    return reach;
}

} // namespace

void LineStyle::Evaluate(SymbolRenderer* renderer) {
    SymbolResource::List* symbolizations = renderer && mResource ? mResource->Symbols() : nullptr;
    // Without symbols the reach is known to be 0; without a renderer nothing is known, and the old
    // reach stays.
    if (renderer && (!symbolizations || symbolizations->empty())) mReach = {};
    if (!symbolizations || symbolizations->empty()) return;

    constexpr double kModelScale = 0.1;
    vec2d scale(mScaleX, mScaleY);
    // A y scale of 2 becomes 0.2, or -0.2 where the renderer's y points down, so that symbols stay
    // upright.
    if (!mScreenSpace) scale = scale * vec2d(kModelScale, renderer->YPointsUp() ? kModelScale : -kModelScale);

    for (Symbols::SE_Symbolization& symbolization : *symbolizations) {
        const double units = symbolization.sizedInDeviceUnits ? renderer->GetScreenUnitsPerMillimeterDevice()
                                                              : renderer->GetScreenUnitsPerMillimeterWorld();
        for (Symbols::SE_Style& style : symbolization.styles)
            style.Evaluate({*renderer, scale, units});
    }
    // A reach that is not a number has no end.
    const auto raise = [](double& kept, double reach) {
        // Infinity survives every later `max`, so one unknown reach decides the whole.
        kept = std::isnan(reach) ? kUnknownReach : std::max(kept, reach);
    };
    // Gathered from 0 rather than on top of `mReach`, so that a new evaluation can also lower the
    // reach.
    SymbolReach reach;
    for (Symbols::SE_Symbolization& symbolization : *symbolizations)
        for (Symbols::SE_Style& style : symbolization.styles)
            if (const Symbols::SE_RenderStyle* evaluated = style.RenderStyle()) {
                raise(reach.symbols, ReachOfBounds(*evaluated));
                raise(reach.pens, ReachOfPens(*evaluated));
            }
    mReach = reach;
    Touch(int(Sys::FrameStamp()));
}

} // namespace QEL::Graphics
