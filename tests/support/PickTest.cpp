/*
 * Runs a selection stage over a world and collects its hits. The constructor binds the selection
 * settings and the hit list, which stay the same for the fixture's life; world, camera and region
 * are bound anew for each pick. Pick and PickedNodes both go through TryPick.
 */
#include <support/PickTest.h>

namespace QEL::Testing {

using namespace Graphics;

PickTest::PickTest(int width, int height) : WorldTest(width, height), mStage(Make<SelectionStage>(&Device())) {
    EXPECT_TRUE(mStage->Initialize(true));
    mStage->SetArgument(SelectionNames::SelectionContext(), &mSelection);
    mStage->SetArgument(SelectionNames::IntersectionList(), &mHits);
}

AutoPtr<PointRegion> PickTest::RegionAt(const vec3f& point, float aperture) const {
    const vec2i size = ColorTarget()->Dimension().XY();
    return Make<PointRegion>(PixelOf(Camera(), point, size).XY(), vec2f(size), aperture);
}

bool PickTest::TryPick(IWorld& world, ISelectionRegion& region) {
    // Hits of an earlier pick would otherwise mix with the new ones.
    mHits.Clear();
    mStage->SetArgument(StandardNames::World(), &world);
    mStage->SetArgument(StandardNames::Camera(), &Camera());
    mStage->SetArgument(SelectionNames::SelectionRegion(), &region);
    return mStage->RunInternal();
}

// The answer is `mHits` itself, so the next pick changes it.
const IIntersectionList& PickTest::Pick(IWorld& world, ISelectionRegion& region) {
    EXPECT_TRUE(TryPick(world, region));
    return mHits;
}

// One entry per hit, in hit order, so a node that is hit twice appears twice.
std::vector<ARenderNode*> PickTest::PickedNodes(IWorld& world, ISelectionRegion& region) {
    std::vector<ARenderNode*> nodes;
    for (const auto& hit : Pick(world, region))
        nodes.push_back(hit->HitNode());
    return nodes;
}

} // namespace QEL::Testing
