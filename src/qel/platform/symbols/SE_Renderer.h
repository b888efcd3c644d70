#pragma once

#include <qel/platform/objects/math/Matrix.h>
#include <qel/platform/symbols/StylizationParameter.h>

namespace QEL::Symbols {

struct SE_RenderStyle;
struct SE_RenderText;

/// An affine transform of row vectors.
using SE_Matrix = mat4d;

struct RS_Bounds {
    vec3d min;
    vec3d max;
};

/// What styles ask about the output, and draw through. A renderer may serve several threads at once, so what a call
/// produces goes into its parameter. A null transform is the identity.
class SE_Renderer {
public:
    virtual ~SE_Renderer() = default;

    virtual double GetDpi() const = 0;
    virtual double GetMapScale() const = 0;
    virtual double GetDrawingScale() const = 0;
    virtual double GetMetersPerUnit() const = 0;
    virtual double GetScreenUnitsPerMillimeterDevice() const = 0;
    virtual double GetScreenUnitsPerMillimeterWorld() const = 0;
    virtual double GetScreenUnitsPerPixel() const = 0;
    virtual const RS_Bounds& GetBounds() const = 0;
    virtual bool YPointsUp() const = 0;

    /// From the space of the lines that are stylized to that in which symbols are drawn.
    virtual vec3d TransformPoint(const vec3d& point) const = 0;

    virtual void DrawScreenPolyline(const LineBuffer* lines, StylizationParameter* parameter,
                                    const SE_Matrix* transform, const SE_LineStroke& stroke) = 0;
    virtual void DrawScreenPolygon(const LineBuffer* outline, StylizationParameter* parameter,
                                   const SE_Matrix* transform, std::uint32_t color) = 0;
    /// `image` is the content of an image file; `degrees` turn it about its centre.
    virtual void DrawScreenRaster(std::span<const std::byte> image, const vec2d& center, const vec2d& size,
                                  double degrees, StylizationParameter* parameter) = 0;

    // A renderer that sets no text overrides neither of these, and symbols are drawn without theirs.

    /// Measures the texts of a style that has just been evaluated, and grows its bounds by them.
    virtual void RealizeStyleBounds(SE_RenderStyle* /*style*/) {}
    /// The transform's axes turn the text. The anchor passes through it only with `transformAnchor`.
    virtual void DrawScreenText(const SE_RenderText& /*text*/, const SE_Matrix* /*transform*/, const vec3d& /*anchor*/,
                                bool /*transformAnchor*/, StylizationParameter* /*parameter*/) {}
};

/// One application of a style.
struct SE_ApplyContext {
    const LineBuffer& lines;
    SE_Renderer& renderer;
    StylizationParameter& parameter;
};

} // namespace QEL::Symbols
