/*
 * Draws stroke-font characters by breaking their segments, circles and arcs into straight lines.
 * All characters of a run go into one vertex builder, already scaled and moved to their places,
 * and the builder becomes a single line-list item. The metrics must have acquired the characters
 * and generated the positions beforehand. `MakeLineItem` also serves the facade for its decoration
 * lines.
 */
#include <qel/text/generators/SHBasedRenderableGenerator.h>

#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/text/fonts/FontDeviceCache.h>
#include <qel/text/fonts/QELSHDraw.h>
#include <qel/text/metrics/SHXTextRunMetrics.h>
#include <qel/text/styles/ParagraphStyle.h>
#include <qel/text/styles/TextStyleCache.h>

namespace QEL::Text {

using namespace Devices;

// The first three parts of `color` become the effect's colour and the fourth its opacity.
AutoPtr<IRenderItem> MakeLineItem(AVirtualDevice* device, const VertexBufferBuilder& lines, const vec4f& color) {
    const auto effect = NewEffectInstance<SolidEffectInstance>(device, StockEffectNames::Solid());
    if (!effect) return nullptr;
    effect->TextureAlphaFlag(true);
    effect->Color(color.XYZ());
    effect->Opacity(color.w);

    const auto mesh = Make<SimpleMesh>(EPrimitiveType::LineList, lines.ToVertexBuffer());
    return Make<RenderItem>(mesh.Get(), effect.Get());
}

void SHBasedRenderableGenerator::GenerateVertices(wchar_t code, bool vertical, const vec2f& position,
                                                  const vec2f& scale, const ASHFontDevice& font,
                                                  VertexBufferBuilder& lines) {
    constexpr int kCircleSamples = 24;
    constexpr int kArcSamples = 16;

    // Scales before it moves, so `position` is in the run's units and not in the font's. With a
    // scale of (0.5, 1) and a position of (10, 20), the point (2, 3) lands at (11, 23). Depth is
    // left as it is.
    const auto addLine = [&](const vec3f& from, const vec3f& to) {
        for (const vec3f& point : {from, to})
            lines.AddPosition({point.XY() * scale + position, point.z});
    };
    // Joins each sample to the one before it; nothing joins the last back to the first. Starting
    // at 1 makes an empty list harmless.
    const auto addCurve = [&](const Curve<float>& curve, int sampleCount) {
        ListOfPoints3D<float> points;
        curve.GetSamplePoints(sampleCount, points);
        for (std::size_t i = 1; i < points.size(); ++i)
            addLine(points[i - 1], points[i]);
    };

    QELSHDraw strokes;
    font.DrawCharacter(code, vertical, strokes);
    for (const auto& segment : strokes.Segments())
        addLine(segment.Start(), segment.End());
    for (const auto& circle : strokes.Circles())
        addCurve(circle, kCircleSamples);
    for (const auto& arc : strokes.Arcs())
        addCurve(arc, kArcSamples);
}

EGenerateResult SHBasedRenderableGenerator::GenerateRenderable(const ATextRun& run, StyleKey key,
                                                               ListOfRenderables& items, int& levelLimit) {
    // The cast gives null both for a run without metrics and for one with metrics of another kind.
    // Both flags are needed because the loop below reads characters and positions by the same
    // index.
    const auto* metrics = dynamic_cast<const SHXTextRunMetrics*>(run.Metrics());
    if (!metrics || !metrics->HasAll(RunMetricsFlags::IndicesAcquired | RunMetricsFlags::PositionsGenerated))
        return EGenerateResult::Failure;
    // Answered before the font is acquired, so an empty run succeeds even if its font cannot be
    // had.
    if (run.MeasuredText().empty()) return EGenerateResult::Success;

    const TextStyle* const own = TextStyleCache::Instance().Find(key);
    // A font is only looked for when the style was found, so a non-null `font` also vouches for
    // `own`, which is dereferenced below.
    const auto* font = own ? InterfaceCast<ASHFontDevice>(FontDeviceCache::Instance().Acquire(key)) : nullptr;
    if (!font) {
        ObjModel::Error(L"Error in SHBasedRenderableGenerator::GenerateRenderable: acquiring the font device fails.");
        return EGenerateResult::Failure;
    }

    const TextStyle& style = *own;
    // The width factor stretches x alone: a height of 10 and a factor of 0.8 give 8 and 10 cell
    // units.
    const vec2f scale = vec2f(style.WidthFactor, 1) * (style.Height * ASHFontDevice::kCellUnit);
    // A run without a block is drawn as horizontal.
    const bool vertical = run.Block() && !run.Block()->IsHorizontal;

    VertexBufferBuilder lines;
    for (std::size_t i = 0; i < metrics->Characters().size(); ++i)
        GenerateVertices(metrics->Characters()[i], vertical, metrics->GlyphPositions()[i], scale, *font, lines);
    // Characters without strokes leave the builder empty. That is a success without an item, and
    // `levelLimit` stays as the caller set it.
    if (lines.VertexCount() == 0) return EGenerateResult::Success;

    auto item = MakeLineItem(mDevice, lines, style.Color);
    if (!item) return EGenerateResult::Failure;

    items.push_back(std::move(item));
    // Strokes are geometry and not pixels, so this one form serves at all heights.
    levelLimit = RenderableTextRun::kNoLimit;
    return EGenerateResult::Success;
}

} // namespace QEL::Text
