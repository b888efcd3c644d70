/*
 * Checks a builder that turns a closed outline into convex regions, each a list of wall planes,
 * which together fill the prism over the outline or, when inverted, the space around it. A point
 * lies in a region when its product with each wall is zero or less. The tests sample points, count
 * the regions that hold them and compare this with a separate calculation on the flat outline.
 * Outline, inversion and bounds are set before the build, and the regions are read only after it
 * succeeds. The later tests use outlines whose size, thinness or rounding makes the plane or the
 * triangles hard to find.
 */
#include <qel/edges/clipping/ClipPlaneBuilder.h>
#include <support/Geometry.h>

#include <algorithm>

namespace QEL::Graphics {
namespace {

using namespace Objects;
using Outline = std::vector<vec3f>;

// Corners lie on a circle of radius 3 about the z axis, starting at (3, 0, 0), which keeps them
// inside kBounds in x and y.
Outline Regular(int sides) {
    Outline points;
    for (int i = 0; i < sides; ++i)
        points.push_back(vec3f(3, 0, 0) * mat4f::Rotation(2, kTwoPi<float> * float(i) / float(sides)).Upper3x3());
    return points;
}

// Adds up the signed angles under which the point sees each side, and counts the full turns. An
// odd number means inside: the middle of a five-pointed star is circled twice and is therefore
// outside. A loop walked the other way gives -1, whose remainder in C++ is -1, so the test is for
// not zero instead of for one. A point on the outline itself has no sure answer.
bool Encloses(const Outline& outline, const vec3f& point) {
    double turned = 0;
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const vec2f a = (outline[i] - point).XY();
        const vec2f b = (outline[(i + 1) % outline.size()] - point).XY();
        turned += std::atan2(Cross(a, b), Dot(a, b));
    }
    return std::lround(turned / kTwoPi<double>) % 2 != 0;
}

const SBox3 kBounds({-6, -5, -9}, {5, 7, 9});

/// None when the build fails.
BoundaryRepSet RegionsOf(const Outline& outline, bool invert = false) {
    // The builder lives only for this call, so no outline or setting carries over from one build
    // to the next.
    ClipPlaneBuilder builder;
    builder.SetPolyline(outline);
    builder.Invert(invert);
    builder.SetBounds(kBounds);

    BoundaryRepSet regions;
    if (builder.Build()) builder.GetBoundaryRepSet(regions);
    return regions;
}

// The builder sees the placed outline, while the expected answer comes from the flat one: each
// sample is carried back by the inverse placement and judged by x and y alone, because the prism
// has no end along its axis. The placement must therefore have an inverse.
void ExpectExactCover(const Outline& flat, const mat4f& placement, bool invert) {
    Outline placed;
    for (const vec3f& point : flat)
        placed.push_back(TransformPoint(point, placement));

    const BoundaryRepSet regions = RegionsOf(placed, invert);
    for (const BoundaryRep& walls : regions)
        EXPECT_LE(walls.size(), 6u);

    const mat4f toFlat = Inverse(placement);
    Testing::RandomGeometry random;
    for (int sample = 0; sample < 300; ++sample) {
        const vec3f point(kBounds.Center() + random.Point(0.5) * kBounds.Size());
        const auto holders = std::ranges::count_if(regions, [&](const BoundaryRep& walls) {
            return std::ranges::all_of(walls, [&](const vec4f& wall) { return Dot(wall, vec4f(point, 1)) <= 0; });
        });
        // The right side is a bool that counts as 0 or 1, so a point that should be held must lie
        // in exactly one region; overlapping regions fail as well as gaps. Comparing with invert
        // turns the expectation round.
        ASSERT_EQ(holders, Encloses(flat, TransformPoint(point, toFlat)) != invert) << testing::PrintToString(point);
    }
}

TEST(ClipPlaneBuilder, RegionsCoverThePrismOrItsSurroundingsExactlyOnce) {
    // An L with one inward corner; an arrow whose very first corner is the inward one; and a
    // triangle whose first three corners lie on one line, so that they alone give no plane.
    const Outline ell{{0, 0, 0}, {4, 0, 0}, {4, 1, 0}, {1, 1, 0}, {1, 4, 0}, {0, 4, 0}};
    const Outline reflexFirst{{0, 0, 0}, {-3, -3, 0}, {4, 0, 0}, {-3, 3, 0}};
    const Outline straightFirst{{-3, 0, 0}, {0, 0, 0}, {3, 0, 0}, {0, 4, 0}};
    const Outline five = Regular(5);
    // Taking every second corner of the pentagon turns by 144 degrees each time, 720 in all. The
    // outline crosses itself, and its middle, circled twice, counts as outside.
    const Outline star{five[0], five[2], five[4], five[1], five[3]};
    // Its two loops turn opposite ways, so that its area vector is nothing.
    const Outline bowTie{{-3, -3, 0}, {3, 3, 0}, {3, -3, 0}, {-3, 3, 0}};
    Testing::RandomGeometry random;

    // Each outline is a copy, because the rounds reverse it in place. Rounds 0 and 1 leave it
    // flat, once in each direction, and the other six tilt it at random, again in alternating
    // directions.
    for (Outline outline : {ell, reflexFirst, straightFirst, star, bowTie, Regular(4), Regular(7), Regular(20)}) {
        for (int round = 0; round < 8; ++round) {
            const mat4f placement = round < 2 ? mat4f() : mat4f(random.Placement(1));
            SCOPED_TRACE(testing::Message() << outline.size() << " sides, round " << round);
            std::ranges::reverse(outline);
            ExpectExactCover(outline, placement, false);
            ExpectExactCover(outline, placement, true);
        }
    }
}

TEST(ClipPlaneBuilder, ASideThatRunsBackAlongItselfLeavesTheRestOfThePrism) {
    // The first side runs on past the third corner, and the second comes back to it: what is filled is the triangle of
    // the last three corners. In a tilted plane the triangulation's piece without area along that side would be merged
    // into the triangle, whose walls would then hold nothing.
    const Outline spike{{2.31233716f, -0.816349328f, 0.710251212f},
                        {0.400800377f, -0.262786984f, 0.909237981f},
                        {1.35656881f, -0.539568186f, 0.809744596f},
                        {0.986309171f, 1.46257901f, 1.73403585f}};
    // The mean of the three corners that bound the filled triangle, with the first side's far end
    // left out. Moving along the normal stays inside the prism, so each of the three offsets must
    // find exactly one region.
    const vec3f inside = (spike[0] + spike[2] + spike[3]) / 3.0f,
                normal = Normalized(Cross(spike[2] - spike[0], spike[3] - spike[0]));
    const BoundaryRepSet regions = RegionsOf(spike);
    for (const float offset : {0.0f, 2.0f, -3.0f}) {
        const vec3f point = inside + normal * offset;
        EXPECT_EQ(std::ranges::count_if(regions,
                                        [&](const BoundaryRep& walls) {
                                            return std::ranges::all_of(walls, [&](const vec4f& wall) {
                                                return Dot(wall, vec4f(point, 1)) <= 0;
                                            });
                                        }),
                  1)
            << offset;
    }
}

TEST(ClipPlaneBuilder, AroundAPolygonTheRegionsStayOpenTowardsTheFrame) {
    // The first side runs along x, so the frame stands one unit off the bounds in x and y.
    const Outline ell{{0, 0, 0}, {4, 0, 0}, {4, 1, 0}, {1, 1, 0}, {1, 4, 0}, {0, 4, 0}};
    // The bounds run from -6 to 5 in x and from -5 to 7 in y, so the frame runs from -7 to 6 and
    // from -6 to 8.
    const SBox3 frame({kBounds.mMin.x - 1, kBounds.mMin.y - 1, 0}, {kBounds.mMax.x + 1, kBounds.mMax.y + 1, 0});
    const BoundaryRepSet regions = RegionsOf(ell, true);
    // Without any regions the loops below would check nothing and pass.
    ASSERT_FALSE(regions.empty());

    for (const BoundaryRep& walls : regions) {
        for (const vec4f& wall : walls) {
            for (const auto& [normal, side] : {std::pair(vec3f(-1, 0, 0), frame.mMin.x),
                                               {{1, 0, 0}, frame.mMax.x},
                                               {{0, -1, 0}, frame.mMin.y},
                                               {{0, 1, 0}, frame.mMax.y}}) {
                // A wall with normal n holds the points where n * p + w <= 0. For the frame's left
                // side, x >= -7 means n = (-1, 0, 0) and w = -7, and -7 + (-7) * (-1) = 0. The
                // product with (1, 1, 0) yields just the sign of the normal, so one formula serves
                // all four sides.
                const bool alongSide =
                    IsNear(wall.XYZ(), normal, 1e-4f) && std::abs(wall.w + side * Dot(normal, vec3f(1, 1, 0))) < 1e-3;
                EXPECT_FALSE(alongSide) << testing::PrintToString(wall);
            }
        }
    }
}

TEST(ClipPlaneBuilder, CutsOnlyWhatItMustAndRefusesWhatHasNoPlane) {
    // Repeating the first corner at the end must change nothing. A hexagon has six sides and stays
    // whole, while a seventh side forces one cut, in keeping with the six walls that a region may
    // have.
    Outline closed = Regular(6);
    closed.push_back(closed.front());
    EXPECT_EQ(RegionsOf(closed), RegionsOf(Regular(6)));
    EXPECT_EQ(RegionsOf(closed).size(), 1u);
    EXPECT_EQ(RegionsOf(Regular(7)).size(), 2u);

    // No corners, two corners and three corners on one line: none of them spans a plane, so the
    // build gives no regions.
    for (const Outline& line : {Outline(), Outline{{0, 0, 0}, {1, 0, 0}}, Outline{{0, 0, 0}, {1, 1, 1}, {3, 3, 3}}})
        EXPECT_TRUE(RegionsOf(line).empty());
}

TEST(ClipPlaneBuilder, AroundAnOutlineFarBeyondTheBoundsTheRegionsHoldWhatItLeavesOut) {
    // A square with a corner at the origin that reaches far past the bounds: within them it fills one quadrant. A frame
    // one unit off it would round onto its far sides.
    constexpr float kSide = 1e30f;
    // The product of two sides is 1e60, beyond the largest float of about 3.4e38, so an area
    // worked out in float would be infinite.
    const Outline huge{{0, 0, 0}, {kSide, 0, 0}, {kSide, kSide, 0}, {0, kSide, 0}};
    Testing::RandomGeometry random;
    for (const bool invert : {false, true}) {
        const BoundaryRepSet regions = RegionsOf(huge, invert);
        for (int sample = 0; sample < 200; ++sample) {
            const vec3f point(kBounds.Center() + random.Point(0.5) * kBounds.Size());
            const auto holders = std::ranges::count_if(regions, [&](const BoundaryRep& walls) {
                return std::ranges::all_of(walls, [&](const vec4f& wall) { return Dot(wall, vec4f(point, 1)) <= 0; });
            });
            // Both far sides lie outside the bounds, so within them the signs of x and y decide
            // alone.
            ASSERT_EQ(holders, (point.x > 0 && point.y > 0) != invert)
                << invert << " " << testing::PrintToString(point);
        }
    }
}

TEST(ClipPlaneBuilder, AThinConcavePolygonThatHasAPlaneKeepsWhatItEncloses) {
    // A tenth of a thousandth as wide as long: it has a plane, and each of its triangles is as thin as it is.
    constexpr float kWidth = 2e-6f;
    // Ten units long and at most 4e-6 high, with the upper side dipping to 2e-6 in the middle.
    const Outline thin{{-5, 0, 0}, {5, 0, 0}, {5, 2 * kWidth, 0}, {0, kWidth, 0}, {-5, 2 * kWidth, 0}};
    const BoundaryRepSet regions = RegionsOf(thin);
    // At x = -4 the upper side is 3.6e-6 high, so this point at 2e-6 is well inside. The allowance
    // of 1e-9 below is tiny beside these distances and only takes up rounding.
    const vec3f inside(-4, kWidth, 0);
    const auto holders = std::ranges::count_if(regions, [&](const BoundaryRep& walls) {
        return std::ranges::all_of(walls, [&](const vec4f& wall) { return Dot(wall, vec4f(inside, 1)) <= 1e-9f; });
    });
    EXPECT_EQ(holders, 1);
}

TEST(ClipPlaneBuilder, AroundASawTheRegionsHoldWhatItLeavesOutWhereRoundingBendsItsStraightSides) {
    // Teeth whose feet lie on one line, and a spike that runs back along the last side: placed in a tilted plane and
    // rounded once to float, their triangles are thinner than the rounding, and a merge with one folded its piece.
    std::vector<vec2d> saw;
    // Tooth 0 has the corners (-1, 1), (-11/12, 1) and (-11/12, 0), and the next begins at (-5/6,
    // 1). Twelve teeth with three corners each and the four added after them make 40 corners.
    for (int tooth = 0; tooth < 12; ++tooth) {
        const double left = -1 + tooth / 6.0, right = left + 1 / 12.0;
        saw.insert(saw.end(), {{left, 1}, {right, 1}, {right, 0}});
    }
    saw.insert(saw.end(), {{1, 0}, {1, 1}, {1, -1}, {-1, -1}});
    // Counts the sides that a ray towards larger x crosses. The two comparisons differ only for a
    // side that truly passes the point's height, which leaves out level sides and so avoids a
    // division by zero. The spike is crossed twice or not at all, so it changes nothing.
    const auto encloses = [&](const vec2d& point) {
        bool inside = false;
        for (std::size_t i = 0, j = saw.size() - 1; i < saw.size(); j = i++) {
            const vec2d a = saw[i], b = saw[j];
            if ((a.y > point.y) != (b.y > point.y) && point.x < a.x + (b.x - a.x) * (point.y - a.y) / (b.y - a.y))
                inside = !inside;
        }
        return inside;
    };
    // Finds the nearest point of each side, with the clamp keeping it between the ends. Points
    // this close are skipped, because rounding the corners to float may move a side across them.
    const auto nearSide = [&](const vec2d& point) {
        for (std::size_t i = 0; i < saw.size(); ++i) {
            const vec2d a = saw[i], side = saw[(i + 1) % saw.size()] - a;
            const double along = std::clamp(Dot(point - a, side) / LengthSquared(side), 0.0, 1.0);
            if (Length(a + side * along - point) < 1e-3) return true;
        }
        return false;
    };

    Testing::RandomGeometry random;
    // In the first case floats near 1 are about 1e-7 apart, which is one part in ten thousand of a
    // saw of size 1e-3. That is coarse, but still finer than the 1e-3 within which samples are
    // skipped.
    for (const auto& [size, distance] : {std::pair(1e-3, 1.0), {1e6, 1e6}, {1.0, 0.0}}) {
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE(testing::Message() << size << " across at " << distance << ", round " << round);
            const vec3d normal = random.Direction(), centre = random.Direction() * distance;
            // Two directions at right angles to each other and to the normal, both as long as the
            // size. Points are placed in double and rounded to float once, so corners that were in
            // line are so no longer.
            const vec3d x = Normalized(Cross(vec3d(1, 0, 0), normal)) * size, y = Cross(normal, x);
            const auto place = [&](const vec2d& point, double height) {
                return vec3f(centre + x * point.x + y * point.y + normal * (height * size));
            };
            Outline placed;
            for (const vec2d& corner : saw)
                placed.push_back(place(corner, 0));

            ClipPlaneBuilder builder;
            builder.SetPolyline(placed);
            builder.Invert(true);
            // Samples lie at most 1.4 from the centre along each side and 1 in height, about 2.2
            // sizes in all. The bounds reach 3 sizes along each axis, so they contain every sample
            // however the saw is turned.
            builder.SetBounds(SBox3(centre - vec3d(3, 3, 3) * size, centre + vec3d(3, 3, 3) * size));
            BoundaryRepSet regions;
            ASSERT_TRUE(builder.Build() && builder.GetBoundaryRepSet(regions));

            for (int sample = 0; sample < 100; ++sample) {
                const vec2d point(random.Between(-1.4, 1.4), random.Between(-1.4, 1.4));
                if (nearSide(point)) continue;
                const vec3f placedPoint = place(point, random.Between(-1, 1));
                // Asks only whether some region holds the point, so overlaps between regions are
                // not checked here.
                const bool held = std::ranges::any_of(regions, [&](const BoundaryRep& walls) {
                    return std::ranges::all_of(
                        walls, [&](const vec4f& wall) { return Dot(wall, vec4f(placedPoint, 1)) <= 0; });
                });
                EXPECT_EQ(held, !encloses(point)) << point.x << ", " << point.y;
            }
        }
    }
}

