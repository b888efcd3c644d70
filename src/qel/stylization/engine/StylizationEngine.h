#pragma once

#include <qel/platform/objects/math/SharedMatrix.h>
#include <qel/stylization/tessellation/StrokeTypes.h>
#include <qel/toolkit/Forward.h>

#include <array>
#include <mutex>

namespace QEL::Devices {
class RenderItem;
class SimpleMesh;
} // namespace QEL::Devices

namespace QEL::Symbols {
class LineBuffer;
struct SE_Symbolization;
struct StylizationParameter;
} // namespace QEL::Symbols

namespace QEL::Graphics {

template <class T>
class ALineNode;
class LineBufferWrapper;
template <class T>
class StylizedLineItem;
class SymbolRenderer;
class SymbolResource;

enum class ERendererType : std::int32_t {
    None = 0,
    Geometry = 1,
    Shader = 2,
    Reserved = 3, ///< Activating it warns, and leaves no renderer active.
    Outside = 4,  ///< One that the host has installed.
};

/// The gateway to the symbol library: loads symbol definitions, lays them along lines, and widens lines into triangles,
/// all through its active renderer. The toolkit registers one engine for the process, and `Clone` answers the engine
/// itself. Thread-safe.
///
/// It is also the scope of the line operations that need no renderer. Their templates exist for float and double.
/// "Pixels" are those of the context's viewport, from its top left corner, with z the depth from 0 to 1.
class StylizationEngine : public Identified<StylizationEngine, ARefCounted, "QEL.Graphics.StylizationEngine"> {
public:
    StylizationEngine();
    ~StylizationEngine() override;

    /// `Sys::StyleEngine()` as what it is; null while the toolkit is not started.
    static StylizationEngine* Current();
    /// The renderer of that engine, or null.
    static SymbolRenderer* CurrentRenderer();

    AutoPtr<ARefCounted> CloneObject() const override { return const_cast<StylizationEngine*>(this); }

    // Renderers. The engine makes one of each type at first use, and keeps it as long as it lives.

    /// Answers the renderer that is then active; null for a type that has none.
    virtual SymbolRenderer* ActivateRenderer(ERendererType type);
    /// The active renderer, or else that of the current type, which becomes active. May be null.
    virtual SymbolRenderer* Renderer();
    /// Installs an outside renderer, which the caller keeps alive while the engine may use it.
    virtual void Renderer(SymbolRenderer* renderer);
    /// `Geometry` at first. Setting it activates nothing.
    virtual ERendererType RendererType() const { return mRendererType; }
    virtual void RendererType(ERendererType type) { mRendererType = type; }

    /// Whether lines that were taken to the screen are made anew at every visit.
    bool Regenerate() const { return true; }

    /// How many points one `Render` of symbolizations may produce, within the parameter's own budget; no limit at
    /// first.
    std::uint32_t MaxPrimitives() const { return mMaxPrimitives; }
    void MaxPrimitives(std::uint32_t budget) { mMaxPrimitives = budget; }

    // Symbol definitions, in the format of docs/symbols.md. Null, silently, when there is no valid one.

    virtual AutoPtr<SymbolResource> LoadXML(const wchar_t* path);
    virtual AutoPtr<SymbolResource> LoadXML(const char* path);
    virtual AutoPtr<SymbolResource> LoadXMLStream(const wchar_t* text, unsigned length);
    virtual AutoPtr<SymbolResource> LoadXMLStream(const char* text, unsigned length);

    /// Lays every style along the lines, into the parameter. False without a renderer, for a null argument, or when the
    /// budget is exceeded; what was produced until then stays.
    virtual bool Render(const Symbols::LineBuffer* lines, Symbols::StylizationParameter* parameter,
                        const std::vector<Symbols::SE_Symbolization>* symbolizations);
    virtual bool Render(const Symbols::LineBuffer* lines, Symbols::StylizationParameter* parameter,
                        const Symbols::SE_Symbolization* symbolization);

    /// A copy of the wrapper's source item that draws the wrapper's lines as triangles, as wide as its stroke, under
    /// `matrix` alone. Null without a renderer, lines or a stroke, or when there is nothing to draw.
    virtual AutoPtr<Devices::RenderItem> Render(ADrawContext& context, const LineBufferWrapper* wrapper,
                                                SharedMatrix* matrix, bool screenSpace);

    // Plain lines. `closed` leads back to the first point, unless there are just two.

    /// Appends each segment as a pair of positions.
    template <class T>
    static void Tessellate(const ListOfPoints3D<T>& points, bool closed, Devices::VertexBufferBuilder& vertices);
    /// A line strip; null for fewer than two points.
    template <class T>
    static AutoPtr<IRenderGeom> Tessellate(const ListOfPoints3D<T>& points, bool closed = false);
    /// Samples the node's curve into an item that replaces its base data. Does nothing when the model is no curve, or
    /// yields no vertex.
    template <class T>
    static void Tessellate(ADrawContext& context, TraversalState& state, ALineNode<T>* node, float tolerance);

    /// Appends the positions of a mesh, in the order of its indices if it has any.
    static void SimpleMeshToPointList(ListOfPoints3D<float>& points, const Devices::SimpleMesh& mesh);

    // Pixels.

