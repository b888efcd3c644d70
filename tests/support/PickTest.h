#pragma once

#include <qel/platform/devices/picking/SelectionRegions.h>
#include <qel/selection/SelectionStage.h>
#include <support/WorldTest.h>

namespace QEL::Testing {

/// The base of a test that picks in worlds through a selection stage, with the camera of `WorldTest`.
///
///     mSelection.mRegionFlags = ESelectionFlags::NearestOnly;
///     EXPECT_THAT(PickedNodes(*world, *RegionAt({3, 4, 0})), ElementsAre(node.Get()));
class PickTest : public WorldTest {
public:
    explicit PickTest(int width = 64, int height = 64);

    Graphics::SelectionStage& Stage() const { return *mStage; }

    /// Centred on where the camera shows a point.
    AutoPtr<Devices::PointRegion> RegionAt(const vec3f& point, float aperture = 1) const;

    /// Empties `mHits` and runs the stage as `mSelection` says; answers what the stage does.
    bool TryPick(IWorld& world, Devices::ISelectionRegion& region);
    /// The same for a run that must succeed.
    const Devices::IIntersectionList& Pick(IWorld& world, Devices::ISelectionRegion& region);
    /// The node of each hit of such a run.
    std::vector<Graphics::ARenderNode*> PickedNodes(IWorld& world, Devices::ISelectionRegion& region);

    Devices::SelectionContext mSelection;
    Devices::IIntersectionList mHits;

private:
    const AutoPtr<Graphics::SelectionStage> mStage;
};

} // namespace QEL::Testing
