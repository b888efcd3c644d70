#pragma once

#include <qel/stylization/renderers/SymbolRenderer.h>

namespace QEL::Graphics {

/// One line being widened.
struct LinePen {
    const Symbols::SE_LineStroke& stroke;
    double halfWidth;
    VertexBufferBuilder& vertices;
    IndexBufferBuilder& indices;
    /// Without it, triangles run clockwise when y is up.
    bool flipWinding = false;
    /// Whether bodies are split where caps and joins meet them (`DrawLineBody`). Only for lines in pixels, which are
    /// widened anew at every visit anyway: a split costs a triangle, which lines in model units, kept between frames,
    /// would draw at every frame.
    bool splitsAtFans = false;
};

/// Collects the lines of symbols by stroke, and widens lines into triangles that any effect can draw. Its space is the
/// lines' own, at a map scale of 1.
///
/// Below, a direction has unit length in x and y, and an offset is a direction times the half width. Every vertex has
/// the z of the point that it is built around.
class GeometryRenderer : public Identified<GeometryRenderer, SymbolRenderer, "QEL.Graphics.GeometryRenderer"> {
public:
    /// Shared with the other renderers.
    static int CurObjectCount() { return SymbolRenderer::CurObjectCount(); }

    double GetMapScale() const override { return 1; }
    double GetDrawingScale() const override { return 1; }
    double GetMetersPerUnit() const override { return kMillimetersPerInch / 1000 / GetDpi(); }
    double GetScreenUnitsPerMillimeterDevice() const override { return GetDpi() / kMillimetersPerInch; }
    double GetScreenUnitsPerMillimeterWorld() const override { return GetDpi() / kMillimetersPerInch / GetMapScale(); }
    double GetScreenUnitsPerPixel() const override { return 1; }
    const Symbols::RS_Bounds& GetBounds() const override { return kBounds; }
    bool YPointsUp() const override { return true; }
    bool RequiresClipping() const override { return false; }
    bool RequiresLabelClipping() const override { return false; }
    Symbols::RS_FontEngine* GetRSFontEngine() override { return nullptr; }
    double GetWorldToScreenRotation() const override { return 0; }

    /// The lines are already on the screen, so points stay where they are.
    vec3d TransformPoint(const vec3d& point) const override { return point; }
    void TransformPoint(double& x, double& y, double& z, double& outX, double& outY, double& outZ) const override {
        outX = x;
        outY = y;
        outZ = z;
    }
    void WorldToScreenPoint(double& x, double& y, double& screenX, double& screenY) const override {
        screenX = x;
        screenY = y;
    }
    void ScreenToWorldPoint(double& screenX, double& screenY, double& x, double& y) const override {
        x = screenX;
        y = screenY;
    }

    /// Appends the contours to the parameter's lines for that stroke, unless its budget is spent. Null does nothing.
    void DrawScreenPolyline(const Symbols::LineBuffer* lines, Symbols::StylizationParameter* parameter,
                            const Symbols::SE_Matrix* transform, const Symbols::SE_LineStroke& stroke) override;
    /// These two draw nothing, and write a line to standard output.
    void DrawScreenPolygon(const Symbols::LineBuffer*, Symbols::StylizationParameter*, const Symbols::SE_Matrix*,
                           std::uint32_t) override;
    void DrawScreenRaster(std::span<const std::byte>, const vec2d&, const vec2d&, double,
                          Symbols::StylizationParameter*) override;

    using SymbolRenderer::DrawScreenText;
    /// Texts take no room, and draw nothing, while the text system is stopped.
    void RealizeStyleBounds(Symbols::SE_RenderStyle* style) override;
    /// Adds a `PlainTextNode` to the parameter's nodes, unless its budget is spent.
    void DrawScreenText(const Symbols::SE_RenderText& text, const Symbols::SE_Matrix* transform, const vec3d& anchor,
                        bool transformAnchor, Symbols::StylizationParameter* parameter) override;

    void ApplyLineWidth(ADrawContext& context, const Symbols::LineBuffer* lines, const Symbols::SE_LineStroke& stroke,
                        VertexBufferBuilder& vertices, IndexBufferBuilder& indices, LineMappings* mappings,
                        bool screenSpace) override;
    AutoPtr<EffectInstance> AcquireEffectInst(AVirtualDevice&, const Symbols::SE_LineStroke&) override;
    /// Positions only, from the context's device.
    virtual void SetVertexFormat(const ADrawContext& context, VertexBufferBuilder& vertices) const;

    /// A miter whose segments enclose a smaller angle is bevelled. In radians; 10 degrees at first.
    double MiterAngle() const { return mMiterAngle; }
    void MiterAngle(double radians) { mMiterAngle = radians; }

    /// Where a cap or a join meets the body at an end, the body's edge there may be split at the line's point, as the
    /// fan's edges are: a vertex in the middle of an edge that it does not end leaves pixels out along the seam.
    virtual void DrawLineBody(const LinePen& pen, const vec3d& from, const vec3d& to, const vec2d& offset,
                              bool fanAtFrom, bool fanAtTo) const;
    /// `offset` points from the end into the line.
    virtual void DrawLineCap(const LinePen& pen, const vec3d& point, const vec2d& offset, bool atStart) const;
    virtual void DrawLineJoin(const LinePen& pen, const vec3d& point, const vec2d& directionIn,
                              const vec2d& directionOut) const;
    /// A segment without length, in the shape of the start cap; round if there is none.
    virtual void DrawPointSymbol(const LinePen& pen, const vec3d& point, const vec2d& offset) const;

    /// Appends a fan or a list of triangles, reversed if either `flip` or the pen says so. Texture coordinates that
    /// are not given are zero.
    virtual void DrawPolygon(const LinePen& pen, std::span<const vec3f> positions, std::span<const vec2f> uv0,
                             std::span<const vec2f> uv1, bool triangleList, bool flip) const;

protected:
    /// The gap on the outer side of a turn.
    struct Wedge {
        vec3d point;
        double angle; ///< Of the turn, above 0 and up to pi.
        bool turnsLeft;
        vec2d directionIn;
        vec2d directionOut;
        vec2d sideIn; ///< From the point to the outer corners of the two bodies.
        vec2d sideOut;
    };

    virtual void DrawRoundJoin(const LinePen& pen, const Wedge& wedge) const;
    virtual void DrawRoundDot(const LinePen& pen, const vec3d& point) const;

private:
    static constexpr double kMillimetersPerInch = 25.4;
    static constexpr Symbols::RS_Bounds kBounds{{0, 0, 0}, {1000, 1000, 0}};

    double mMiterAngle = kPi<double> / 18;
};

} // namespace QEL::Graphics
