/*
 * Checks axis-aligned boxes, rectangles and plane sets against slower references, mostly the eight
 * corners of one sample box or points walked along a line. Random matrices, lines and planes are
 * pushed through the fast method and the reference, and the two answers must agree. Other cases
 * use hand-worked numbers for limits: empty boxes, infinite or NaN faces, coordinates near 1e9 and
 * full plane sets. The box and plane-set tests share one constant box, so its coordinates enter
 * many expected values.
 */
#include <qel/platform/objects/math/Box2.h>
#include <qel/platform/objects/math/SBox3.h>
#include <qel/platform/objects/math/XPlaneSet.h>

#include <support/Geometry.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace QEL::Testing {
namespace {

// Its sides measure 4, 1 and 2, all different, and z runs from 2 to 4. The expected axis order,
// the face planes and the perspective case further down depend on these numbers.
const SBox3 kBox({-1, 0, 2}, {3, 1, 4});

TEST(Box, ReboxingGivesTheBoxOfTheTransformedCorners) {
    RandomGeometry random;
    for (int trial = 0; trial < 50; ++trial) {
        mat4d matrix = mat4d::Scaling(random.Point(3)) * random.Placement(10);
        // Makes the matrix projective: w becomes 1 + 0.5 z, which runs from 2 to 3 over kBox.
        // Because w stays above zero, the image is still bounded by its projected corners. A box
        // reaching z = -2 would break that.
        if (trial % 2) matrix[2][3] = 0.5;

        SBox3 expected;
        for (int corner = 0; corner < SBox3::kCornerCount; ++corner)
            expected.IncludePoint(ProjectPoint(kBox[corner], matrix));
        EXPECT_TRUE(Near(kBox.Transformed(matrix).mMin, expected.mMin, 1e-12));
        EXPECT_TRUE(Near(kBox.Transformed(matrix).mMax, expected.mMax, 1e-12));
    }
}

// Equality is exact, so the float elements have to be widened before any arithmetic; rounding a
// product in single precision would already fail.
TEST(Box, AFloatMatrixGivesWhatItsValuesGiveInDouble) {
    // Unbounded sides too: a factor of zero takes nothing from them.
    const SBox3 boxes[] = {kBox, {{-SBox3::kInfinity, 0, 2}, {3, SBox3::kInfinity, 4}}};
    RandomGeometry random;
    for (int trial = 0; trial < 50; ++trial) {
        mat4f matrix(mat4d::Scaling(random.Point(3)) * random.Placement(10));
        // Plants a zero in the upper 3x3 part on odd trials. Zero times an infinite side is NaN in
        // plain arithmetic, so such a factor has to be treated as contributing nothing.
        if (trial % 2) matrix[trial % 3][(trial / 2) % 3] = 0;
        if (trial % 5 == 0) matrix = mat4f::Translation(vec3f(random.Point(10)));
        for (const SBox3& box : boxes)
            EXPECT_EQ(box.Transformed(matrix), box.Transformed(mat4d(matrix)));
    }
}

TEST(Box, ASinglePrecisionMatrixCostsAFarBoxNoPrecision) {
    // Neighbouring floats near 1e9 are 64 apart, so the quarter survives only if the sum is formed
    // in double.
    const SBox3 far({1e9 + 0.25, 0, 0}, {1e9 + 0.5, 1, 1});
    EXPECT_EQ(far.Transformed(mat4f::Translation({1, 0, 0})).mMin.x, 1e9 + 1.25);
}

// Growing, moving or turning an empty box must not produce a real one, so the result has to equal
// a fresh SBox3 exactly. Including another box is what fills it, and including an empty box
// afterwards changes nothing.
TEST(Box, AnEmptyBoxStaysEmptyAndMeetsNothing) {
    SBox3 empty;
    empty.Translate({1, 2, 3});
    empty.Enlarge({-1, 1, 0});
    empty.Inflate(5);
    empty.TransformAndRebox(mat4f::Rotation(0, 1));
    EXPECT_EQ(empty, SBox3());
    EXPECT_EQ(empty.Center(), vec3d());
    EXPECT_FALSE(empty.Intersects({-SBox3::mInfinity, SBox3::mInfinity}));
    EXPECT_EQ(empty.CompareBox(kBox), SBox3::Disjoint);

    empty.IncludeBox(kBox);
    empty.IncludeBox({});
    EXPECT_EQ(empty, kBox);
}

TEST(Box, AFaceThatIsNotANumberStaysOneInEverySumOfIt) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const SBox3 sound({-1, -1, -1}, {1, 1, 1});
    // A face of no number on the side that grows and on the side that is added, before and after sound boxes.
    const SBox3 partlyNaN[] = {{{0, nan, 0}, {1, nan, 1}}, {{0, nan, 0}, {1, 1, 1}}, {{0, 0, 0}, {1, 1, nan}}};
    for (const SBox3& box : partlyNaN) {
        // Comparisons with NaN are false, so a plain minimum or maximum keeps or drops the NaN
        // depending on which operand comes first. Both orders are therefore tried.
        for (const bool soundFirst : {false, true}) {
            SBox3 sum;
            sum.IncludeBox(soundFirst ? sound : box);
            sum.IncludeBox(soundFirst ? box : sound);
            sum.IncludeBox(kBox);
            for (int axis = 0; axis < 3; ++axis) {
                EXPECT_EQ(std::isnan(sum.mMin[axis]), std::isnan(box.mMin[axis])) << axis << soundFirst;
                EXPECT_EQ(std::isnan(sum.mMax[axis]), std::isnan(box.mMax[axis])) << axis << soundFirst;
            }
            // The x faces hold numbers throughout and must still grow normally: -1 comes from the
            // sound box and kBox, 3 from kBox.
            EXPECT_EQ(sum.mMin.x, -1);
            EXPECT_EQ(sum.mMax.x, 3);
        }
    }
    // A turn that carries such a face into x leaves a box that is still known by it, not an empty one.
    const mat4d turn = mat4d::Rotation(2, std::numbers::pi / 6);
    for (const SBox3& box : partlyNaN) {
        const SBox3 image = box.Transformed(turn);
        EXPECT_FALSE(image.IsEmpty());
        // A sum is NaN as soon as one term is, so one check covers whichever of these faces the
        // turn moved it to.
        EXPECT_TRUE(std::isnan(image.mMin.y + image.mMax.y + image.mMin.z + image.mMax.z));
    }
    // A box whose x is no number is empty, and adds nothing.
    SBox3 sum = sound;
    sum.IncludeBox({{nan, 5, 5}, {nan, 6, 6}});
    EXPECT_EQ(sum, sound);
}

