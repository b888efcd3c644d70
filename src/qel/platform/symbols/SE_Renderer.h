#pragma once

#include <qel/platform/objects/math/Matrix.h>
#include <qel/platform/symbols/StylizationParameter.h>

#include <string>

namespace QEL::Symbols {

struct SE_RenderStyle;
struct SE_RenderText;

/// An affine transform of row vectors.
using SE_Matrix = mat4d;

struct RS_Bounds {
    vec3d min;
    vec3d max;
};

// What a map-drawing host hands a renderer. This library draws no maps: it never makes, reads or passes on any of
// these, so they are only names, and a renderer that takes them must not look inside.
class CSysTransformer;
class RS_FeatureClassInfo;
class RS_FeatureReader;
class RS_FontEngine;
class RS_InputStream;
class RS_LabelInfo;
class RS_LayerUIInfo;
class RS_MapUIInfo;
class RS_SymbolManager;
struct RS_F_Point;
struct RS_FillStyle;
struct RS_LineStroke;
struct RS_MarkerDef;
struct RS_TextDef;
struct SE_LabelInfo;
enum class RS_ElevationType : std::int32_t;
enum class RS_ImageFormat : std::int32_t;
enum class RS_OverpostType : std::int32_t;

/// The callbacks of a renderer that draws a whole map, layer by layer and feature by feature. Styles along lines call
/// none of them; a renderer that serves only styles answers them as it sees fit.
class Renderer {
public:
    virtual ~Renderer() = default;

    virtual bool SupportsTooltips() const { return true; }
    virtual bool SupportsHyperlinks() const { return true; }

    virtual void StartMap(RS_MapUIInfo* map, RS_Bounds& extent, double mapScale, double dpi, double metersPerUnit,
                          CSysTransformer* transformer) = 0;
    virtual void EndMap() = 0;
    virtual void StartLayer(RS_LayerUIInfo* layer, RS_FeatureClassInfo* featureClass) = 0;
    virtual void EndLayer() = 0;
    virtual void StartFeature(RS_FeatureReader* feature, bool initialPass, const std::wstring* tooltip,
                              const std::wstring* url, const std::wstring* theme, double zOffset, double zExtrusion,
                              RS_ElevationType zOffsetType) = 0;

    virtual void ProcessPolygon(LineBuffer* outline, RS_FillStyle& fill) = 0;
    virtual void ProcessPolyline(LineBuffer* lines, RS_LineStroke& stroke) = 0;
    virtual void ProcessRaster(unsigned char* bytes, int length, RS_ImageFormat format, int width, int height,
                               RS_Bounds& extent) = 0;
    virtual void ProcessMarker(LineBuffer* points, RS_MarkerDef& marker, bool allowOverpost, RS_Bounds* bounds) = 0;
    virtual void ProcessLabelGroup(RS_LabelInfo* labels, int count, const std::wstring& text, RS_OverpostType overpost,
                                   bool exclude, LineBuffer* path) = 0;
    /// Vector content that the host has drawn elsewhere, to be taken over as it stands.
    virtual void AddVectorContent(RS_InputStream* input, CSysTransformer* transformer, const std::wstring& uri,
                                  const std::wstring& widgetName, const std::wstring& layerFilter) = 0;
    virtual void SetSymbolManager(RS_SymbolManager* manager) = 0;

    virtual RS_MapUIInfo* GetMapInfo() = 0;
    virtual RS_LayerUIInfo* GetLayerInfo() = 0;
    virtual RS_FeatureClassInfo* GetFeatureClassInfo() = 0;

    virtual double GetMapScale() const = 0;
    virtual double GetDrawingScale() const = 0;
    virtual double GetMetersPerUnit() const = 0;
    virtual double GetDpi() const = 0;
    virtual const RS_Bounds& GetBounds() const = 0;
    virtual bool RequiresClipping() const = 0;
    virtual bool RequiresLabelClipping() const = 0;
};

/// What styles ask about the output, and draw through. A renderer may serve several threads at once, so what a call
/// produces goes into its parameter. A null transform is the identity.
class SE_Renderer : public Renderer {
public:
    virtual double GetScreenUnitsPerMillimeterDevice() const = 0;
    virtual double GetScreenUnitsPerMillimeterWorld() const = 0;
    virtual double GetScreenUnitsPerPixel() const = 0;
    virtual bool YPointsUp() const = 0;

    /// From the space of the lines that are stylized to that in which symbols are drawn.
    virtual vec3d TransformPoint(const vec3d& point) const = 0;
    /// The same, point by point: (x, y, z) in, the last three out.
    virtual void TransformPoint(double& x, double& y, double& z, double& outX, double& outY, double& outZ) const = 0;
    virtual void GetWorldToScreenTransform(SE_Matrix& transform) const = 0;
    virtual void WorldToScreenPoint(double& x, double& y, double& screenX, double& screenY) const = 0;
    virtual void ScreenToWorldPoint(double& screenX, double& screenY, double& x, double& y) const = 0;
    /// In radians. Symbols are not turned unless a renderer says so.
    virtual double GetWorldToScreenRotation() const { return 0; }
    /// Null when texts are measured and drawn without one.
    virtual RS_FontEngine* GetRSFontEngine() = 0;

    virtual void ProcessSELabelGroup(SE_LabelInfo* labels, int count, RS_OverpostType overpost, bool exclude,
                                     LineBuffer* path) = 0;
    virtual void AddExclusionRegion(RS_F_Point* corners, int count) = 0;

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
    /// A text of a map's labels, at a place given in screen units.
    virtual void DrawScreenText(const std::wstring& text, RS_TextDef& definition, double x, double y, RS_F_Point* path,
                                int pathCount, double pathOffset, StylizationParameter* parameter) = 0;
};

/// One application of a style.
struct SE_ApplyContext {
    const LineBuffer& lines;
    SE_Renderer& renderer;
    StylizationParameter& parameter;
};

} // namespace QEL::Symbols
