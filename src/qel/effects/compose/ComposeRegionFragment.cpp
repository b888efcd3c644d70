/*
 * Copies a region of one target into a region of another, blended or not. `Run` picks the way: a
 * plain device copy where neither scaling nor blending is needed, otherwise a textured rectangle,
 * or a triangulated polygon when the boundary is to be used. Both drawn ways go through `Compose`,
 * which sets up the effect, binds the destination, calls the draw it was given and puts targets
 * and states back. The effect and the polygon's mesh are kept between runs.
 */
#include <qel/effects/compose/ComposeRegionFragment.h>

#include <qel/effects/NamedFactoryObjects.h>
#include <qel/nodes/surfaces/Triangulate.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/ScopedDeviceState.h>
#include <qel/platform/devices/device/targets/BorrowedTarget.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/meshes/CoherentSplitMesh.h>
#include <qel/platform/devices/meshes/DrawManager.h>
#include <qel/platform/devices/meshes/MeshSupplement.h>
#include <qel/platform/devices/states/RenderStateCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/platform/objects/models/curves/Curve.h>
#include <qel/scripting/ScriptInterpreter.h>
#include <qel/scripting/common/ScriptDrawing.h>

namespace QEL::Graphics {

namespace {

// Cuts the corners and not the size: 10.5 to 110.9 becomes 10 to 110, which is 100 wide.
_Box2 WholePixels(const _Box2& region) {
    return {vec2f(Truncated(region.mMin)), vec2f(Truncated(region.mMax))};
}

// Projects onto the x and y axes, so that a vertex at (120, 80) gets the coordinates (120, 80),
// which the texture's transform scales later. The new mesh shares the old one's index buffer.
AutoPtr<SimpleMesh> WithPlanarUV(const SimpleMesh& mesh) {
    AutoPtr<AVertexBuffer> vertices = mesh.VertexBuffer();
    if (vertices && MeshSupplement::AddField(vertices, EVertexFieldUsage::TexCoord, EVertexFieldType::Float2))
        MeshSupplement::ProjectTexCoords(*vertices, {}, {1, 0, 0}, {0, 1, 0});
    return Make<SimpleMesh>(EPrimitiveType::TriangleList, vertices, mesh.IndexBuffer());
}

/// A scissor test that is on goes on confining the copy.
void PrepareDestination(AVirtualDevice& device, ATarget& destination, bool transparent) {
    // The scissor is read before the new target is bound and its rectangle set again afterwards,
    // so that the bind cannot alter it. Without an earlier target, the rectangle stays as the bind
    // leaves it.
    const bool isScissored = device.CurrentStates().rasterizer.scissorEnable;
    const _Box2 scissor = device.ScissorRect();
    const bool hadTarget = device.Target(0) != nullptr;

    device.SetTarget(&destination);
    if (hadTarget) device.ScissorRect(scissor);

    for (const UString* state : {transparent ? "BlendMultOver"_id : "BlendOff"_id,
                                 isScissored ? "FillNoCullScissor"_id : "FillNoCull"_id, "ZOff"_id})
        device.States().Acquire(state)->Apply(device);
}

} // namespace

ComposeRegionFragment::ComposeRegionFragment() {
    Name("VE_CopyRegion"_id);
    Description(L"compose a region from source to the destination");
    AddInput("final"_id, EParameterType::Target);
    AddInput("destTargetRegion"_id, EParameterType::Box2);
    AddInput("srcTarget"_id, EParameterType::Target);
    AddInput("srcTargetRegion"_id, EParameterType::Box2);
    AddInput("ViewportPolygon"_id, EParameterType::CountedObject);
    AddInput("useBoundaryList"_id, EParameterType::Bool)->AsBool(false);
    AddInput("hasTransparency"_id, EParameterType::Bool)->AsBool(false);
    AddOutput("Output"_id, EParameterType::Target);
}

// Copies the base alone: a clone makes its own effect and polygon mesh when it first draws, and so
// never changes the texture in the effect of its source.
ComposeRegionFragment::ComposeRegionFragment(const ComposeRegionFragment& source) : Prototype(source) {}

ComposeRegionFragment::~ComposeRegionFragment() = default;

bool ComposeRegionFragment::Run(AnyPointer context) {
    auto* interpreter = context.As<ScriptInterpreter>();
    if (!interpreter) return false;

    ATarget* source = TargetOf(FindInputFromName("srcTarget"_id));
    ATarget* destination = TargetOf(FindInputFromName("final"_id));
    // Having nothing to copy counts as success, and the output stays as it was.
    if (!source || !destination) return true;
    EffectiveOutput(0)->AsObject(destination);

    // A target that is drawn into cannot be sampled, nor a region copied onto one it overlaps: it is read from a copy,
    // which goes back to the device's cache for the next run.
    BorrowedTarget copy;
    if (source == destination) {
        AVirtualDevice& device = interpreter->VirtualDevice();
        if (!copy.Require(device, source->Desc()) || !device.CopyTarget(source, copy.Get())) return false;
        source = copy.Get();
    }

    const _Box2 from = FindInputFromName("srcTargetRegion"_id)->AsBox2();
    const _Box2 to = FindInputFromName("destTargetRegion"_id)->AsBox2();
    const bool transparent = FindInputFromName("hasTransparency"_id)->AsBool();

    if (FindInputFromName("useBoundaryList"_id)->AsBool()) {
        auto* polygon = FindInputFromName("ViewportPolygon"_id)->AsObject<Curve<float>>();
        return polygon &&
               CopyToNonRectanglarViewport(*interpreter, *source, from, *polygon, *destination, to, transparent);
    }
    // A device copy can neither scale nor blend. A source from 0 to 100.4 and a destination from
    // 10.5 to 110.9 are both 100 wide once cut to whole pixels, so they are copied, starting at
    // 10.
    if (!transparent && WholePixels(from).Size() == WholePixels(to).Size())
        return interpreter->VirtualDevice().CopyTargetRegion(source, WholePixels(from), destination,
                                                             Truncated(to.mMin));

    // From pixels to texture coordinates: 256 to 512 in a source 1024 wide becomes 0.25 to 0.5.
    const _Box2 uvBox = Rescaled(from, SizeOf(source), {1, 1});
    return CopyToTarget(*interpreter, *source, uvBox, *destination, to.mMin, to.Size(), transparent);
}

bool ComposeRegionFragment::CopyToTarget(ScriptInterpreter& interpreter, ATarget& source, const _Box2& uvBox,
                                         ATarget& destination, const vec2f& position, const vec2f& size,
                                         bool transparent) {
    ADrawContext& context = interpreter.DrawContext();
    return Compose(context, source, uvBox, destination, transparent, [&](EffectInstance& effect) {
        return DrawManager::DrawScreenRect(context, effect, {position, position + size});
    });
}

bool ComposeRegionFragment::CopyToNonRectanglarViewport(ScriptInterpreter& interpreter, ATarget& source,
                                                        const _Box2& sourceRegion, Curve<float>& polygon,
                                                        ATarget& destination, const _Box2& destinationRegion,
                                                        bool transparent) {
    ADrawContext& context = interpreter.DrawContext();
    // The mesh belongs to the polygon object and not to its points, so another shape has to come
    // as another `Curve`. The polygon is noted only once its mesh exists, so that a failure is
    // tried again on the next run.
    if (mPolygon.Get() != &polygon) {
        AutoPtr<IRenderGeom> mesh = Triangulate<float>::Tessellate(context, &polygon, {});
        if (!mesh) return false;

        AddUVToMesh(mesh);
        mPolygon = &polygon;
        mPolygonMesh = std::move(mesh);
    }

    // The mesh's texture coordinates are pixels of the source, so the box is a single pixel in
    // size: in a source 1024 wide, 256 becomes 256 / 1024 = 0.25.
    const _Box2 onePixel({0, 0}, vec2f(1, 1) / SizeOf(&source));
    return Compose(context, source, onePixel, destination, transparent, [&](EffectInstance& effect) {
        return DrawManager::DrawScreenMesh(context, effect, *mPolygonMesh, sourceRegion, destinationRegion);
    });
}

// Puts a new mesh in place of the given one; a split mesh is rebuilt part by part in the same
// order. Geometry of another kind stays as it is.
void ComposeRegionFragment::AddUVToMesh(AutoPtr<IRenderGeom>& mesh) {
    if (const auto* simple = InterfaceCast<SimpleMesh>(mesh.Get())) {
        mesh = WithPlanarUV(*simple);
    } else if (const auto* split = InterfaceCast<CoherentSplitMesh>(mesh.Get())) {
        const auto parts = Make<CoherentSplitMesh>();
        for (int part = 0; part < split->MeshCount(); ++part)
            parts->AddMesh(WithPlanarUV(split->Mesh(part)));
        mesh = parts;
    }
}

bool ComposeRegionFragment::Compose(ADrawContext& context, ATarget& source, const _Box2& uvBox, ATarget& destination,
                                    bool transparent, FunctionRef<bool(EffectInstance&)> draw) {
    AVirtualDevice& device = *context.VirtualDevice();
    if (!mEffect) mEffect = NewEffectInstance<SolidEffectInstance>(&device, StockEffectNames::SolidTex());
    if (!mEffect) return false;

    const auto texture = Make<TextureInstance>(&source);
    // Scales first and then moves: for a box from 0.25 to 0.5, the coordinate 0 reads at 0.25 and
    // 1 at 0.25 + 0.25 = 0.5.
    texture->Transform(mat4f::Scaling(vec3f(uvBox.Size(), 1)) * mat4f::Translation(vec3f(uvBox.mMin, 0)));
    texture->TransformFlag(true);
    mEffect->Texture(texture.Get());
    mEffect->TextureAlphaFlag(transparent);
    // A target that is still referred to cannot be handed out again.
    const ScopeGuard letGo([this] { mEffect->Texture(nullptr); });

    // Both have to exist before `PrepareDestination` changes what they restore. On the way out the
    // order is reversed: the draw bracket ends, states and then targets come back, and the source
    // is let go last.
    const ScopedTargets restoreTargets(device);
    const ScopedStates restoreStates(device);
    PrepareDestination(device, destination, transparent);

    const ScopedDraw bracket(device);
    return draw(*mEffect);
}

void InitComposeRegionFragment() {
    AddNamedPrototype<ComposeRegionFragment>();
}

} // namespace QEL::Graphics
