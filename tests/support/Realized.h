#pragma once

#include <qel/platform/devices/device/resources/TextureStorage.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/toolkit/traversal/TraversalState.h>

#include <vector>

namespace QEL::Testing {

/// What a node at the top of a world makes of one visit, without drawing.
class Realized {
public:
    Realized(Devices::ADrawContext& context, Graphics::ARenderNode& node, int lod = Graphics::kFinestLOD);

    int ItemCount() const { return static_cast<int>(mState->mRenderItems.size()); }
    Devices::IRenderItem& Item(int index = 0) const { return *mState->mRenderItems.at(index); }
    Devices::SimpleMesh& Mesh(int index = 0) const;

    /// The vertices of an item where they are drawn, in world coordinates.
    std::vector<vec3d> WorldPositions(int index = 0) const;

private:
    Graphics::TraversalStatePtr mState;
};

/// The number of pixels of that colour.
int CountPixels(const Devices::PixelImage& picture, const vec4f& color);

} // namespace QEL::Testing
