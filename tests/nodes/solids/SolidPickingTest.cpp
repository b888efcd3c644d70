/*
 * Checks how the shape nodes answer point, cube, sphere and cylinder regions, mostly against
 * distances written out by hand. A test takes fresh shapes, puts their nodes into the world, asks
 * through `Test` or `Pick`, and often carries the hit or the region back to model coordinates,
 * where the distance tells what to expect. Camera, selection settings and hit list last through a
 * test, so a loop that reads the first hit or narrows the depth range must reset them. In a
 * product of matrices, the leftmost factor acts on the point first.
 */
#include "Shapes.h"

#include <qel/platform/objects/math/GridLocaleStrategy.h>
#include <support/Geometry.h>
#include <support/PickTest.h>
#include <support/Realized.h>

namespace QEL::Graphics {
namespace {

using namespace Testing;
using Shapes::Shape;
using enum ESelectResult;

/// A volume region about the origin of its frame, and the distance from it in that frame.
struct Volume {
    AutoPtr<AVolumeRegion> region;
    // Negative inside. It takes points from before the region's matrix, so a caller who gives the
    // region a matrix must bring points into that frame first.
    std::function<double(const vec3d&)> distance;
};

// A kind other than sphere and cylinder yields the cube.
Volume MakeVolume(ERegionKind kind, float size) {
    if (kind == ERegionKind::Sphere)
        return {Make<SphereRegion>(vec3f(), size), [=](const vec3d& p) { return Length(p) - size; }};
    if (kind == ERegionKind::Cylinder) {
        // The region's axis is y, while `ToCylinder` measures height along z, hence the swap of y
        // and z. For size 2 the region gets 6 and 4, and the distance is that of radius 2 and
        // height 6.
        return {Make<CylinderRegion>(3 * size, 2 * size),
                [=](const vec3d& p) { return Shapes::ToCylinder({p.x, p.z, p.y}, size, 3 * size); }};
    }
    // Three unequal edges, so that mixing up two axes changes the answer.
    const vec3f half = vec3f(1, 1.3f, 0.8f) * size;
    return {Make<CubeRegion>(-half, half), [=](const vec3d& p) { return Shapes::ToBox(p, vec3d(half)); }};
}

/// Points all over the surface, in model coordinates: random ones, each moved to its nearest point there.
std::vector<vec3d> SurfacePoints(const Shape& shape) {
    // Small against the shapes, yet large enough for the difference of two doubles to keep its
    // leading digits.
    constexpr double kStep = 1e-6;
    RandomGeometry random;

    std::vector<vec3d> points;
    for (int i = 0; i < 1000; ++i) {
        const vec3d p = Shapes::kCenter + random.Point(i % 2 ? 2 : 5);
        const double distance = shape.Distance(p);
        // Forward difference along one model axis. The three together are the gradient, which for
        // an exact distance has length 1 and points away from the surface.
        const auto slope = [&](const vec3d& axis) { return (shape.Distance(p + axis * kStep) - distance) / kStep; };
        // One step of the full distance lands on the surface. On the sphere of radius 1.5, a point
        // 4 from the centre has distance 2.5 and moves in to 1.5; one at 1 has distance -0.5 and
        // moves out to 1.5. This needs an exact distance, so the splines can't be sampled this
        // way.
        points.push_back(p - vec3d(slope({1, 0, 0}), slope({0, 1, 0}), slope({0, 0, 1})) * distance);
    }
    return points;
}

class SolidPicking : public PickTest {
protected:
    /// The node's own answer, which the stage would follow up with a test of the triangles.
    ESelectResult Test(ARenderNode& node, ISelectionRegion& region, ESelectionMode mode = ESelectionMode::Crossing) {
        // The state is made anew on each call, after the test has set the node's matrix.
        return Test(node, region, *StateAt(Context(), {&node}), mode);
    }
    ESelectResult Test(ARenderNode& node, ISelectionRegion& region, TraversalState& state,
                       ESelectionMode mode = ESelectionMode::Crossing) {
        // The mode is overwritten by each call, but the depth range and the flags stay as the test
        // left them. Hits are added to `mHits` without clearing it first.
        mSelection.mMode = mode;
        Context().SelectionRegion(&region);
        return node.SelectTest(Context(), mSelection, state, &mHits);
    }

