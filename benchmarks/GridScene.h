#pragma once

#include <benchmarks/BoxGrid.h>

#include <qel/agents/lod/ILODStrategy.h>
#include <qel/pipeline/APipeline.h>
#include <qel/platform/devices/picking/SelectionRegions.h>
#include <qel/selection/SelectionStage.h>
#include <qel/stages/renderers/StageRenderer.h>
#include <qel/toolkit/changes/StandardObjectManager.h>
#include <qel/toolkit/nodes/GeometryNode.h>

#include <random>
#include <utility>
#include <vector>

// The box grid as a host would hold, draw, walk and pick it. All of these need the started toolkit.

namespace Bench {

/// A node for each box, in some kind of world.
class GridScene {
public:
    GridScene(const BoxGrid& grid, QEL::Devices::AVirtualDevice& device, const QEL::AutoPtr<QEL::IWorld>& world,
              QEL::Graphics::NodeFlags flags = {});

    const BoxGrid& Grid() const { return mGrid; }
    QEL::IWorld* World() const { return mEdits.World(); }
    const QEL::Graphics::ARenderNode* NodeOf(int box) const { return mNodes[box]; }

    /// Moves boxes to somewhere between the neighbours of their places, by packets, and synchronizes.
    void MoveRandomBoxes(int count);
    /// Of each box, where the moves have taken it, as the scene asked for it and not as the library holds it.
    std::vector<QEL::mat4f> WorldMatrices() const;

private:
    const BoxGrid& mGrid;
    QEL::Graphics::StandardObjectManager mEdits;
    /// The world holds them.
    std::vector<QEL::Graphics::GeometryNode*> mNodes;
    std::mt19937 mRandom;
    /// Each move in its order, box and place, so that an unchanged scene weighs what the library makes of it and a
    /// move costs the host no lookup of its own beside the library's.
    std::vector<std::pair<int, QEL::vec3f>> mMoves;
};

/// Draws a scene into the device's targets through a `Draw3dStage`, leaving no box out however small it is.
class GridView {
public:
    /// `extent` is as for `BoxGrid::MakeCamera`.
    GridView(const GridScene& scene, QEL::Devices::AVirtualDevice& device, std::optional<float> extent = {})
        : GridView(scene.World(), scene.Grid(), device, extent) {}
    /// Of any world that holds the grid's boxes.
    GridView(QEL::IWorld* world, const BoxGrid& grid, QEL::Devices::AVirtualDevice& device,
             std::optional<float> extent = {});

    /// Returns when the device has finished the frame.
    void Draw() const;

    /// Draws frames until two in a row take the same number of draws.
    void Settle() const;

private:
    QEL::Devices::AVirtualDevice& mDevice;
    /// The stage does not hold it.
    QEL::AutoPtr<QEL::Graphics::ILODStrategy> mStrategy;
    QEL::AutoPtr<QEL::Graphics::StageRenderer> mRenderer;
};

/// The standard agents of a full frame, but for the one that draws.
class GridWalker {
public:
    GridWalker(const BoxGrid& grid, QEL::Devices::AVirtualDevice& device, bool parallel);
    ~GridWalker();

    void Walk(const GridScene& scene) { Walk(scene.World()); }
    void Walk(QEL::IWorld* world);

    /// Those that see the nodes, last the swap agent.
    QEL::Graphics::ListOfAgents& Agents() { return mPipeline.Agents(); }

private:
    QEL::AutoPtr<QEL::Devices::ADrawContext> mContext;
    QEL::Graphics::APipeline mPipeline;
};

/// Software point picks through the selection stage, in the view of the whole grid.
class GridPicker {
public:
    /// So narrow, in pixels, that the square reaches no box but the one aimed at, however small the boxes are.
    static constexpr float kNarrowAperture = 0.25f;

    /// `aperture` is the side of the square, in pixels: a host's clicks have the region's default.
    GridPicker(const GridScene& scene, QEL::Devices::AVirtualDevice& device, float aperture = kNarrowAperture);

    /// Aims at the box's place, and answers the node hit; nothing unless exactly one was.
    const QEL::Graphics::ARenderNode* Pick(int box);

private:
    QEL::vec2f PixelOf(const QEL::vec3f& point) const;

    const GridScene& mScene;
    const QEL::Graphics::SelectionContext mSelection{.mRegionFlags = QEL::Graphics::ESelectionFlags::NearestOnly};
    QEL::Graphics::IIntersectionList mHits;
    QEL::AutoPtr<QEL::Devices::PointRegion> mRegion;
    QEL::AutoPtr<QEL::Graphics::SelectionStage> mStage;
    QEL::mat4f mWorldToClip;
};

} // namespace Bench
