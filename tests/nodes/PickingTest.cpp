/*
 * Checks which nodes a selection region hits, and with what depth, index and point. A test first
 * aims a region, which also empties the hit list, and then either asks one node directly or lets
 * the stage walk a whole world. Expected answers come from geometry worked out separately, such as
 * sampled points on a curve or a sphere slightly larger or smaller than a circle. The selection
 * settings and the hit list are shared by all steps of a test, so settings stay in force until
 * they are changed.
 */
#include <qel/nodes/curves/CircleNodes.h>
#include <qel/nodes/curves/LinearNodes.h>
#include <qel/nodes/points/PointNodes.h>
#include <qel/nodes/symbols/SymbolNode.h>
#include <qel/platform/devices/picking/IIntersectionList.h>
#include <qel/platform/devices/picking/SelectionRegions.h>
#include <qel/platform/objects/math/GridLocaleStrategy.h>
#include <qel/toolkit/traversal/SelectionState.h>
#include <support/Geometry.h>
#include <support/PickTest.h>
#include <support/RunOnThreads.h>

#include <functional>

namespace QEL::Testing {
namespace {

using namespace Graphics;
using enum ESelectResult;
using testing::ElementsAre;

// With an orthographic view of the same size, one unit is one pixel and the world's origin falls
// on pixel (32, 32).
constexpr vec2i kSize{64, 64};

// Pairs a node with a formula for the points of its curve. The formula knows nothing of the node's
// world matrix, so a test that places the node must transform the points itself.
struct Line {
    AutoPtr<ARenderNode> node;
    /// From 0 to 1 over all that a view holds of it.
    std::function<vec3d(double)> at;
};

/// From the angle 1 to the angle 3 around (2, 1, 0), with radius 12.
template <class T>
AutoPtr<CircleArcNode<T>> Arc() {
    const auto arc = Make<CircleArc<T>>();
    // The last point is where angle 0 lies, the same as OnCircle(0) = (14, 1, 0), so the arc's
    // angles and those of OnCircle agree.
    arc->Set(12, {2, 1, 0}, {0, 0, 1}, 1, 3, {14, 1, 0});
    return Make<CircleArcNode<T>>(arc);
}

vec3d OnCircle(double angle) {
    return {2 + 12 * std::cos(angle), 1 + 12 * std::sin(angle), 0};
}

template <class T>
std::vector<Line> EveryLine() {
    const vec3<T> origin(2, 1, 0);
    const vec3<T> step(9, 6, 1);
    // Both lambdas capture by value, because the inner one is returned and outlives the locals of
    // EveryLine.
    const auto along = [=](double from, double to) {
        return [=](double t) { return vec3d(origin) + vec3d(step) * std::lerp(from, to, t); };
    };
    return {
        {Make<CircleNode<T>>(Make<Circle<T>>(origin, 12, vec3<T>(0, 0, 1))),
         [](double t) { return OnCircle(t * kTwoPi<double>); }},
        {Arc<T>(), [](double t) { return OnCircle(1 + 2 * t); }},
        {Make<LineSegmentNode<T>>(Make<LineSegment<T>>(origin, origin + step)), along(0, 1)},
        {Make<RayNode<T>>(Make<Ray<T>>(origin, step)), along(0, 5)},
        {Make<XLineNode<T>>(Make<XLine<T>>(origin, step)), along(-5, 5)},
    };
}

AutoPtr<ARenderNode> PointAt(const vec3f& position) {
    return Make<PointNode<float>>(Make<Point<float>>(position));
}

AutoPtr<ARenderNode> SymbolAt(const vec3f& position) {
    return Make<SymbolNode>(ASymbol{.mPosition = position});
}

class NodePicking : public PickTest {
public:
    // The eye looks from z -100 towards the origin, so a smaller z is nearer. Near and far
    // distances of 1 and 200 cover z from -99 to 100.
    NodePicking() { UseCamera(OrthoCamera(kSize.x, kSize.y, {.eye = {0, 0, -100}}, 1, 200)); }

    // The region is set up before the context receives it. Hits gather over several calls of Ask
    // until the next Aim, so a test that reads mHits must not aim in between.
    void Aim(const AutoPtr<ISelectionRegion>& region) {
        region->Setup(Context(), mSelection);
        Context().SelectionRegion(region.Get());
        mHits.Clear();
    }
    void AimAt(const vec2f& pixel) { Aim(Make<PointRegion>(pixel, vec2f(kSize))); }
    void AimAtCenter() { AimAt(vec2f(kSize) / 2); }