TEST(Box, ComparesMeasuresAndForgetsItsRadiusWhenItGrows) {
    EXPECT_EQ(kBox.CompareBox(kBox), -1);
    // Touching counts as overlap: this box starts at x = 3, where kBox ends.
    EXPECT_EQ(kBox.CompareBox({{3, 0, 2}, {5, 1, 4}}), SBox3::Overlaps);
    EXPECT_EQ(kBox.CompareBox({{0, 0, 5}, {1, 1, 6}}), SBox3::Disjoint);
    // Axes come shortest first: lengths 4, 1, 2 give y, z, x.
    EXPECT_EQ(kBox.AxisByLength(), (std::array{1, 2, 0}));
    EXPECT_EQ(SBox3({}, {3, 2, 1}).AxisByLength(), (std::array{2, 1, 0}));

    SBox3 box({}, {2, 3, 0});
    // Computes the radius while the box is still flat, about 1.8. The new point makes the sides 2,
    // 3 and 6 with diagonal 7, so a stale radius would show instead of 3.5.
    box.ValidateSphere();
    box.IncludePoint(vec3d(0, 0, 6));
    EXPECT_EQ(box.Radius(), 3.5);

    // The sign picks the face: +1 moves the upper x face from 2 to 3, -1 moves the lower y face
    // from 0 to -1.
    box.Enlarge({1, -1, 0});
    EXPECT_EQ(box, SBox3({0, -1, 0}, {3, 3, 6}));
}

TEST(Box, BoxesAndPlaneSetsClipALineToThePointsInsideThem) {
    // The six faces of kBox with normals pointing inwards, so a point is inside where every
    // distance is at least zero; {-1, 0, 0, 3} means x <= 3.
    const XPlaneSet<float> faces{{1, 0, 0, 1},  {-1, 0, 0, 3}, {0, 1, 0, 0},
                                 {0, -1, 0, 1}, {0, 0, 1, -2}, {0, 0, -1, 4}};
    RandomGeometry random;
    for (int trial = 0; trial < 200; ++trial) {
        const vec3d origin = kBox.Center() + random.Point(2);
        vec3d direction = random.Direction();
        // Leaves the line parallel to two faces, where there is no crossing to divide for and only
        // the origin's position decides.
        if (trial % 2) direction[trial % 3] = 0;

        // The limits are read as the range to clip and overwritten with the result, so each call
        // needs its own pair. The samples below stay within -10 to 10.
        double t0 = -10, t1 = 10, u0 = -10, u1 = 10;
        const bool meetsBox = kBox.ClipLine(origin, direction, t0, t1);
        const bool meetsFaces = faces.ClipLine(origin, direction, u0, u1);
        for (double t = -9.9; t < 10; t += 0.2) {
            const bool inside = kBox.Contains(origin + direction * t);
            ASSERT_EQ(meetsBox && t0 <= t && t <= t1, inside);
            ASSERT_EQ(meetsFaces && u0 <= t && t <= u1, inside);
        }
    }
}

TEST(PlaneSet, ExcludesABoxOnlyWhenAllItsCornersAreOutsideAnEnabledPlane) {
    RandomGeometry random;
    for (int trial = 0; trial < 200; ++trial) {
        const vec3d normal = random.Direction();
        XPlaneSet<double> set{Plane<double>::Through(random.Point(5), normal)};

        bool anyInside = false;
        for (int corner = 0; corner < SBox3::kCornerCount; ++corner)
            anyInside |= set[0].Distance(kBox[corner]) >= 0;
        ASSERT_EQ(set.Excludes(kBox), !anyInside);

        // A disabled plane stays in the set but can no longer exclude anything.
        set.Enable(0, false);
        ASSERT_FALSE(set.Excludes(kBox));
    }
}

TEST(PlaneSet, HoldsAtMostEightPlanes) {
    // Of twenty planes eight are kept; the rest are dropped, and a later Add reports false.
    XPlaneSet<float> set(std::vector<Plane<float>>(20));
    EXPECT_FALSE(set.Add({}));
    EXPECT_EQ(set.Clone()->EnabledCount(), 8);
}

TEST(Rectangle, GrowsFromEmptyAndIntersects) {
    _Box2 box;
    EXPECT_FALSE(box.Intersects(box));
    box.IncludePoint({1, 5});
    // The rectangle now spans (1, 2) to (4, 5), which gives the intersection below and the miss
    // for one starting at y = 6.
    box.IncludeBox({2, 2, 4, 3});
    EXPECT_EQ(box.Intersection({0, 4, 2, 9}), _Box2(1, 4, 2, 5));
    EXPECT_FALSE(box.Intersects({0, 6, 9, 9}));
}

} // namespace
} // namespace QEL::Testing
