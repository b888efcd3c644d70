/*
 * Redraws line items with hand-drawn irregularities: shaken copies, lengthened segments,
 * overshooting ends and wobble. Two of the fragments leave the work to static functions of the
 * engine and fall back on the incoming item when no result comes back; the other two clone the
 * item, move points in the clone's buffer and emit the clone. Inputs are looked up by the same ids
 * under which the constructors declare them, so a renamed input must change in both places.
 */
#include <qel/stylization/fragments/SketchFragments.h>

#include <qel/platform/objects/math/SharedMatrix.h>
#include <qel/stylization/engine/StylizationEngine.h>
#include <qel/stylization/fragments/WigglePolyline.h>

namespace QEL::Graphics {

namespace {

using EType = AParameter::EType;

// An "extLength" of this or less counts as none.
constexpr float kLeastOvershoot = 0.1f;
constexpr float kOvershootDepth = 0.5f;

// Moves `end` away from `neighbour` in x and y and keeps its depth. With length 5, an end at (10,
// 0, 0.9) beside (4, 0) goes to (15, 0, 0.9); at a depth of exactly 0.5 it would stay.
void Overshoot(vec3f& end, const vec3f& neighbour, float length) {
    if (end.z > kOvershootDepth) end += vec3f(Normalized(end.XY() - neighbour.XY()) * length, 0);
}

} // namespace

JitterFragment::JitterFragment() : Prototype(InterfaceID(), EResults::Cacheable) {
    AddOwnInput("count"_id, EType::Int).AsInt(3);
    AddOwnInput("delta"_id, EType::Float).AsFloat(8);
    AddOwnInput("seed"_id, EType::Int);
}

bool JitterFragment::ProcessLines(StyleGraphContext&, LineItem& item, CacheContainer& out) {
    // The cast wraps a negative seed round to a large unsigned one.
    const auto jittered = StylizationEngine::GenerateJitterLines(
        item, ValueOf("count"_id).AsInt(), ValueOf("delta"_id).AsFloat(), unsigned(ValueOf("seed"_id).AsInt()));
    return Emit(jittered ? jittered.Get() : &item, out);
}

LineExtensionFragment::LineExtensionFragment() : Prototype(InterfaceID(), EResults::Cacheable) {
    AddOwnInput("extMin"_id, EType::Float).AsFloat(5);
    AddOwnInput("extMax"_id, EType::Float).AsFloat(20);
    AddOwnInput("visLength"_id, EType::Float);
    AddOwnInput("curvatureMin"_id, EType::Float);
    AddOwnInput("viewTanMin"_id, EType::Float);
}

bool LineExtensionFragment::ProcessLines(StyleGraphContext&, LineItem& item, CacheContainer& out) {
    // The greater extent comes first, the reverse of the order in which the inputs are declared.
    const std::array extents{ValueOf("extMax"_id).AsFloat(), ValueOf("extMin"_id).AsFloat()};
    const auto extended = StylizationEngine::GenerateLineExtensions(item, extents, ValueOf("visLength"_id).AsFloat());
    return Emit(extended ? extended.Get() : &item, out);
}

OvershootFragment::OvershootFragment() : Prototype(InterfaceID(), EResults::Temporary) {
    AddOwnInput("isScreenPoint"_id, EType::Bool);
    AddInput("minVisibleLength"_id, EType::Float);
    AddInput("fullVisibleLength"_id, EType::Float);
    AddInput("extLength"_id, EType::Float);
}

float OvershootFragment::ExtensionFor(float length) const {
    const float shortest = ValueOf("minVisibleLength"_id).AsFloat();
    const float full = ValueOf("fullVisibleLength"_id).AsFloat();
    const float extension = ValueOf("extLength"_id).AsFloat();

    if (extension <= kLeastOvershoot || length < shortest) return 0;
    // With 10, 30 and an extension of 8, a length of 20 gives 8 * 10 / 20 = 4. The division cannot
    // be by zero: if both limits are equal, a length that passed the test above is already at the
    // full one.
    return length >= full ? extension : extension * (length - shortest) / (full - shortest);
}

bool OvershootFragment::ProcessLines(StyleGraphContext& context, LineItem& item, CacheContainer& out) {
    const AutoPtr<LineItem> copy = item.Clone();
    copy->EditableLineBufferChanged();
    // The matrix set below leads from pixels straight to the world, so a parent's transform on top
    // would displace the lines.
    copy->IgnoreParentTransform(true);

    EditableLineBuffer& lines = *copy->GetEditableLineBuffer();
    if (!ValueOf("isScreenPoint"_id).AsBool()) {
        // Must precede the loop, so that lengths are measured and ends moved in pixels.
        NDCToScreen(*context.drawContext, lines.Positions());
        copy->WorldMatrix(StylizationEngine::ScreenToWorldMatrix(*context.drawContext).Get());
    }

    for (const PolylineDesc& polyline : lines.Polylines()) {
        // A closed polyline has no ends, and a single point has no neighbour to give a direction.
        if (polyline.closed || polyline.VertexCount() < 2 || lines.Positions().empty()) continue;

        const std::span<vec3f> points = lines.Positions().subspan(polyline.first, polyline.VertexCount());
        // Measured once, before either end moves, so that both get the same extension.
        const float extension = ExtensionFor(GetPolylineLength(points));
        Overshoot(points.front(), points[1], extension);
        // With two points the neighbour is the front, which has already moved, but along the same
        // line: 0 and 10 with an extension of 4 become -4 and 14.
        Overshoot(points.back(), points[points.size() - 2], extension);
    }
    return Emit(copy.Get(), out);
}

WiggleFragment::WiggleFragment() : Prototype(InterfaceID(), EResults::Temporary) {
    // Taken from the settings' own initializers, so that the two sets of defaults cannot drift
    // apart.
    constexpr WiggleSettings kDefaults;
    AddOwnInput("displacement"_id, EType::Float).AsFloat(kDefaults.displacement);
    AddOwnInput("traceFreq"_id, EType::Float).AsFloat(kDefaults.traceFreq);
    AddOwnInput("sketch"_id, EType::Float).AsFloat(kDefaults.sketch);
    AddOwnInput("sketchFreq"_id, EType::Float).AsFloat(kDefaults.sketchFreq);
    AddOwnInput("decay"_id, EType::Float).AsFloat(kDefaults.decay);
    AddOwnInput("lacunarity"_id, EType::Float).AsFloat(kDefaults.lacunarity);
    AddOwnInput("DPI"_id, EType::Float).AsFloat(kDefaults.dpi);
    AddOwnInput("seed"_id, EType::Int);
}

bool WiggleFragment::ProcessLines(StyleGraphContext&, LineItem& item, CacheContainer& out) {
    const WigglePolyline wiggler({.displacement = ValueOf("displacement"_id).AsFloat(),
                                  .traceFreq = ValueOf("traceFreq"_id).AsFloat(),
                                  .sketch = ValueOf("sketch"_id).AsFloat(),
                                  .sketchFreq = ValueOf("sketchFreq"_id).AsFloat(),
                                  .decay = ValueOf("decay"_id).AsFloat(),
                                  .lacunarity = ValueOf("lacunarity"_id).AsFloat(),
                                  .dpi = ValueOf("DPI"_id).AsFloat(),
                                  .seed = ValueOf("seed"_id).AsInt()});

    const AutoPtr<LineItem> copy = item.Clone();
    wiggler.Wiggle(*copy->GetEditableLineBuffer());
    copy->EditableLineBufferChanged();
    return Emit(copy.Get(), out);
}

} // namespace QEL::Graphics