    /// The node's own answer, without a stage.
    ESelectResult Ask(const AutoPtr<ARenderNode>& node, TraversalFlags flags = TraversalFlags::Untested) {
        const TraversalStatePtr state = StateAt(Context(), {node});
        state->mFlags = flags;
        return node->SelectTest(Context(), mSelection, *state, &mHits);
    }

    float DepthOf(const vec3f& point) const { return PixelOf(Camera(), point, kSize).z; }
};

TEST_F(NodePicking, LinesAreHitWhereBruteForceFindsThem) {
    RandomGeometry random;
    for (const auto& lines : {EveryLine<float>(), EveryLine<double>()}) {
        for (const auto& [node, at] : lines) {
            SCOPED_TRACE(ToUTF8(node->ClassName()));
            // The factors apply from left to right: scale, then turn, then move. The scale is
            // uniform, so circles stay circles.
            const mat4d placement =
                mat4d::Scaling(1.5) * mat4d::Rotation(random.Direction(), 0.6) * mat4d::Translation(random.Point(4));
            node->WorldMatrix(placement, nullptr);
            const auto world = BSPWorldOf({node});

            std::vector<vec3f> pixels;
            // The 301 samples lie close together: a circle of radius 12 * 1.5 = 18 is about 113
            // pixels round, which leaves less than 0.4 pixels between neighbours.
            for (int i = 0; i <= 300; ++i)
                pixels.push_back(PixelOf(Camera(), vec3f(TransformPoint(at(i / 300.0), placement)), kSize));

            int hitCount = 0;
            for (int probe = 0; probe < 150; ++probe) {
                const vec2f pixel(vec2d(32, 32) + random.Point(24).XY());
                const vec3f nearest =
                    std::ranges::min(pixels, {}, [&](const vec3f& p) { return Distance(p.XY(), pixel); });
                const auto picked = PickedNodes(*world, *Make<PointRegion>(pixel, vec2f(kSize)));

                // The aperture is a square of 5 pixels.
                const float distance = Distance(nearest.XY(), pixel);
                // Half the aperture is 2.5 pixels to a side and about 3.54 to a corner. Beyond 3.7
                // nothing can touch it, and below 2 the line must. In between the answer depends
                // on the direction, so nothing is asserted.
                if (distance > 3.7f) {
                    ASSERT_THAT(picked, ElementsAre());
                } else if (distance < 2) {
                    ASSERT_THAT(picked, ElementsAre(node.Get()));
                    EXPECT_NEAR(mHits[0]->Depth(), nearest.z, 0.01);
                    ++hitCount;
                }
            }
            // Without this, probes that all fell far from the line would let the test pass without
            // one checked hit.
            EXPECT_GT(hitCount, 0);
        }
    }
}

TEST_F(NodePicking, ASphereTakesWhatItHoldsOrInCrossingModeCuts) {
    const mat4d placement = mat4d::Scaling(2) * mat4d::Rotation(vec3d(1, 2, 3), 1) * mat4d::Translation({5, 0, 0});
    // The second value is the crossing answer at angle 0.4. The full circle passes there, while
    // the arc begins at angle 1.
    const std::pair<AutoPtr<ARenderNode>, ESelectResult> circles[] = {
        {Make<CircleNode<float>>(Make<Circle<float>>(vec3f(2, 1, 0), 12, vec3f(0, 0, 1))), Hit},
        {Arc<double>(), Miss},
    };
    for (const auto& [node, crossesBeforeTheStart] : circles) {
        SCOPED_TRACE(ToUTF8(node->ClassName()));
        node->WorldMatrix(placement, nullptr);
        const auto world = BSPWorldOf({node});

        // The node's own answer, which the stage agrees with.
        const auto answers = [&](const vec3d& center, float radius, bool viaStage = true) {
            std::vector<ESelectResult> results;
            for (const ESelectionMode mode : {ESelectionMode::Inside, ESelectionMode::Crossing}) {
                mSelection.mMode = mode;
                const auto region = Make<SphereRegion>(vec3f(TransformPoint(center, placement)), radius);
                // The stage is asked before Aim, which clears the hits, so that mHits holds the
                // node's own answer when the lambda returns.
                const bool picked = viaStage && !PickedNodes(*world, *region).empty();
                Aim(region);
                results.push_back(Ask(node));
                if (viaStage) {
                    EXPECT_EQ(picked, results.back() == Hit);
                }
            }
            return results;
        };

        // The placement doubles the radius to 24. A sphere of 24.1 about the centre holds the
        // whole curve; one of 23.9 lies inside it and does not even touch it, so crossing mode
        // misses as well.
        EXPECT_THAT(answers({2, 1, 0}, 24.1f), ElementsAre(Hit, Hit));
        EXPECT_EQ(mHits[0]->Depth(), IIntersection::kNoDepth);
        EXPECT_THAT(answers({2, 1, 0}, 23.9f), ElementsAre(Miss, Miss));
        // Angle 2.8 lies on both curves, and a sphere of radius 2 there cuts them without holding
        // them.
        EXPECT_THAT(answers(OnCircle(2.8), 2), ElementsAre(Miss, Hit));
        EXPECT_THAT(answers(OnCircle(0.4), 2), ElementsAre(Miss, crossesBeforeTheStart)) << "before the arc's start";

        // An uneven scale turns the circle into an ellipse, and the node leaves the test to
        // others. The stage is not asked, because its picked list cannot tell NotHandled from
        // Miss.
        node->WorldMatrix(mat4d::Scaling({1, 2, 1}), nullptr);
        EXPECT_THAT(answers({}, 1000, false), ElementsAre(NotHandled, NotHandled));
    }
}

TEST_F(NodePicking, WhatCannotBeTestedMissesOrIsLeftToTheItems) {
    AimAtCenter();
    const auto flattened = Make<LineSegmentNode<float>>(Make<LineSegment<float>>(vec3f(), vec3f(1, 0, 0)));
    flattened->WorldMatrix(mat4d::Scaling(0), nullptr);

    // In order: a segment scaled to nothing, a circle seen edge-on, a line without direction,
    // three nodes without a model and an empty array. The aim is at the origin, so none of them
    // misses merely by lying elsewhere.
    const ListOfNodes missing{
        flattened,
        Make<CircleNode<float>>(Make<Circle<float>>(vec3f(), 1, vec3f(1, 0, 0))),
        Make<XLineNode<float>>(Make<XLine<float>>(vec3f(), vec3f())),
        Make<CircleArcNode<double>>(),
        Make<RayNode<double>>(),
        Make<PointNode<float>>(),
        Make<PointArrayNode<float>>(Make<PointArray<float>>()),
    };
    for (const auto& node : missing)
        EXPECT_EQ(Ask(node), Miss) << ToUTF8(node->ClassName());

    Aim(Make<CubeRegion>(vec3f(-50, -50, -50), vec3f(50, 50, 50)));
    EXPECT_EQ(Ask(Arc<float>()), NotHandled);

    // Claims to be a sphere but is a box, so a node that went by the kind alone would cast it to
    // the wrong type. The expected answer is Miss with an error.
    struct Impostor : CubeRegion {
        using CubeRegion::CubeRegion;
        ERegionKind Kind() const override { return ERegionKind::Sphere; }
    };
    Aim(Make<Impostor>(vec3f(), vec3f(1, 1, 1)));
    EXPECT_EQ(Ask(Arc<float>()), Miss);

    mSelection.mSelectionType = ESelectionType::Edge;
    // The impostor is still the current region. Inside keeps the node from testing against it,
    // which is why only one region error is expected below.
    EXPECT_EQ(Ask(PointAt({}), TraversalFlags::Inside), Miss);
    mSelection.mSelectionType = ESelectionType::Item | ESelectionType::Facet;
    EXPECT_EQ(Ask(SymbolAt({}), TraversalFlags::Inside), NotHandled);

    EXPECT_EQ(mHits.Count(), 0);
    EXPECT_THAT(TakeErrors(), ElementsAre("Invalid selection region.", "Invalid Selection Type"));
}

TEST_F(NodePicking, NearestOnlyLeavesTheNearestOfAnyKindOnManyThreads) {
    const std::function<AutoPtr<ARenderNode>(const vec3f&)> kinds[] = {
        PointAt,
        SymbolAt,
        [](const vec3f& p) { return Make<XLineNode<float>>(Make<XLine<float>>(p, vec3f(1, 1, 0))); },
        [](const vec3f& p) {
            // The extra point is much nearer to the eye but 20 pixels off the centre. It must
            // neither count as a hit nor supply the depth.
            return Make<PointArrayNode<float>>(Make<PointArray<float>>(ListOfPoints3D<float>{{20, 0, -90}, p}));
        },
    };
    for (const auto& make : kinds) {
        mSelection.mRegionFlags = ESelectionFlags::None;
        AimAtCenter();
        for (const float z : {0.0f, 9.0f, -9.0f})
            EXPECT_EQ(Ask(make({0, 0, z})), Hit);
        EXPECT_EQ(mHits.Count(), 3);

        // The flag is set before the aim and before the contexts are cloned, so each thread works
        // with the same region and selection.
        mSelection.mRegionFlags = ESelectionFlags::NearestOnly;
        AimAtCenter();
        RunOnThreads(4, [&](int thread) {
            const auto context = Context().Clone();
            // Thread t takes z from 80 + t down to t in steps of 4, so the threads share out 0 to
            // 83 without overlap. Only thread 0 reaches z 0, the nearest. As z falls, each thread
            // keeps finding nearer hits while the others write to the same list.
            for (int z = 80 + thread; z >= 0; z -= 4) {
                const auto node = make({0, 0, float(z)});
                node->SelectTest(*context, mSelection, *StateAt(*context, {node}), &mHits);
            }
        });
        ASSERT_EQ(mHits.Count(), 1);
        EXPECT_NEAR(mHits[0]->Depth(), DepthOf({}), 1e-6);
    }
}

TEST_F(NodePicking, TheStageFindsEveryKindBelowAGroup) {
    const auto five =
        Make<PointArray<float>>(ListOfPoints3D<float>{{0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}});
    // The circle around (9, 0, 1) with radius 9 passes through (0, 0, 1). All four kinds thus lie
    // under one point, at depths 1 to 4, and the circle is nearest.
    const ListOfNodes nodes{PointAt({0, 0, 2}), SymbolAt({0, 0, 3}), Make<PointArrayNode<float>>(five),
                            Make<CircleNode<double>>(Make<Circle<double>>(vec3d(9, 0, 1), 9, vec3d(0, 0, 1)))};
    const auto world = BSPWorldOf({GroupOf(BSPWorldOf(), nodes, mat4f::Translation({7, 8, 0}))});
    Stage().MultiThreaded(true);

    EXPECT_EQ(Pick(*world, *RegionAt({7, 8, 0})).Count(), 4);
    for (const auto& hit : mHits) {
        EXPECT_NE(hit->HitPath(), nullptr);
        // The hit must carry the group's move, since the nodes have none of their own.
        EXPECT_EQ(hit->WorldMatrix()->Origin().y, 8);
    }

    mSelection.mRegionFlags = ESelectionFlags::NearestOnly;
    EXPECT_THAT(PickedNodes(*world, *RegionAt({7, 8, 0})), ElementsAre(nodes[3].Get()));

    mSelection.mRegionFlags = ESelectionFlags::None;
    mSelection.mSelectionType = ESelectionType::Vertex;
    // Only the array's z of 4 lies between 3.5 and 5. Moved by the group, its points run from x 7
    // to 11 at y 8, all inside the box, and must come in index order.
    ASSERT_EQ(Pick(*world, *Make<CubeRegion>(vec3f(0, 0, 3.5f), vec3f(20, 20, 5))).Count(), 5);
    for (int index = 0; index < 5; ++index)
        EXPECT_EQ(mHits[index]->Index(), index);
}

TEST_F(NodePicking, AnArrayGivesItsVerticesOrOneItem) {
    const auto node = Make<PointArrayNode<double>>(
        Make<PointArray<double>>(ListOfPoints3D<double>{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}}));
    node->WorldMatrix(MovedBy({0, 7, 0}).Get());
    mSelection.mHitPointDetail = EHitPointDetail::World;

