/*
 * Checks that placements far from the world origin keep millimetre-like tolerances although their
 * matrices are single precision. A LocalizedMatrix pairs a float matrix with a locale, a local
 * origin whose large offset is kept apart. The tests localize double matrices, combine, invert or
 * convert them, then return to world coordinates and compare with the same chain computed in
 * double. The last test asks one shared strategy for locales from several threads.
 */
#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/math/GridLocaleStrategy.h>
#include <qel/platform/objects/math/SBox3.h>

#include <support/Geometry.h>
#include <support/RunOnThreads.h>

#include <set>

namespace QEL::Testing {
namespace {

constexpr double kFar = 1e9 + 0.25;

/// Where a point ends up in the world when it is placed in single precision, as a device would place it.
vec3d Placed(const vec3f& point, const LocalizedMatrix& placement) {
    // The matrix gives a float position relative to the locale; the result is widened before the
    // locale's offset is added, so that offset is never rounded to float. A null locale stands for
    // the world.
    return ALocaleStrategy::ConvertPoint(vec3d(TransformPoint(point, placement.matrix)), placement.locale, nullptr);
}

// Applies inner first, then outer, so argument order matters as in a matrix product.
LocalizedMatrix Nested(const LocalizedMatrix& inner, const LocalizedMatrix& outer) {
    return ALocaleStrategy::Combine(&inner.matrix, inner.locale, &outer.matrix, outer.locale);
}

class Locales : public testing::Test {
protected:
    GridLocaleStrategy mStrategy;
    const mat4d mSite = mat4d::Rotation(2, 0.5) * mat4d::Translation({kFar, -3e8, 12});
};

TEST_F(Locales, AFarPointKeepsItsPrecisionThroughNestedPlacements) {
    // The vertex is stored relative to this origin, so Localize must fold the origin into the
    // placement.
    const vec3d geometryOrigin(kFar, 0, 0);
    const vec3f vertex(0.125f, 1, 2);
    // Takes the geometry back near zero: 1e9 + 0.25 - 1e9 leaves 0.25. The site then moves it far
    // out again, so large offsets must cancel without losing the fraction.
    const mat4d part = mat4d::Translation({-1e9, 40.5, 0});
    const mat4d room = mat4d::Rotation(0, 1) * mat4d::Translation({300.125, 7, 0});

    const LocalizedMatrix plainRoom{mat4f(room)};
    const LocalizedMatrix nested =
        Nested(mStrategy.Localize(part, geometryOrigin), Nested(plainRoom, mStrategy.Localize(mSite)));
    const vec3d expected = TransformPoint(geometryOrigin + vec3d(vertex), part * room * mSite);
    EXPECT_TRUE(Near(Placed(vertex, nested), expected, 1e-3));

    // Here the two far offsets add up instead of cancelling, so the combined locale has to lie
    // near 2e9.
    const LocalizedMatrix twiceFar =
        Nested(mStrategy.Localize({}, geometryOrigin), mStrategy.Localize(mat4d::Translation({kFar, 0, 0})));
    EXPECT_TRUE(Near(Placed(vertex, twiceFar), {2 * kFar + 0.125, 1, 2}, 1e-3));
}

TEST_F(Locales, AbsentMatricesAndLocalesStandForTheIdentityAndTheWorld) {
    const LocalizedMatrix site = mStrategy.Localize(mSite);
    const LocalizedMatrix same = ALocaleStrategy::Combine(nullptr, nullptr, &site.matrix, site.locale);
    EXPECT_EQ(same.matrix, site.matrix);
    EXPECT_EQ(same.locale, site.locale);

    // Neither placement has a locale, so none may appear in the result. The point doubles to x = 2
    // before the shift, and 1000002 is exact in a float.
    const LocalizedMatrix plain = Nested({mat4f::Scaling(2)}, {mat4f::Translation({1e6f, 0, 0})});
    EXPECT_EQ(plain.locale, nullptr);
    EXPECT_EQ(Placed({1, 0, 0}, plain), vec3d(1e6 + 2, 0, 0));
}

TEST_F(Locales, AnInverseTakesAPlacementOutOfItsParent) {
    const LocalizedMatrix node = mStrategy.Localize(mat4d::Scaling(2) * mat4d::Translation({kFar, 0, 0}));
    const LocalizedMatrix parent = mStrategy.Localize(mat4d::Translation({0.5, kFar, 0}));

    // Inverse node times node times parent leaves the parent. The locale is compared by address,
    // so the round trip must land on the same cell and not merely on an equal offset.
    const LocalizedMatrix recovered = Nested(ALocaleStrategy::Invert(node.matrix, node.locale), Nested(node, parent));
    EXPECT_EQ(recovered.locale, parent.locale);
    EXPECT_TRUE(Near(recovered.matrix, parent.matrix, 1e-3));
}

TEST_F(Locales, AViewSeesTheSameFromEveryLocale) {
    const vec3d target = mSite.Origin();
    mat4d view;
    // The eye stands 4100 units from the target so that both fall into different cells, which the
    // assertion below confirms before anything is converted.
    ADevMatrix::ComputeViewMatrix<double>(view, target + vec3d(4100, 0, 5), {-1, 0.1, 0}, {0, 0, 1});
    const vec3f expected(TransformPoint(target, view));

    const ALocale* ofEye = mStrategy.GetLocale(Inverse(view).Origin());
    const ALocale* ofTarget = mStrategy.GetLocale(target);
    ASSERT_NE(ofEye, ofTarget);

    const vec3f local(ofTarget->LocalPoint(target));
    // Reaches the target's view matrix by way of the eye's. It must show the target where the
    // direct route and the double view do.
    const ADevMatrix converted = ALocaleStrategy::ConvertViewMatrix(ofEye->LocalViewMatrix(view), ofEye, ofTarget);
    EXPECT_TRUE(Near(TransformPoint(local, ofTarget->LocalViewMatrix(view)), expected, 1e-3));
    EXPECT_TRUE(Near(TransformPoint(local, converted), expected, 1e-3));

    const LocalizedMatrix site = mStrategy.Localize(mSite);
    // A box of one point, so its converted corner is the target as seen from the eye's locale, and
    // the converted site matrix must have its origin there.
    SBox3 box(target, target);
    ALocaleStrategy::ConvertBox(box, nullptr, ofEye);
    EXPECT_TRUE(Near(vec3d(ALocaleStrategy::ConvertMatrix(site.matrix, site.locale, ofEye).Origin()), box.mMin, 1e-3));
}

TEST_F(Locales, EachCellHasOneLocaleWhoeverAsks) {
    constexpr int kThreads = 8, kCells = 6000;
    // Sized beforehand, so each thread appends only to its own vector and needs no lock; the
    // strategy is the only thing they contend for.
    std::vector<std::vector<ALocale*>> seen(kThreads);
    RunOnThreads(kThreads, [&](int thread) {
        for (int cell = 0; cell < kCells; ++cell)
            seen[thread].push_back(mStrategy.GetLocale({cell * GridLocaleStrategy::kDefaultCellSize, thread - 4.0, 0}));
    });

    // Threads ask at y from -4 to 3, so points on both sides of zero must share a cell. The same
    // address in every thread shows that racing requests never made two locales for one cell.
    for (const auto& locales : seen)
        EXPECT_TRUE(locales == seen[0]);
    EXPECT_EQ(std::set(seen[0].begin(), seen[0].end()).size(), kCells);
    // A position that is not a number falls back to the cell around the origin.
    EXPECT_EQ(mStrategy.GetLocale({std::nan(""), 0, 0}), seen[0][0]);
}

} // namespace
} // namespace QEL::Testing