    /// A point in pixels, given the matrix that takes it to clip space.
    template <class T>
    static vec3<T> TransformToScreen(const ADrawContext& context, const mat4f& toClip, const vec3<T>& point);
    /// Makes a matrix that takes normalized device coordinates take pixels. Null is ignored.
    static void AddScreenToNDCTransform(const ADrawContext& context, SharedMatrix* matrix);
    /// A new world matrix under which vertices given in pixels are drawn at those pixels.
    static AutoPtr<SharedMatrix> ScreenToWorldMatrix(const ADrawContext& context);

    /// Leaves out points that do not move on in x and y, and those between two segments of exactly one direction.
    /// With a matrix, the points are first taken to pixels.
    template <class T>
    static TrimmedPolyline<T> TrimPolyline(const ADrawContext& context, const mat4f* toClip,
                                           const ListOfPoints3D<T>& points);

    /// Whether strokes must be wound the other way round for the device's cull mode to keep them, wound as they are
    /// when their own y points down. Strokes in pixels are drawn under `ScreenToWorldMatrix`, which takes the device's
    /// front for the other winding wherever it mirrors; strokes in model units keep the front of their model's space,
    /// as its solids do.
    static bool CheckFlipOrientation(const ADrawContext& context, bool inPixels = true);
    /// Whether `ScreenToWorldMatrix` mirrors, so that the device takes the other winding for the front of what is drawn
    /// in pixels.
    static bool ScreenToWorldMirrors(const ADrawContext& context);

    // Sketched lines. Both answer a clone of the item with new lines, and the same for the same input.

    /// `count` copies of the lines, each vertex moved in x and y by up to half of `delta`. Null for a count below 1.
    template <class T>
    static AutoPtr<StylizedLineItem<T>> GenerateJitterLines(const StylizedLineItem<T>& source, int count, T delta,
                                                            unsigned seed);
    /// Every segment by itself. One that is longer in x and y than `minLength` overshoots both its ends by a length
    /// between the two `extensions`, but not beyond the depths 0 and 1.
    template <class T>
    static AutoPtr<StylizedLineItem<T>> GenerateLineExtensions(const StylizedLineItem<T>& source,
                                                               const std::array<T, 2>& extensions, T minLength);

    // Textured strokes, `width` pixels wide: triangle lists with positions in pixels, u from 0 to 1 along the stroke
    // and v from 0 to 1 across it. The points lie under the world matrix `matrix` (null: the identity), or with
    // `screenSpace` are pixels already. False or null when the stroke has no length on the screen.

    /// A sausage has square ends and round joins. Of `uvMatrix`, row 0 times (u, v, 1) gives u, and row 1 gives v.
    template <class T>
    static bool TessellateSausage(const ADrawContext& context, Devices::VertexBufferBuilder& vertices,
                                  Devices::IndexBufferBuilder& indices, const ListOfPoints3D<T>& points,
                                  const SharedMatrix* matrix, float width, bool screenSpace,
                                  const mat3<T>* uvMatrix = nullptr);
    template <class T>
    static AutoPtr<IRenderItem> TessellateSausage(const ADrawContext& context, const ListOfPoints3D<T>& points,
                                                  const SharedMatrix* matrix, EffectInstance* effect, float width,
                                                  bool screenSpace);
    static AutoPtr<IRenderItem> TessellateSausage(const ADrawContext& context, const Devices::SimpleMesh& mesh,
                                                  const SharedMatrix* matrix, EffectInstance* effect, float width);
    /// The band of one segment, from the sausage's last joint to the next, which it leaves in the sausage.
    template <class T>
    static void TessellateSausageBody(Sausage<T>& sausage, const StrokeSegment<T>& segment);
    /// The fan on the outer side of that joint; none when a segment is too short to meet it.
    template <class T>
    static void TessellateSausageJoin(const Sausage<T>& sausage, const StrokeSegment<T>& before,
                                      const StrokeSegment<T>& after);

    /// A ribbon is what a flat nib sweeps, held at `nibAngle` radians counter-clockwise from the screen's x axis.
    /// Its triangles run counter-clockwise on the screen, whatever the cull mode.
    template <class T>
    static AutoPtr<IRenderItem> TessellateRibbon(const ADrawContext& context, const ListOfPoints3D<T>& points,
                                                 const SharedMatrix* matrix, EffectInstance* effect, float width,
                                                 float nibAngle, bool screenSpace);
    static AutoPtr<IRenderItem> TessellateRibbon(const ADrawContext& context, const Devices::SimpleMesh& mesh,
                                                 const SharedMatrix* matrix, EffectInstance* effect, float width,
                                                 float nibAngle);
    /// The quadrilateral of one segment. `nib` has unit length. Given the segment before, whose end may be cut to a
    /// point on one of this segment's edges, that edge is split there, so that the two leave no pixel between them.
    template <class T>
    static void TessellateRibbonBody(const StrokeSegment<T>& segment, float width, const vec2f& nib,
                                     Devices::VertexBufferBuilder& vertices, Devices::IndexBufferBuilder& indices,
                                     const StrokeSegment<T>* previous = nullptr);

private:
    static constexpr int kRendererSlots = 4;

    std::recursive_mutex mActivation; ///< Guards the table, and every change of the active renderer.
    std::array<AutoPtr<SymbolRenderer>, kRendererSlots> mRenderers;
    std::atomic<ERendererType> mRendererType = ERendererType::Geometry;
    std::atomic<SymbolRenderer*> mpRenderer = nullptr;
    std::atomic<std::uint32_t> mMaxPrimitives;
};

} // namespace QEL::Graphics