TEST(ClipPlaneBuilder, LoopsThatCancelFindTheirPlaneWhereRoundingTiltsTheirAreaVector) {
    // Two squares that meet at a corner, walked one each way, placed in double and rounded once: the rounding leaves
    // an area vector of a few millionths of theirs, turned any way, which must not be taken for the plane.
    const vec2d eight[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {0, -1}, {-1, -1}, {-1, 0}};
    Testing::RandomGeometry random;
    for (const auto& [distance, size] : {std::pair(1.0, 1e-3), {1e3, 1.0}}) {
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE(testing::Message() << size << " across at " << distance << ", round " << round);
            const vec3d normal = random.Direction(), centre = random.Direction() * distance;
            const vec3d x = Normalized(Cross(vec3d(1, 0, 0), normal)) * size, y = Cross(normal, x);
            const auto place = [&](double u, double v, double height) {
                return vec3f(centre + x * u + y * v + normal * (height * size));
            };
            Outline placed;
            for (const vec2d& corner : eight)
                placed.push_back(place(corner.x, corner.y, 0));

            ClipPlaneBuilder builder;
            builder.SetPolyline(placed);
            builder.SetBounds(SBox3(centre - vec3d(2, 2, 2) * size, centre + vec3d(2, 2, 2) * size));
            BoundaryRepSet regions;
            ASSERT_TRUE(builder.Build() && builder.GetBoundaryRepSet(regions));

            // The walls have to run along the prism's axis, so their normals must stand at right
            // angles to that of the plane. A plane taken from the rounding error would tilt them.
            for (const BoundaryRep& walls : regions)
                for (const vec4f& wall : walls)
                    EXPECT_NEAR(Dot(vec3d(wall.XYZ()), normal), 0, 1e-3) << testing::PrintToString(wall);
            // The middles of the two squares must be held once each, and those of the two empty
            // quarters by no region. Heights of 0.8 to both sides would also show walls that lean,
            // since these drift further from the outline with height.
            for (const auto& [u, v, filled] :
                 {std::tuple(0.5, 0.5, true), {-0.5, -0.5, true}, {0.5, -0.5, false}, {-0.5, 0.5, false}}) {
                for (const double height : {-0.8, 0.0, 0.8}) {
                    const vec3f point = place(u, v, height);
                    const auto holders = std::ranges::count_if(regions, [&](const BoundaryRep& walls) {
                        return std::ranges::all_of(walls,
                                                   [&](const vec4f& wall) { return Dot(wall, vec4f(point, 1)) <= 0; });
                    });
                    EXPECT_EQ(holders, filled ? 1 : 0) << u << " " << v << " " << height;
                }
            }
        }
    }
}

} // namespace
} // namespace QEL::Graphics
