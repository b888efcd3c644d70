#pragma once

#include <qel/platform/symbols/SE_Renderer.h>
#include <qel/toolkit/Forward.h>

#include <atomic>

namespace QEL::Devices {
class AVirtualDevice;
class IndexBufferBuilder;
class LineMappings;
class VertexBufferBuilder;
} // namespace QEL::Devices

namespace QEL::Graphics {

/// What the stylization engine draws with: a renderer for the symbol library that also widens lines into triangles.
/// Its settings apart, it holds no state, so any number of threads may draw through it.
///
/// It draws no maps: the callbacks of map, layer and feature, and those that place labels, do nothing, and it has no
/// map, layer or feature class to give.
class SymbolRenderer : public Identified<SymbolRenderer, ARefCounted, "QEL.Graphics.SymbolRenderer">,
                       public Symbols::SE_Renderer {
public:
    /// The live renderers of every class, the geometry and shader renderers among them.
    static int CurObjectCount() { return Identified::CurObjectCount(); }

    /// 48 at first. Styles and strokes keep the sizes that they were given under the old value.
    double GetDpi() const override { return mDpi; }
    virtual void SetDpi(double dotsPerInch) { mDpi = dotsPerInch; }

    /// Whether triangles in pixels, or in model units, must be wound the other way round for the cull mode of the
    /// context's device (`StylizationEngine::CheckFlipOrientation`). The answer is also kept, for `FlipWinding`; each
    /// widening asks again, and uses its own answer.
    bool CheckFlipOrientation(const ADrawContext& context, bool inPixels = true);
    /// The answer of the latest `CheckFlipOrientation` on any thread; false before the first.
    bool FlipWinding() const { return mFlipWinding.load(std::memory_order_relaxed); }

    /// Gives `vertices` the renderer's format, and fills the builders with the triangles of all contours, as wide in x
    /// and y as the stroke; with `screenSpace` that width is rounded to whole pixels. `mappings`, unless null, is told
    /// which vertices came from which source. Null lines or a negative weight give nothing.
    virtual void ApplyLineWidth(ADrawContext& context, const Symbols::LineBuffer* lines,
                                const Symbols::SE_LineStroke& stroke, VertexBufferBuilder& vertices,
                                IndexBufferBuilder& indices, LineMappings* mappings, bool screenSpace) = 0;

    /// The effect that those triangles need; null when any will do.
    virtual AutoPtr<EffectInstance> AcquireEffectInst(AVirtualDevice& device, const Symbols::SE_LineStroke& stroke) = 0;

    void StartMap(Symbols::RS_MapUIInfo*, Symbols::RS_Bounds&, double, double, double,
                  Symbols::CSysTransformer*) override {}
    void EndMap() override {}
    void StartLayer(Symbols::RS_LayerUIInfo*, Symbols::RS_FeatureClassInfo*) override {}
    void EndLayer() override {}
    void StartFeature(Symbols::RS_FeatureReader*, bool, const std::wstring*, const std::wstring*, const std::wstring*,
                      double, double, Symbols::RS_ElevationType) override {}
    void ProcessPolygon(Symbols::LineBuffer*, Symbols::RS_FillStyle&) override {}
    void ProcessPolyline(Symbols::LineBuffer*, Symbols::RS_LineStroke&) override {}
    void ProcessRaster(unsigned char*, int, Symbols::RS_ImageFormat, int, int, Symbols::RS_Bounds&) override {}
    void ProcessMarker(Symbols::LineBuffer*, Symbols::RS_MarkerDef&, bool, Symbols::RS_Bounds*) override {}
    void ProcessLabelGroup(Symbols::RS_LabelInfo*, int, const std::wstring&, Symbols::RS_OverpostType, bool,
                           Symbols::LineBuffer*) override {}
    void AddVectorContent(Symbols::RS_InputStream*, Symbols::CSysTransformer*, const std::wstring&, const std::wstring&,
                          const std::wstring&) override {}
    void SetSymbolManager(Symbols::RS_SymbolManager*) override {}
    Symbols::RS_MapUIInfo* GetMapInfo() override { return nullptr; }
    Symbols::RS_LayerUIInfo* GetLayerInfo() override { return nullptr; }
    Symbols::RS_FeatureClassInfo* GetFeatureClassInfo() override { return nullptr; }

    using Symbols::SE_Renderer::DrawScreenText;
    /// Labels are not drawn.
    void DrawScreenText(const std::wstring&, Symbols::RS_TextDef&, double, double, Symbols::RS_F_Point*, int, double,
                        Symbols::StylizationParameter*) override {}
    void ProcessSELabelGroup(Symbols::SE_LabelInfo*, int, Symbols::RS_OverpostType, bool,
                             Symbols::LineBuffer*) override {}
    void AddExclusionRegion(Symbols::RS_F_Point*, int) override {}

    /// The identity: symbols are drawn in the space of their lines.
    void GetWorldToScreenTransform(Symbols::SE_Matrix& transform) const override { transform = {}; }

private:
    double mDpi = 48;
    std::atomic<bool> mFlipWinding = false;
};

} // namespace QEL::Graphics
