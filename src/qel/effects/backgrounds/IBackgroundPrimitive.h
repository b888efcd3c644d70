#pragma once

#include <qel/platform/devices/fragments/AProcFragment.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/objects/models/EVertexFormat.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Objects {
class IWorld;
}

namespace QEL::Graphics {

/// A fragment whose output "backgroundWorld" holds one mesh in clip space, for a graph to draw with an effect of its
/// own and without culling. The first run makes the world; later ones edit the mesh when something has changed. The
/// clone of a fragment that has run shows the same world, and never edits it.
class IBackgroundPrimitive : public Identified<IBackgroundPrimitive, AProcFragment, "BackgroundPrimitive"> {
public:
    bool Run(AnyPointer context) override;

    /// Draws the current item in clip space. The context's three matrices stay as it sets them.
    static void DrawBackgroundCB(ADrawContext& context);

protected:
    explicit IBackgroundPrimitive(const UString* name);
    IBackgroundPrimitive(const IBackgroundPrimitive& source) : Identified(source) {}

    /// Makes the mesh, and brings it up to date.
    virtual AutoPtr<SimpleMesh> SetMesh(const ADrawContext& context) = 0;
    virtual void UpdateMesh(const ADrawContext& context, SimpleMesh& mesh) = 0;

private:
    AutoPtr<SimpleMesh> mMesh;
};

/// A triangle list over that many vertices, all zero.
AutoPtr<SimpleMesh> BlankMesh(EVertexFormat format, int vertexCount, std::span<const std::uint32_t> indices);

/// A list with one node, which `draw` draws.
AutoPtr<IWorld> WorldOfMesh(SimpleMesh& mesh, void (*draw)(ADrawContext&));

/// From the clip space of the whole picture to that of the tile with that `ADrawContext::TileTransform`.
vec2f InTile(const vec2f& point, const vec4f& tile);

/// The translation in clip space that lines a picture up with the pixel centres of the context's device.
mat4f PixelCenterShift(const ADrawContext& context);

} // namespace QEL::Graphics
