/*
 * Supplies the square on which a graph draws the sky. Run builds the mesh while the output is
 * empty and wraps it in a world together with DrawPhysicalSkyCB, which then draws it with a world
 * matrix taken from the current context.
 */
#include <qel/effects/sky/SunAndSkyQuadFragment.h>

#include <qel/effects/NamedFactoryObjects.h>
#include <qel/effects/backgrounds/IBackgroundPrimitive.h>
#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/meshes/DrawManager.h>
#include <qel/platform/objects/worlds/IWorld.h>

namespace QEL::Graphics {
namespace {

AutoPtr<SimpleMesh> ClipSquare() {
    constexpr vec3f kCorners[] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    // Both triangles share the diagonal from corner 0 to corner 2 and run clockwise with x to the
    // right and y up. Reversing just one of them would make the halves face opposite ways.
    constexpr std::uint32_t kTriangles[] = {0, 2, 1, 0, 3, 2};

    const AutoPtr<SimpleMesh> mesh = BlankMesh(EVertexFormat::PositionNormal, std::ssize(kCorners), kTriangles);
    ChannelWriter<vec3f> positions(mesh->VertexBuffer(), EVertexFieldUsage::Position);
    ChannelWriter<vec3f> normals(mesh->VertexBuffer(), EVertexFieldUsage::Normal);
    for (int vertex = 0; vertex < std::ssize(kCorners); ++vertex) {
        positions.Set(vertex, kCorners[vertex]);
        normals.Set(vertex, {0, 0, 1});
    }
    return mesh;
}

} // namespace

SunAndSkyQuadFragment::SunAndSkyQuadFragment() {
    Name("VE_PhysicalSkyQuad"_id);
    AddOutput("Quad"_id, EParameterType::World);
}

bool SunAndSkyQuadFragment::Run(AnyPointer) {
    AParameter& quad = *EffectiveOutput(0);
    if (!quad.HasValue()) quad.AsObject(WorldOfMesh(*ClipSquare(), DrawPhysicalSkyCB));
    return true;
}

void SunAndSkyQuadFragment::DrawPhysicalSkyCB(ADrawContext& context) {
    // The corners are already in clip space, so all they need is the pixel centre shift. It has to
    // be set before the draw call that uses it.
    context.WorldMatrix(PixelCenterShift(context));
    DrawManager::StdDraw(context);
}

void SunAndSkySystemInitializer::InitializeAllFragments() {
    // A repeated call changes nothing, since the name is taken by then.
    AddNamedPrototypeIfAbsent<SunAndSkyQuadFragment>();
}

} // namespace QEL::Graphics