    // Undoes the projection for an image of 64 by 64 pixels: x = 48 becomes 48 / 32 - 1 = 0.5, and
    // y is turned over because rows count downwards. The camera must still be the one the hit was
    // found with. The matrix is inverted in double precision to keep the error below the
    // tolerances of the tests.
    vec3d PointOf(const PointRegion& region, float depth) {
        const vec2f pixel = region.Position() / 32.0f;
        return ProjectPoint(vec3d(pixel.x - 1, 1 - pixel.y, depth),
                            Inverse(mat4d(Context().ViewProjMatrix()->Values())));
    }
};

TEST_F(SolidPicking, APointHitLiesOnTheShapeWhereItIsDrawn) {
    const vec3f place(40, -25, 12);
    UseCamera(PerspectiveCamera(1, {place + vec3f(1, 2, -9), place}, 0.7f, 4, 40));

    for (const Shape& shape : Shapes::All()) {
        if (!shape.Handles(ERegionKind::Point)) continue;
        SCOPED_TRACE(shape.Name());

        // Unequal scaling makes an ellipsoid of the sphere in the world. The distance is therefore
        // taken in model coordinates, to which `toModel` leads back.
        const mat4d toModel = Shapes::Place(shape, mat4d::Scaling({1.5, 1, 0.8}) * mat4d::Translation(vec3d(place)));
        const auto world = ListWorldOf({shape.node});
        Draw(*world, CreateAgents({"RealizeBoxAgent"_id, "SwapAgent"_id, "DrawAgent"_id}));

        int hitCount = 0;
        int disagreements = 0;
        // A step of 29 has no factor in common with the width of 64, so the 142 samples move
        // across the columns from row to row: 0, 29, 58, then 23 in the next row.
        for (int pixel = 0; pixel < 64 * 64; pixel += 29) {
            const auto region = Make<PointRegion>(vec2f(pixel % 64 + 0.5f, pixel / 64 + 0.5f), vec2f(64, 64));
            // A miss counts as depth 1, like a pixel where nothing was drawn. A hit on bare
            // background, or a miss on a drawn pixel, is thus a disagreement too.
            const float depth = Pick(*world, *region).Count() > 0 ? mHits[0]->Depth() : 1;
            disagreements += std::abs(depth - Depth(pixel % 64, pixel / 64)) > 0.004;
            if (depth == 1) continue;

            ++hitCount;
            EXPECT_EQ(mHits[0]->HitType(), EHitType::Node);
            EXPECT_NEAR(shape.Distance(TransformPoint(PointOf(*region, depth), toModel)), 0, 1e-3);
        }
        // Without this, a shape that is never hit would pass the distance check unexamined.
        EXPECT_GE(hitCount, 8);
        EXPECT_LE(disagreements, 1) << "only at the outline, which is drawn as a polygon";
    }
}

TEST_F(SolidPicking, ARayFromWithinHitsTheExitUnlessTheDepthRangeExcludesIt) {
    UseCamera(OrthoCamera(8, 8, {{0, 0, -1}, {}}, 1, 11));
    const auto region = RegionAt({});
    // Half a unit along the axis rather than the centre itself, because the centre lies on the
    // base of the cone.
    const vec3d within = Shapes::kCenter + Shapes::kW * 0.5;

    for (const Shape& shape : Shapes::All()) {
        // Both planes drop out here: they pass through the centre, so this point is 0.5 away from
        // them.
        if (!shape.Handles(ERegionKind::Point) || shape.Distance(within) > 0) continue;
        SCOPED_TRACE(shape.Name());
        // Moves `within` to the origin, which lies on the near plane: the camera stands at z = -1
        // and its range begins 1 further on. The ray so starts inside the solid and has only the
        // exit before it.
        const mat4d toModel = Shapes::Place(shape, mat4d::Translation(Shapes::kCenter - within));

        mHits.Clear();
        // The previous shape left the limit short of its own exit.
        mSelection.mFarDepth = 1;
        ASSERT_EQ(Test(*shape.node, *region), Hit);
        const float depth = mHits[0]->Depth();
        EXPECT_NEAR(shape.Distance(TransformPoint(PointOf(*region, depth), toModel)), 0, 1e-4);

        // Cuts the range off before the exit. The entry lies behind the near plane, so nothing
        // remains to hit.
        mSelection.mFarDepth = 0.9f * depth;
        EXPECT_EQ(Test(*shape.node, *region), Miss);
    }
}

TEST_F(SolidPicking, ANearPlaneFarBehindTheSceneMissesNothingUnderThePoint) {
    // Single precision holds a point of a near plane 1e9 away to some 64 units, and the ray's direction no better.
    UseCamera(OrthoCamera(8, 8, {{20, 5, -13}, {}}, -1e9f, 1e9f));
    const auto region = RegionAt({});

    for (const Shape& shape : Shapes::All()) {
        // The centre is at distance 0 from the planes and the base of the cone, and inside the
        // other solids, so no shape that handles points is left out here.
        if (!shape.Handles(ERegionKind::Point) || shape.Distance(Shapes::kCenter) > 0) continue;
        SCOPED_TRACE(shape.Name());
        Shapes::Place(shape, {});
        EXPECT_EQ(Test(*shape.node, *region), Hit);
    }
}

TEST_F(SolidPicking, ADepthRangeChoosesBetweenTheCrossings) {
    UseCamera(OrthoCamera(8, 8, {{0, 0, -1}, {}}, 1, 11));
    const auto region = RegionAt({});
    const vec3d within = Shapes::kCenter + Shapes::kW * 0.5;
    // Answers -1 for a miss, which no depth in the range can be. The list is cleared so that its
    // first entry belongs to this query.
    const auto depthOfHit = [&](ARenderNode& node, float near) {
        mHits.Clear();
        mSelection.mNearDepth = near;
        return Test(node, *region) == Hit ? mHits[0]->Depth() : -1.0f;
    };

    for (const Shape& shape : Shapes::All()) {
        if (!shape.Handles(ERegionKind::Point) || shape.Distance(within) > 0) continue;
        SCOPED_TRACE(shape.Name());
        // Puts `within` at z = 5, in the middle of a range from 0 to 10. The solids reach at most
        // 3 from there, so both crossings lie inside the range.
        const mat4d toModel = Shapes::Place(shape, mat4d::Translation(Shapes::kCenter - within + vec3d(0, 0, 5)));

        const float entry = depthOfHit(*shape.node, 0);
        // Starting just past the entry, by 0.001 of 10 units or 0.01, leaves the exit as the
        // nearest crossing.
        const float exit = depthOfHit(*shape.node, entry + 0.001f);
        ASSERT_GT(entry, 0);
        ASSERT_GT(exit, entry);
        for (const float depth : {entry, exit})
            EXPECT_NEAR(shape.Distance(TransformPoint(PointOf(*region, depth), toModel)), 0, 1e-4);
        EXPECT_EQ(depthOfHit(*shape.node, exit + 0.001f), -1);
    }
    mSelection.mNearDepth = 0;
}

// Compares each node's answer with one worked out from a thousand surface points, for random
// placements of shape and region. The samples decide crossing and containment; cases too close for
// them to decide are passed over.
TEST_F(SolidPicking, VolumesAgreeWithDenseSamples) {
    // In units of the region's frame. It has to exceed what the surface can do between
    // neighbouring samples.
    constexpr double kTangency = 0.3;
    RandomGeometry random;
    std::array<int, 3> outcomes{};

    for (const Shape& shape : Shapes::All()) {
        const std::vector<vec3d> points =
            shape.exactKinds == ERegionKind() ? std::vector<vec3d>() : SurfacePoints(shape);
        // Planes stay planes under any matrix, and are tested under a shear too.
        const bool isPlane = shape.Name().find("Plane") != std::string::npos;

        for (const ERegionKind kind : {ERegionKind::Cube, ERegionKind::Sphere, ERegionKind::Cylinder}) {
            SCOPED_TRACE(shape.Name() + " in kind " + std::to_string(int(kind)));
            if (!shape.Handles(kind)) {
                // A shape that doesn't list the kind has to say so, rather than report a miss,
                // even for a volume this large.
                EXPECT_EQ(Test(*shape.node, *MakeVolume(kind, 100).region), NotHandled);
                continue;
            }

            for (int trial = 0; trial < 20; ++trial) {
                // Ends both the shape's and the region's matrix, so it leaves their relation
                // unchanged but keeps both off the origin.
                const mat4d away = mat4d::Translation({30, -10, 20});
                const mat4d shear = isPlane ? mat4d::FromAxes({1, 0, 0}, {random.Between(-0.6, 0.6), 1, 0},
                                                              {0, random.Between(-0.6, 0.6), 1})
                                            : mat4d();
                const mat4d toModel =
                    Shapes::Place(shape, shear * mat4d::Scaling(random.Between(0.6, 1.4)) * random.Placement(1) * away);

                // Trials 0, 3, 6 and so on get a large volume, which can hold a whole shape. The
                // small ones bring about the misses and crossings, and may lie wholly inside a
                // solid.
                const Volume volume =
                    MakeVolume(kind, float(trial % 3 ? random.Between(0.3, 1) : random.Between(2, 5)));
                // Turning a sphere about its centre changes nothing, so it is only moved.
                const mat4d turn =
                    kind == ERegionKind::Sphere ? mat4d::Translation(random.Point(2)) : random.Placement(2);
                const mat4d frame = mat4d::Scaling(random.Between(0.7, 1.3)) * turn * away;
                volume.region->Matrix(Make<SharedMatrix>(mat4f(frame)).Get());

                // `frame` leads from the region to the world and `toModel` on to the model, so the
                // inverse of the product brings model points to where `volume.distance` measures.
                const mat4d modelToFrame = Inverse(frame * toModel);
                double nearest = 1e9;
                double farthest = -1e9;
                for (const vec3d& point : points) {
                    const double distance = volume.distance(TransformPoint(point, modelToFrame));
                    nearest = std::min(nearest, distance);
                    farthest = std::max(farthest, distance);
                }
                // With a nearest sample at 0.1 the surface might still dip into the volume between
                // samples, and with a farthest at -0.1 it might stick out. A nearest at -0.01,
                // however, proves a crossing.
                if ((nearest > 0 && nearest < kTangency) || (farthest < 0 && farthest > -kTangency)) continue;

                // A small volume deep inside a solid touches no surface point, yet counts as a
                // hit. Its own centre, the frame's origin, then has a negative distance.
                const bool meets = nearest <= 0 || shape.Distance(TransformPoint(frame.Origin(), toModel)) < 0;
                // The samples of an unbounded plane cover only a part of it, so their lying inside
                // proves nothing.
                const bool isWithin = farthest < 0 && !shape.node->HasAny(NodeFlags::Unbounded);
                EXPECT_EQ(Test(*shape.node, *volume.region), meets ? Hit : Miss) << trial;
                EXPECT_EQ(Test(*shape.node, *volume.region, ESelectionMode::Inside), isWithin ? Hit : Miss) << trial;
                // 0 for apart, 1 for crossing, 2 for contained. A contained shape also meets the
                // volume, so the sum stays within the array.
                ++outcomes[meets + isWithin];
            }
        }
    }
    // Makes sure that the random cases did not all fall on one side.
    EXPECT_THAT(outcomes, testing::Each(testing::Gt(30)));
}

TEST_F(SolidPicking, ABoundingBoxIsNotTheShape) {
    const auto ballAt = [](const vec3f& center) { return Make<SphereRegion>(center, 0.2f); };
    const auto torus = Make<TorusNode<float>>(Make<Torus<float>>());
    const auto cone = Make<ConeNode<float>>(Make<Cone<float>>());

    // The ball sits in the hole of the torus, where a test of the box alone would hit. For the
    // cone the same holds beside its narrow upper part.
    EXPECT_EQ(Test(*torus, *ballAt({})), Miss);
    EXPECT_EQ(Test(*torus, *ballAt({0.6f, 0, 0})), Hit);
    EXPECT_EQ(Test(*cone, *ballAt({0.7f, 0, 0.9f})), Miss);
    EXPECT_EQ(Test(*cone, *ballAt({0.2f, 0, 0.9f})), Hit);
}

TEST_F(SolidPicking, OnlyThePlanesAnswerVolumesUnderShear) {
    for (const Shape& shape : Shapes::All()) {
        Shapes::Place(shape, mat4d::FromAxes({1, 0, 0}, {0.5, 1, 0}, {0, 0, 1}));
        // Finds both `PlaneNode` and `BoundedPlaneNode`.
        const bool isPlane = shape.Name().find("Plane") != std::string::npos;

        for (const ERegionKind kind : {ERegionKind::Cube, ERegionKind::Sphere, ERegionKind::Cylinder})
            EXPECT_EQ(Test(*shape.node, *MakeVolume(kind, 1).region), isPlane ? Hit : NotHandled) << shape.Name();
    }
}

TEST_F(SolidPicking, ABoxIsExactInAStretchedRegion) {
    const auto box = Make<Graphics::BoxNode<float>>(Make<Box<float>>());
    const auto region = Make<CubeRegion>(vec3f(-1, -1, -1), vec3f(1, 1, 1));

    // The region now reaches 5, 0.4 and 5 along the axes, and the box sticks out in y. One scale
    // for all axes, such as the largest, would wrongly contain it.
    region->Matrix(Make<SharedMatrix>(mat4f::Scaling({5, 0.4f, 5})).Get());
    EXPECT_EQ(Test(*box, *region, ESelectionMode::Inside), Miss);
    region->Matrix(Make<SharedMatrix>(mat4f::Scaling({0.6f, 5, 0.6f})).Get());
    EXPECT_EQ(Test(*box, *region, ESelectionMode::Inside), Hit);

    // A sphere would not stay one in that frame; a patch stays a patch.
    EXPECT_EQ(Test(*Make<SphereNode<float>>(Make<Sphere<float>>()), *region), NotHandled);
    EXPECT_EQ(Test(*Make<BoundedPlaneNode<float>>(Make<BoundedPlane<float>>()), *region), Hit);
}

TEST_F(SolidPicking, VolumesFindNodesThatLieInALocale) {
    GridLocaleStrategy locales;
    // Powers of two, which a float holds exactly. Its neighbours there are 0.125 and 0.25 apart,
    // so shapes computed in single-precision world coordinates would be visibly off.
    const vec3f place(1 << 20, 0, -(1 << 21));

    for (const Shape& shape : Shapes::All()) {
        shape.node->WorldMatrix(mat4d::Translation(vec3d(place) - Shapes::kCenter), &locales);
        if (!shape.Handles(ERegionKind::Sphere)) continue;

        // The hole of the torus has radius 1, so the ball needs more than that to touch it from
        // the centre.
        EXPECT_EQ(Test(*shape.node, *Make<SphereRegion>(place, 1.25f)), Hit) << shape.Name();
        // Bounded shapes reach 2.5 at most and the ball 1.25, less than 6 together. The plane
        // leans, but is still 6 * 0.64 = 3.84 away.
        EXPECT_EQ(Test(*shape.node, *Make<SphereRegion>(place + vec3f(0, 0, 6), 1.25f)), Miss) << shape.Name();
    }
    // The context outlives `locales`, so it must not go on referring to one of its locales.
    Context().Locale(nullptr);
}

TEST_F(SolidPicking, AStateWithoutAMatrixStandsForTheIdentity) {
    const std::array<AutoPtr<ISelectionRegion>, 4> regions{RegionAt({}), MakeVolume(ERegionKind::Cube, 0.4f).region,
                                                           MakeVolume(ERegionKind::Sphere, 1.2f).region,
                                                           MakeVolume(ERegionKind::Cylinder, 0.4f).region};
    for (const Shape& shape : Shapes::All()) {
        SCOPED_TRACE(shape.Name());
        const TraversalStatePtr state = StateAt(Context(), {shape.node});
        for (const auto& region : regions) {
            // Set again for each region, because the query of the previous one ended with a null
            // matrix.
            state->mpWorldMatrix = SharedMatrix::Identity();
            mHits.Clear();
            const ESelectResult identity = Test(*shape.node, *region, *state);
            const float depth = mHits.Count() > 0 ? mHits[0]->Depth() : -1;

            state->mpWorldMatrix = nullptr;
            mHits.Clear();
            // Compared even where the node doesn't handle the region: the refusal must be the same
            // as well.
            EXPECT_EQ(Test(*shape.node, *region, *state), identity);
            EXPECT_EQ(mHits.Count() > 0 ? mHits[0]->Depth() : -1, depth);
            if (shape.Handles(region->KindWithoutFlags())) {
                EXPECT_EQ(identity, Hit);
            }
        }
    }
}

TEST_F(SolidPicking, OtherModesHitOnlyWhereTheShapeAsksForIt) {
    const auto ball = Make<SphereRegion>(vec3f(), 50.0f);
    const std::array<AutoPtr<AVolumeRegion>, 2> others{MakeVolume(ERegionKind::Cube, 50).region,
                                                       MakeVolume(ERegionKind::Cylinder, 50).region};

    for (const Shape& shape : Shapes::All()) {
        const std::string name = shape.Name();
        Shapes::Place(shape, mat4d());
        // Matches from the start of the name, so `BoundedPlaneNode` is not meant. These two hit
        // only with the ball; the cube and the cylinder below miss for every shape.
        const bool hitsAnyway = name.starts_with("SphereNode") || name.starts_with("PlaneNode");

        for (const ESelectionMode mode : {ESelectionMode::Enclosed, ESelectionMode(0)}) {
            if (shape.Handles(ERegionKind::Sphere)) {
                EXPECT_EQ(Test(*shape.node, *ball, mode), hitsAnyway ? Hit : Miss) << name;
            }
            for (const auto& region : others) {
                if (shape.Handles(region->KindWithoutFlags())) {
                    EXPECT_EQ(Test(*shape.node, *region, mode), Miss) << name;
                }
            }
        }
    }

    // A hit without a depth never empties the list, even when only the nearest is wanted.
    mSelection.mRegionFlags = ESelectionFlags::NearestOnly;
    const auto sphere = Make<SphereNode<float>>(Make<Sphere<float>>());
    mHits.Clear();
    ASSERT_EQ(Test(*sphere, *RegionAt({})), Hit);
    ASSERT_EQ(Test(*sphere, *ball), Hit);
    // The hit at the point has a depth and the ball's has none. Both stay, in the order of the
    // calls.
    EXPECT_EQ(mHits.Count(), 2);
    EXPECT_EQ(mHits[1]->Depth(), IIntersection::kNoDepth);
}

TEST_F(SolidPicking, AWeightedMatrixIsPickedAsItIsDrawn) {
    // The drawing divides by the weight: this matrix draws each shape twice as large, and twice as far out.
    UseCamera(OrthoCamera(64, 64, {{0, 0, -50}, {}}));
    mat4d weighted = mat4d::Rotation(Normalized(vec3d(1, 2, 3)), 0.7) * mat4d::Translation({1.5, -1, 0});
    // Copied before the weight is set. Doubling all rows and restoring the corner to 1 equals a
    // division by 0.5: the origin goes to (1.5, -1, 0) with weight 0.5, hence to (3, -2, 0),
    // either way.
    mat4d unweighted = weighted;
    for (int row = 0; row < 4; ++row)
        unweighted.Row(row, unweighted.Row(row) * 2.0);
    unweighted[3][3] = 1;
    weighted[3][3] = 0.5;

    const auto sphere = Make<SphereNode<double>>(Make<Sphere<double>>(vec3d(), 10));
    sphere->EffectInst(Solid(kRed).Get());
    const auto drawn = [&](const mat4d& placement) {
        sphere->WorldMatrix(placement, nullptr);
        return CountPixels(
            Draw(*ListWorldOf({sphere}), CreateAgents({"RealizeBoxAgent"_id, "SwapAgent"_id, "DrawAgent"_id})), kRed);
    };
    // The view is 64 units wide on 64 pixels, so the radius of 10, doubled, covers about 1257
    // pixels. The 2 percent allow for the polygonal outline.
    EXPECT_NEAR(drawn(weighted), kPi<double> * 20 * 20, 0.02 * kPi<double> * 400);
    EXPECT_EQ(drawn(weighted), drawn(unweighted));

    std::vector<AutoPtr<ISelectionRegion>> regions;
    for (const ERegionKind kind : {ERegionKind::Cube, ERegionKind::Sphere, ERegionKind::Cylinder})
        for (const float size : {0.5f, 2.0f, 9.0f})
            regions.push_back(MakeVolume(kind, size).region);
    // A grid of 7 by 7 points from (-3, -3) to (3, 3).
    for (int pixel = 0; pixel < 49; ++pixel)
        regions.push_back(RegionAt(vec3f(pixel % 7 - 3, pixel / 7 - 3, 0)));

    for (const Shape& shape : Shapes::All()) {
        SCOPED_TRACE(shape.Name());
        for (const auto& region : regions) {
            // Returns the depth with the result, as the next call moves the node and clears the
            // list.
            const auto answer = [&](const mat4d& placement) {
                Shapes::Place(shape, placement);
                mHits.Clear();
                const ESelectResult result = Test(*shape.node, *region);
                return std::pair(result, mHits.Count() > 0 ? mHits[0]->Depth() : -1.0f);
            };
            const auto [result, depth] = answer(weighted);
            const auto [expected, expectedDepth] = answer(unweighted);
            EXPECT_EQ(result, expected);
            EXPECT_NEAR(depth, expectedDepth, 1e-5);
        }
    }
}

TEST_F(SolidPicking, ANodeWithoutItsModelHandlesNoRegion) {
    for (const Shape& shape : Shapes::All()) {
        // Once no model at all, then one of a class that most of the nodes don't draw. For the
        // disk's own node it may fit, but that one handles no region anyway.
        for (const AutoPtr<APrimitive>& model : {AutoPtr<APrimitive>(), AutoPtr<APrimitive>(Make<Disk<float>>())}) {
            shape.node->Model(model.Get());
            EXPECT_EQ(Test(*shape.node, *RegionAt({})), NotHandled) << shape.Name();
            for (const ERegionKind kind : {ERegionKind::Cube, ERegionKind::Sphere, ERegionKind::Cylinder})
                EXPECT_EQ(Test(*shape.node, *MakeVolume(kind, 9).region), NotHandled) << shape.Name();
        }
    }
}

TEST_F(SolidPicking, ARegionOfAnotherClassThanItsKindIsRefused) {
    // Claims a kind without being of its class. A node that cast by `Kind()` alone would read
    // members that don't exist.
    struct Impostor : ISelectionRegion {
        ERegionKind Kind() const override { return kind; }
        RegionShape MakeShape(const ADrawContext&, const SelectionContext&) const override { return {}; }
        ERegionKind kind = ERegionKind::Cylinder;
    };
    const auto region = Make<Impostor>();
    const auto sphere = Make<SphereNode<float>>(Make<Sphere<float>>());

    EXPECT_EQ(Test(*sphere, *region), NotHandled);
    region->kind = ERegionKind::Cube;
    EXPECT_EQ(Test(*sphere, *region), Miss);
    // Exactly one message from the two queries together.
    EXPECT_THAT(TakeErrors(), testing::ElementsAre("Invalid selection region."));
}

TEST_F(SolidPicking, OfManyStackedSolidsTheNearestIsLeft) {
    ListOfNodes nodes;
    for (int i = 0; i < 200; ++i) {
        // Spaced 0.4 apart and about 1 thick, the solids overlap. The front of the first lies at
        // -0.5 and that of the second at -0.1.
        const vec3f center(0, 0, 0.4f * i);
        if (i % 2)
            nodes.push_back(Make<SphereNode<float>>(Make<Sphere<float>>(center, 0.5f)));
        else
            nodes.push_back(
                Make<Graphics::BoxNode<float>>(Make<Box<float>>(center, Box<float>().Axes(), vec3f(1, 1, 1))));
    }
    // Taken before the shuffling, while the front is still the box at z = 0. Shuffling moves the
    // pointers, not the nodes, so this one stays valid.
    ARenderNode* nearest = nodes.front().Get();

    mSelection.mRegionFlags = ESelectionFlags::NearestOnly;
    Stage().MultiThreaded(true);
    std::mt19937 random(7);
    // Each round builds a new tree from another order and picks on several threads, so the result
    // may not depend on which hit comes first.
    for (int round = 0; round < 10; ++round) {
        std::ranges::shuffle(nodes, random);
        EXPECT_THAT(PickedNodes(*BSPWorldOf(nodes), *RegionAt({})), testing::ElementsAre(nearest));
    }

    // Replaces all settings, `NearestOnly` included. That a single hit remains of the whole stack
    // is then due to the callback.
    mSelection = {.mHitCallback = [](SelectionCBData*) { return true; }};
    Stage().MultiThreaded(false);
    EXPECT_EQ(Pick(*BSPWorldOf(nodes), *RegionAt({})).Count(), 1);
}

} // namespace
} // namespace QEL::Graphics