    const auto indicesBelow = [&](float x, TraversalFlags flags = TraversalFlags::Untested) {
        Aim(Make<CubeRegion>(vec3f(0, 6, -1), vec3f(x, 8, 1)));
        Ask(node, flags);

        std::vector<int> indices;
        for (const auto& hit : mHits) {
            indices.push_back(hit->Index());
            // Point i lies at x i + 1, moved to y 7. A hit on the array as one item has index -1
            // and reports the first point, hence the max with 0.
            EXPECT_TRUE(Near(hit->IntersectionPoint(), {std::max(hit->Index(), 0) + 1.0f, 7, 0}));
        }
        return indices;
    };

    mSelection.mSelectionType = ESelectionType::Vertex;
    EXPECT_THAT(indicesBelow(9, TraversalFlags::Inside), ElementsAre(0, 1, 2, 3, 4));
    EXPECT_THAT(indicesBelow(3.5f), ElementsAre(0, 1, 2));

    mSelection.mSelectionType = ESelectionType::Item;
    mSelection.mMode = ESelectionMode::Inside;
    // Three of the five points are enough in Inside mode, while Enclosed asks for all of them,
    // which only the box up to x 9 holds.
    EXPECT_THAT(indicesBelow(3.5f), ElementsAre(-1));
    mSelection.mMode = ESelectionMode::Enclosed;
    EXPECT_THAT(indicesBelow(3.5f), ElementsAre());
    EXPECT_THAT(indicesBelow(9), ElementsAre(-1));
}

TEST_F(NodePicking, ACallbackOrASymbolsFirstHitStopsTheWalk) {
    const auto stops = [&](const AutoPtr<ARenderNode>& node) {
        AimAtCenter();
        const TraversalStatePtr state = StateAt(Context(), {node});
        // The selection state must be attached before the test, because the Stop flag is read from
        // it afterwards.
        state->Attach(SelectionState::InterfaceID());
        EXPECT_EQ(node->SelectTest(Context(), mSelection, *state, &mHits), Hit);
        return state->FindClientState<SelectionState>()->HasAny(ENodeStateFlags::Stop);
    };
    const auto line = Make<RayNode<float>>(Make<Ray<float>>());
    const auto array = Make<PointArrayNode<float>>(Make<PointArray<float>>(ListOfPoints3D<float>(2)));

    mSelection.mStopAtFirstHit = true;
    // With mStopAtFirstHit the symbol raises Stop itself, but the line does not, although both
    // report a hit.
    EXPECT_FALSE(stops(line));
    EXPECT_TRUE(stops(SymbolAt({})));

    mSelection.mStopAtFirstHit = false;
    mSelection.mSelectionType = ESelectionType::Vertex;
    // A callback that returns true ends the walk, here for both kinds and with mStopAtFirstHit
    // off.
    mSelection.mHitCallback = [](SelectionCBData*) { return true; };
    EXPECT_TRUE(stops(line));
    EXPECT_TRUE(stops(array));
}

TEST_F(NodePicking, ANearPlaneFarBehindMissesNoLineUnderThePoint) {
    // Single precision holds a point of a near plane 1e9 away to some 64 units.
    UseCamera(OrthoCamera(kSize.x, kSize.y, {.eye = {40, 25, -93}, .target = {2, 1, 0}}, -1e9f, 1e9f));
    for (const auto& lines : {EveryLine<float>(), EveryLine<double>()}) {
        for (const auto& [node, at] : lines) {
            SCOPED_TRACE(ToUTF8(node->ClassName()));
            // Aims at a point that lies on the curve by construction. For the endless line, 0.3
            // means -5 + 0.3 * 10 = -2 steps from its origin. An error of 64 units would miss an
            // aperture of 5 pixels by far.
            AimAt(PixelOf(Camera(), vec3f(at(0.3)), kSize).XY());
            EXPECT_EQ(Ask(node), Hit);
        }
    }
}

TEST_F(NodePicking, FarAwayNodesArePickedWhereTheyAreDrawn) {
    GridLocaleStrategy locales;
    const vec3d place(1e9 + 11, 1e9 - 13, 0);
    // The view puts `place` 100 in front of the eye. At 1e9 single precision steps by 64 and would
    // lose the 11 and 13, so the view is given relative to a locale near the place.
    Context().ViewMatrix(mat4d::Translation(vec3d(0, 0, 100) - place), locales.GetLocale(place));

    const ListOfNodes nodes{
        Make<PointNode<double>>(Make<Point<double>>(place)),
        Make<CircleNode<double>>(Make<Circle<double>>(place + vec3d(10, 0, 0), 10, vec3d(0, 0, 1)))};
    for (const auto& node : nodes) {
        // The matrix is the identity; the call is there to hand the node the locales, so that node
        // and view can be related without the large coordinates.
        node->WorldMatrix(mat4d(), &locales);
        AimAtCenter();
        EXPECT_EQ(Ask(node), Hit);
        // Pixel 27 is 5 away from the centre, twice the half aperture, and the circle only touches
        // the centre with its edge. An error of a few units would turn one of the two answers
        // round.
        AimAt({27, 32});
        EXPECT_EQ(Ask(node), Miss);
    }
}

} // namespace
} // namespace QEL::Testing
