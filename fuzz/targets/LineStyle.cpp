// Line styles: a symbol definition, evaluated at a scale and laid along lines with sharp corners, a closed contour,
// segments of no length and a line too short for one repetition.
#include "../FuzzSupport.h"

#include <qel/platform/symbols/PatternEngine.h>
#include <qel/platform/symbols/SAX2Parser.h>
#include <qel/platform/symbols/SE_Symbolization.h>
#include <qel/platform/symbols/StylizationParameter.h>

#include <cmath>
#include <cstdlib>

using namespace QEL;
using namespace QEL::Symbols;

namespace {

/// Draws nothing but what styles lay along lines, in the parameter's results; the identity in every transform.
class LinesOnly final : public SE_Renderer {
public:
    void StartMap(RS_MapUIInfo*, RS_Bounds&, double, double, double, CSysTransformer*) override {}
    void EndMap() override {}
    void StartLayer(RS_LayerUIInfo*, RS_FeatureClassInfo*) override {}
    void EndLayer() override {}
    void StartFeature(RS_FeatureReader*, bool, const std::wstring*, const std::wstring*, const std::wstring*, double,
                      double, RS_ElevationType) override {}
    void ProcessPolygon(LineBuffer*, RS_FillStyle&) override {}
    void ProcessPolyline(LineBuffer*, RS_LineStroke&) override {}
    void ProcessRaster(unsigned char*, int, RS_ImageFormat, int, int, RS_Bounds&) override {}
    void ProcessMarker(LineBuffer*, RS_MarkerDef&, bool, RS_Bounds*) override {}
    void ProcessLabelGroup(RS_LabelInfo*, int, const std::wstring&, RS_OverpostType, bool, LineBuffer*) override {}
    void AddVectorContent(RS_InputStream*, CSysTransformer*, const std::wstring&, const std::wstring&,
                          const std::wstring&) override {}
    void SetSymbolManager(RS_SymbolManager*) override {}
    RS_MapUIInfo* GetMapInfo() override { return nullptr; }
    RS_LayerUIInfo* GetLayerInfo() override { return nullptr; }
    RS_FeatureClassInfo* GetFeatureClassInfo() override { return nullptr; }
    double GetMapScale() const override { return 1; }
    double GetDrawingScale() const override { return 1; }
    double GetMetersPerUnit() const override { return 1; }
    double GetDpi() const override { return 96; }
    const RS_Bounds& GetBounds() const override { std::abort(); }
    bool RequiresClipping() const override { return false; }
    bool RequiresLabelClipping() const override { return false; }

    double GetScreenUnitsPerMillimeterDevice() const override { return 1; }
    double GetScreenUnitsPerMillimeterWorld() const override { return 1; }
    double GetScreenUnitsPerPixel() const override { return 1; }
    bool YPointsUp() const override { return true; }
    vec3d TransformPoint(const vec3d& point) const override { return point; }
    void TransformPoint(double& x, double& y, double& z, double& outX, double& outY, double& outZ) const override {
        outX = x;
        outY = y;
        outZ = z;
    }
    void GetWorldToScreenTransform(SE_Matrix& transform) const override { transform = SE_Matrix(); }
    void WorldToScreenPoint(double& x, double& y, double& screenX, double& screenY) const override {
        screenX = x;
        screenY = y;
    }
    void ScreenToWorldPoint(double& screenX, double& screenY, double& x, double& y) const override {
        x = screenX;
        y = screenY;
    }
    RS_FontEngine* GetRSFontEngine() override { return nullptr; }
    void ProcessSELabelGroup(SE_LabelInfo*, int, RS_OverpostType, bool, LineBuffer*) override {}
    void AddExclusionRegion(RS_F_Point*, int) override {}
    void DrawScreenPolyline(const LineBuffer* lines, StylizationParameter* parameter, const SE_Matrix*,
                            const SE_LineStroke& stroke) override {
        if (!lines || !parameter) return;
        LineBuffer& out = parameter->LinesFor(stroke);
        for (int contour = 0; contour < lines->ContourCount(); ++contour) {
            const auto points = lines->Contour(contour);
            out.MoveTo(points.front());
            for (const vec3d& point : points.subspan(1))
                out.LineTo(point);
        }
    }
    void DrawScreenPolygon(const LineBuffer*, StylizationParameter*, const SE_Matrix*, std::uint32_t) override {}
    void DrawScreenRaster(std::span<const std::byte>, const vec2d&, const vec2d&, double,
                          StylizationParameter*) override {}
    void DrawScreenText(const std::wstring&, RS_TextDef&, double, double, RS_F_Point*, int, double,
                        StylizationParameter*) override {}
    using SE_Renderer::DrawScreenText;
};

/// The lines of the first byte's choice, in millimetres.
LineBuffer LinesOf(unsigned choice) {
    LineBuffer lines;
    switch (choice % 4) {
    case 0: // A zigzag with a corner that turns back on itself, and a segment of no length.
        lines.MoveTo(0, 0, 0);
        lines.LineTo(40, 0, 0);
        lines.LineTo(40, 0, 0);
        lines.LineTo(0, 1, 0);
        lines.LineTo(30, 25, 0);
        break;
    case 1: // A closed square, and a second contour of one point.
        lines.MoveTo(0, 0, 0);
        lines.LineTo(20, 0, 0);
        lines.LineTo(20, 20, 0);
        lines.LineTo(0, 20, 0);
        lines.Close();
        lines.MoveTo(5, 5, 0);
        break;
    case 2: // Shorter than most repetitions.
        lines.MoveTo(1, 1, 0);
        lines.LineTo(1.5, 1.25, 0);
        break;
    default: // Far from the origin, in depth too.
        lines.MoveTo(1e7, -1e7, 5);
        lines.LineTo(1e7 + 50, -1e7 + 0.001, -5);
        lines.LineTo(1e7 + 50, -1e7 + 80, 0);
        break;
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte: the lines, the wrap mode, the scale and the refinement.
    const unsigned choice = data[0];
    Symbols::SAX2Parser parser;
    parser.ParseString(Fuzzing::BytesOf(data + 1, size - 1));
    const auto definition = parser.DetachSymbolDefinition();
    if (!definition) return 0;

    SE_Symbolization symbolization(*definition);
    LinesOnly renderer;
    const double scale = (choice & 0x40) ? 0.01 : 2.5;
    StylizationParameter parameter;
    parameter.refineLevel = 1 + int(choice >> 7) * 15;
    parameter.budget = 200'000;
    const LineBuffer lines = LinesOf(choice);
    for (SE_Style& style : symbolization.styles) {
        style.Evaluate({renderer, {scale, scale}, 1});
        if (SE_RenderStyle* evaluated = style.RenderStyle())
            if (SE_RenderLineStyle* line = evaluated->LineStyle()) line->wrap = SE_WrapMode((choice >> 2) % 4);
        style.Apply({lines, renderer, parameter});
    }
    return 0;
}
