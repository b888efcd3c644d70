#pragma once

#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/stylization/renderers/GeometryRenderer.h>

namespace QEL::Graphics {

/// Draws round joins and dots as a few triangles, whose corners `LineStyleEffect` cuts away pixel by pixel.
///
/// Texture coordinate 0 is a vertex's offset from the centre of its round piece, in half widths; x of coordinate 1 is
/// 1 on such pieces. Both are 0 on all others, the caps of widened lines among them.
class ShaderRenderer : public Identified<ShaderRenderer, GeometryRenderer, "QEL.Graphics.ShaderRenderer"> {
public:
    /// Shared with the other renderers.
    static int CurObjectCount() { return SymbolRenderer::CurObjectCount(); }

    /// The device's instance for the stroke's colour and opacity, which all such strokes share.
    AutoPtr<EffectInstance> AcquireEffectInst(AVirtualDevice& device, const Symbols::SE_LineStroke& stroke) override;
    void SetVertexFormat(const ADrawContext& context, VertexBufferBuilder& vertices) const override;

    using GeometryRenderer::DrawLineCap;
    /// The start cap in the effect's form, for callers who lay out pieces themselves.
    virtual void DrawLineCap(const LinePen& pen, const vec3d& point, const vec2d& offset) const;

protected:
    void DrawRoundJoin(const LinePen& pen, const Wedge& wedge) const override;
    void DrawRoundDot(const LinePen& pen, const vec3d& point) const override;

private:
    /// A round piece through the points `point + u * uAxis + v * vAxis`.
    void DrawRounded(const LinePen& pen, const vec3d& point, const vec2d& uAxis, const vec2d& vAxis,
                     std::initializer_list<vec2f> uvs, bool flip = false) const;
};

/// Blends over the picture and writes no depth, so that the corners which the effect cuts away hide nothing.
class ShaderRendererItem : public Prototype<ShaderRendererItem, RenderItem, "QEL.Graphics.ShaderRendererItem"> {
public:
    void Draw(ADrawContext& context, bool activate) override;
};

} // namespace QEL::Graphics
