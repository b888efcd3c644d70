#pragma once

#include <qel/platform/devices/fragments/AProcFragment.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/objects/models/EVertexFormat.h>
#include <qel/toolkit/Forward.h>

#include <mutex>

namespace QEL::Objects {
class IWorld;
}

namespace QEL::Graphics {

/// A fragment whose output "backgroundWorld" holds one mesh in clip space, for a graph to draw with an effect of its
/// own and without culling. The first run makes the world; later ones edit the mesh when an input has changed. What
/// depends on the picture, its size and its tile, is laid out as the mesh draws, for the target bound then: a graph's
/// fragments run before its script binds the frame's target. The clone of a fragment that has run shows the same world,
/// and never edits it.
class IBackgroundPrimitive : public Identified<IBackgroundPrimitive, AProcFragment, "BackgroundPrimitive"> {
public:
    /// Lays out the vertices that depend on the picture. The mesh's item lays it out and draws it under `mLock`, so
    /// that a draw into another picture cannot move the vertices in between; the fragment takes it to hand on inputs.
    class ALayout : public ARefCounted {
    public:
        /// For the viewport and the tile of the context.
        virtual void Lay(const ADrawContext& context, SimpleMesh& mesh) = 0;

        std::mutex mLock;
    };

    bool Run(AnyPointer context) override;

    /// Draws the current item in clip space. The context's three matrices stay as it sets them.
    static void DrawBackgroundCB(ADrawContext& context);

protected:
    explicit IBackgroundPrimitive(const UString* name);
    IBackgroundPrimitive(const IBackgroundPrimitive& source) : Identified(source) {}

    /// Makes the mesh and its layout, and brings them up to date with the inputs.
    virtual AutoPtr<SimpleMesh> SetMesh(const ADrawContext& context) = 0;
    virtual void UpdateMesh(const ADrawContext& context, SimpleMesh& mesh) = 0;
    /// Made by `SetMesh`.
    virtual ALayout& Layout() = 0;

private:
    AutoPtr<SimpleMesh> mMesh;
};

/// A triangle list over that many vertices, all zero.
AutoPtr<SimpleMesh> BlankMesh(EVertexFormat format, int vertexCount, std::span<const std::uint32_t> indices);

/// A list with one node, which `draw` draws, after `layout`, if any, has laid the mesh out.
AutoPtr<IWorld> WorldOfMesh(SimpleMesh& mesh, void (*draw)(ADrawContext&),
                            IBackgroundPrimitive::ALayout* layout = nullptr);

/// From the clip space of the whole picture to that of the tile with that `ADrawContext::TileTransform`.
vec2f InTile(const vec2f& point, const vec4f& tile);

/// The translation in clip space that lines a picture up with the pixel centres of the context's device.
mat4f PixelCenterShift(const ADrawContext& context);

} // namespace QEL::Graphics
