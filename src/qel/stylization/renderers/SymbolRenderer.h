#pragma once

#include <qel/platform/symbols/SE_Renderer.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Devices {
class AVirtualDevice;
class IndexBufferBuilder;
class LineMappings;
class VertexBufferBuilder;
} // namespace QEL::Devices

namespace QEL::Graphics {

/// What the stylization engine draws with: a renderer for the symbol library that also widens lines into triangles.
/// Its settings apart, it holds no state, so any number of threads may draw through it.
class SymbolRenderer : public Identified<SymbolRenderer, ARefCounted, "QEL.Graphics.SymbolRenderer">,
                       public Symbols::SE_Renderer {
public:
    /// 48 at first. Styles and strokes keep the sizes that they were given under the old value.
    double GetDpi() const override { return mDpi; }
    virtual void SetDpi(double dotsPerInch) { mDpi = dotsPerInch; }

    /// Gives `vertices` the renderer's format, and fills the builders with the triangles of all contours, as wide in x
    /// and y as the stroke; with `screenSpace` that width is rounded to whole pixels. `mappings`, unless null, is told
    /// which vertices came from which source. Null lines or a negative weight give nothing.
    virtual void ApplyLineWidth(ADrawContext& context, const Symbols::LineBuffer* lines,
                                const Symbols::SE_LineStroke& stroke, VertexBufferBuilder& vertices,
                                IndexBufferBuilder& indices, LineMappings* mappings, bool screenSpace) = 0;

    /// The effect that those triangles need; null when any will do.
    virtual AutoPtr<EffectInstance> AcquireEffectInst(AVirtualDevice& device, const Symbols::SE_LineStroke& stroke) = 0;

private:
    double mDpi = 48;
};

} // namespace QEL::Graphics
