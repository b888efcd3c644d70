/*
 * Builds a background's mesh once, wraps it in an item, a node and a list, and publishes that list
 * as the fragment's output. Later runs only hand on the inputs, while the item lays out the
 * vertices that depend on the picture just before it draws them. Runs and draws touch the same
 * mesh, so the layout's lock guards both.
 */
#include <qel/effects/backgrounds/IBackgroundPrimitive.h>

#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/meshes/DrawManager.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/scripting/ScriptInterpreter.h>
#include <qel/toolkit/nodes/GeometryNode.h>
#include <qel/toolkit/worlds/ARenderList.h>

namespace QEL::Graphics {
namespace {

/// Lays its mesh out for the picture it is drawn into, and then draws it.
class LaidOutItem final : public RenderItem {
public:
    LaidOutItem(SimpleMesh& mesh, IBackgroundPrimitive::ALayout& layout)
        : RenderItem(&mesh, nullptr), mMesh(&mesh), mLayout(&layout) {}

    void Draw(ADrawContext& context, bool activate) override {
        // Held until the draw below has returned, not just for the layout: `Lay` writes the
        // vertices which that draw reads.
        const std::lock_guard lock(mLayout->mLock);
        // Geometry that a caller has put in its place is drawn as it is.
        if (RenderGeometry() == mMesh) mLayout->Lay(context, *mMesh);
        RenderItem::Draw(context, activate);
    }

private:
    SimpleMesh* mMesh; ///< Held as the item's geometry.
    AutoPtr<IBackgroundPrimitive::ALayout> mLayout;
};

} // namespace

IBackgroundPrimitive::IBackgroundPrimitive(const UString* name) {
    Name(name);
    AddOutput("backgroundWorld"_id, EParameterType::World);
}

bool IBackgroundPrimitive::Run(AnyPointer context) {
    const auto* interpreter = context.As<ScriptInterpreter>();
    if (!interpreter) return false;

    AParameter& world = *EffectiveOutput(0);
    if (!world.HasValue()) {
        // `SetMesh` has to come first: it makes the layout that `Layout` returns.
        mMesh = SetMesh(interpreter->DrawContext());
        world.AsObject(WorldOfMesh(*mMesh, DrawBackgroundCB, &Layout()));
    } else if (mMesh) {
        // Not reached in the clone of a fragment that has run: its output has the world, but the
        // copy constructor does not pass `mMesh` on.
        UpdateMesh(interpreter->DrawContext(), *mMesh);
    }
    return true;
}

void IBackgroundPrimitive::DrawBackgroundCB(ADrawContext& context) {
    context.WorldMatrix(PixelCenterShift(context));
    context.ViewMatrix(SharedMatrix::Identity());
    context.ProjMatrix(SharedMatrix::Identity());
    DrawManager::StdDraw(context);
}

AutoPtr<SimpleMesh> BlankMesh(EVertexFormat format, int vertexCount, std::span<const std::uint32_t> indices) {
    VertexBufferBuilder vertices(format, vertexCount);
    for (int vertex = 0; vertex < vertexCount; ++vertex)
        vertices.AddPosition(0, 0, 0);

    IndexBufferBuilder triangles;
    triangles.AddIndices(indices);
    return Make<SimpleMesh>(EPrimitiveType::TriangleList, vertices.ToVertexBuffer(), triangles.ToIndexBuffer());
}

AutoPtr<IWorld> WorldOfMesh(SimpleMesh& mesh, void (*draw)(ADrawContext&), IBackgroundPrimitive::ALayout* layout) {
    const AutoPtr<RenderItem> item = layout ? Make<LaidOutItem>(mesh, *layout) : Make<RenderItem>(&mesh, nullptr);
    item->DrawMethodCB(draw);

    const auto node = Make<GeometryNode>();
    node->RenderItem(item.Get());

    const auto world = Make<ARenderList>();
    world->Add(node.Get());
    return world;
}

// The tile's x and y are its scale, z and w its offset from the top left. With (0.5, 0.5, 0.5, 0),
// the top right quarter, x = 0 gives (0 + 1 - 1) / 0.5 - 1 = -1, the tile's left edge, and x = 1
// gives 1.
vec2f InTile(const vec2f& point, const vec4f& tile) {
    if (tile == vec4f(1, 1, 0, 0)) return point;
    return {(point.x + 1 - 2 * tile.z) / tile.x - 1, (point.y - 1 + 2 * tile.w) / tile.y + 1};
}

mat4f PixelCenterShift(const ADrawContext& context) {
    const AVirtualDevice* device = context.VirtualDevice();
    const ATarget* target = device ? device->Target(0) : nullptr;
    if (!target) return {};

    // A pixel centre of 0.5 needs no shift. With 0 and a target of 800 by 600 it is (-0.00125,
    // 0.00167), half a pixel left and up, as a pixel is 2 / 800 wide in clip space.
    const vec2f shift = vec2f(2, -2) * (device->Caps().pixelCenter - 0.5f) / vec2f(target->Dimension().XY());
    return mat4f::Translation(vec3f(shift, 0));
}

} // namespace QEL::Graphics
