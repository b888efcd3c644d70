/*
 * Lays out the caps, round joins and round dots of widened lines as polygons, and supplies the
 * effect and device states for drawing them. Round outlines go through `DrawRounded`, which marks
 * their vertices for the effect, while plain fans cover what needs no cutting.
 * `ShaderRendererItem` then draws under its own depth and blend states and puts the former ones
 * back.
 */
#include <qel/stylization/renderers/ShaderRenderer.h>

#include <qel/platform/devices/buffers/FormatCache.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/ScopedDeviceState.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/states/RenderStateCache.h>
#include <qel/stylization/renderers/Fan.h>
#include <qel/stylization/renderers/LineStyleEffect.h>

namespace QEL::Graphics {

using namespace Symbols;

AutoPtr<EffectInstance> ShaderRenderer::AcquireEffectInst(AVirtualDevice& device, const SE_LineStroke& stroke) {
    EffectCache& cache = device.Effects();
    const UString* name = InternA("QEL.Graphics.LineStyleEffectInstance|" + std::to_string(stroke.color));
    if (AutoPtr<EffectInstance> known = cache.FindInstance(name)) return known;

    // Should another thread add either at the same time, the cache keeps the first.
    if (!cache.Acquire(LineStyleEffect::InterfaceID())) cache.Add(Make<LineStyleEffect>(cache.VirtualDevice()).Get());
    const auto instance = NewEffectInstance<LineStyleEffectInstance>(&device, LineStyleEffect::InterfaceID());

    const vec4f color = UnpackStrokeColor(stroke.color);
    instance->Name(name);
    instance->Color(color.XYZ());
    instance->Opacity(color.w);
    cache.AddInstance(instance.Get());
    // Looked up again rather than answering `instance`, since the cache may hold another thread's
    // under this name.
    return cache.FindInstance(name);
}

void ShaderRenderer::SetVertexFormat(const ADrawContext&, VertexBufferBuilder& vertices) const {
    vertices.SetVertexFormat(*AcquireFormat(EVertexFormat::PositionTexCoord | EVertexFormat::TexCoord1));
}

// The cap reaches against `offset`, which thus points into the line: with (2, 0) the square ends
// at x = -2, and the triangle has its tip there.
void ShaderRenderer::DrawLineCap(const LinePen& pen, const vec3d& point, const vec2d& offset) const {
    const SE_LineCap cap = pen.stroke.startCap;
    const vec2d right = RightOf(offset);
    if (cap == SE_LineCap::None) return;
    if (cap == SE_LineCap::Square) return Fan(point, {right, right - offset, -right - offset, -right}).Draw(*this, pen);

    const bool isRound = cap != SE_LineCap::Triangle;
    // The middle triangle lies inside the circle and is drawn whole; just the two corner triangles
    // beside it are marked for cutting.
    if (isRound) DrawRounded(pen, point, offset, right, {{0, 1}, {-1, 1}, {-1, 0}});
    Fan(point, {right, -offset, -right}).Draw(*this, pen);
    if (isRound) DrawRounded(pen, point, offset, right, {{-1, 0}, {-1, -1}, {0, -1}});
}

// The fan follows the square around the circle until it meets the side of the next body. The u of a narrow join has
// the sign of the turn, negative to the right, so that u runs backwards there; the effect reads only |UV|.
void ShaderRenderer::DrawRoundJoin(const LinePen& pen, const Wedge& wedge) const {
    const double angle = wedge.angle;
    const double uSign = angle <= kPi<double> / 4 && !wedge.turnsLeft ? -1 : 1;
    const auto draw = [&](std::initializer_list<vec2f> uvs) {
        DrawRounded(pen, wedge.point, wedge.directionIn * (pen.halfWidth * uSign), wedge.sideIn, uvs, wedge.turnsLeft);
    };
    // The cases keep the tangent's argument within 45 degrees, as tan(angle) itself grows without
    // bound near 90. A left turn of 30 degrees ends at uv (0.58, 1), one of 60 at (1, 0.58), one
    // of 150 at (0.58, -1).
    if (angle <= kPi<double> / 4)
        draw({{0, 0}, {0, 1}, {float(std::tan(uSign * angle)), 1}});
    else if (angle <= 3 * kPi<double> / 4)
        draw({{0, 0}, {0, 1}, {1, 1}, {1, float(std::tan(kHalfPi<double> - angle))}});
    else
        draw({{0, 0}, {0, 1}, {1, 1}, {1, -1}, {float(std::tan(kPi<double> - angle)), -1}});
}

void ShaderRenderer::DrawRoundDot(const LinePen& pen, const vec3d& point) const {
    // With a half width of 3 the first corner is (3, -3) from the point, and the square is 6 wide.
    DrawRounded(pen, point, {pen.halfWidth, 0}, {0, -pen.halfWidth}, {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}});
}

void ShaderRenderer::DrawRounded(const LinePen& pen, const vec3d& point, const vec2d& uAxis, const vec2d& vAxis,
                                 std::initializer_list<vec2f> uvs, bool flip) const {
    // A piece may have no more points than there are marks here; the sharpest joins use all five.
    constexpr vec2f kRounded(1, 0);
    constexpr vec2f kMarks[] = {kRounded, kRounded, kRounded, kRounded, kRounded};

    Fan fan(point);
    for (const vec2f& uv : uvs)
        fan.Add(uAxis * uv.x + vAxis * uv.y);
    DrawPolygon(pen, fan.Positions(), uvs, std::span(kMarks).first(uvs.size()), false, flip);
}

void ShaderRendererItem::Draw(ADrawContext& context, bool activate) {
    AVirtualDevice* device = context.VirtualDevice();
    if (!device) return RenderItem::Draw(context, activate);

    // Must come before both setters, and needs a name so that it lives until `RenderItem::Draw` is
    // done.
    const ScopedStates restore(*device);
    device->SetDepthStencilState(device->States().Acquire<ADepthStencilState>("ZLessEqualNoW"_id));
    device->SetBlendState(device->States().Acquire<ABlendState>("BlendMultOver"_id));
    RenderItem::Draw(context, activate);
}

} // namespace QEL::Graphics
