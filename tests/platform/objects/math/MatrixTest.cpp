/*
 * Pins down the matrix conventions and the numerical limits of the vector and matrix code. Points
 * are row vectors, so in a product the left matrix acts first and the translation sits in the
 * fourth row. Many tests multiply a result back to the identity or compare it with a double
 * computation, at scales where naive float arithmetic would overflow or vanish. The last two cover
 * the reference counting of the shared identity matrix.
 */
#include <qel/platform/objects/math/Plane.h>
#include <qel/platform/objects/math/SharedMatrix.h>

#include <support/Geometry.h>

#include <limits>

namespace QEL::Testing {
namespace {

TEST(Vector, PerpendicularIsUnitAndAtRightAnglesAndZeroStaysZero) {
    // Axis-aligned and nearly aligned vectors are the hard cases: a helper axis parallel to the
    // input would give a zero cross product.
    for (const vec3d& v : {vec3d(0, 0, 2), vec3d(0, -3, 0), vec3d(1, 0, 0), vec3d(1, 1, 1), vec3d(1e-9, 1, 0)}) {
        EXPECT_NEAR(Length(Perpendicular(v)), 1, 1e-12);
        EXPECT_NEAR(Dot(Perpendicular(v), v), 0, 1e-12);
    }
    // A zero vector has no direction; the result is zero, not the NaN of a division by its length.
    EXPECT_EQ(Normalized(vec3f()), vec3f());
    EXPECT_EQ(Perpendicular(vec3f()), vec3f());
}

TEST(Matrix, AProductAppliesTheInnerMatrixFirst) {
    const ADevMatrix turn = ADevMatrix::Rotation(2, kHalfPi<float>);
    const ADevMatrix shift = ADevMatrix::Translation({10, 0, 0});

    // The quarter turn takes (1, 0, 0) to (0, 1, 0) and the shift adds 10. In the other order the
    // point first moves to x = 11 and is then turned onto y.
    EXPECT_TRUE(Near(TransformPoint(vec3f(1, 0, 0), ADevMatrix::Multiply(turn, shift)), {10, 1, 0}));
    EXPECT_TRUE(Near(TransformPoint(vec3f(1, 0, 0), ADevMatrix::Multiply(shift, turn)), {0, 11, 0}));
    // Element 12 is the x translation, which fixes the memory layout as row after row.
    EXPECT_EQ(shift.Data()[12], 10);
}

TEST(Matrix, TheInverseUndoesAnyRegularMatrixAlsoInPlace) {
    RandomGeometry random;
    for (int trial = 0; trial < 100; ++trial) {
        mat4d matrix = mat4d::Scaling(4);
        // Scaling leaves this element at 1. With 4 on the whole diagonal and noise below 0.9, each
        // diagonal element stays above 3.1 while the others in its row sum to less than 2.7, so no
        // trial can be singular.
        matrix[3][3] = 4;
        for (int i = 0; i < 16; ++i)
            matrix[i / 4][i % 4] += random.Between(-0.9, 0.9);
        EXPECT_TRUE(Near(Inverse(matrix) * matrix, {}, 1e-12));

        ADevMatrix inPlace = mat4f(matrix);
        // Source and target are the same object, so no element may be overwritten before its last
        // use.
        inPlace.SetInverse(inPlace);
        EXPECT_TRUE(Near(inPlace, mat4f(Inverse(matrix))));
    }
    EXPECT_TRUE(ADevMatrix::Invert(ADevMatrix::Identity()).IsIdentity());
    // A singular matrix raises no error; callers can recognise it by the elements that are not
    // finite.
    EXPECT_FALSE(IsFinite(Inverse(mat4f::Scaling({1, 0, 1}))));
}

TEST(Matrix, TheSinglePrecisionInverseHoldsWhereTheDeterminantLeavesItsRange) {
    // Each inverse is representable; only the determinant (the scale to the fourth or more) is not.
    const mat4f turn = mat4f::Rotation(vec3f(1, 2, 3), 0.7f);
    for (const float scale : {1e-19f, 1e-13f, 1e-10f, 1e10f, 1e13f, 1e19f}) {
        const mat4f inverse = Inverse(mat4f::Scaling(scale));
        EXPECT_TRUE(Near(inverse * mat4f::Scaling(scale), {})) << scale;
        // Scaling leaves the last element at 1, so its inverse is 1 at every scale, even where the
        // determinant vanishes or overflows.
        EXPECT_NEAR(inverse[3][3], 1, 1e-6) << scale;
        // A uniform scale commutes with the turn, so undoing both and applying them again in this
        // order still gives the identity.
        EXPECT_TRUE(Near(Inverse(turn * mat4f::Scaling(scale)) * mat4f::Scaling(scale) * turn, {})) << scale;
    }
    mat4f stretched = mat4f::Scaling(1e-20f);
    // Here the determinant fits, 1e-60 times 1e30 being 1e-30, but the cofactor of this element is
    // 1e-60, which a float rounds to zero.
    stretched[3][3] = 1e30f;
    EXPECT_TRUE(Near(Inverse(stretched) * stretched, {})) << "cofactors below the range";
}

TEST(Matrix, ARotationTakesAnAxisOfAnyFiniteLength) {
    const mat4f expected = mat4f::Rotation(2, 1);
    // Squaring these lengths leaves the float range: 1e-30 squared becomes zero and 1e20 squared
    // becomes infinite. The vector has to be brought to a moderate size first.
    for (const float length : {1e-30f, 1e-20f, 1e20f, 1e30f, 3e38f}) {
        EXPECT_TRUE(Near(mat4f::Rotation(vec3f(0, 0, length), 1), expected)) << length;
        EXPECT_TRUE(Near(Normalized(vec3f(length, -length, 0)), {0.70710678f, -0.70710678f, 0})) << length;
    }
    // Even the reciprocal of the smallest float overflows, so multiplying by one over the length
    // would not work either.
    EXPECT_EQ(Normalized(vec3f(0, 0, std::numeric_limits<float>::denorm_min())), vec3f(0, 0, 1));
}

TEST(Matrix, OrthogonalMeansThatShapesKeepTheirForm) {
    const mat4f placement(RandomGeometry().Placement(1000));
    mat4f shear, perspective;
    shear[1][0] = 0.01f;
    perspective[2][3] = 1;

    // A uniform scale of any size, mirrored or not, keeps angles and proportions and therefore
    // passes.
    for (const float scale : {1.0f, -1.0f, 1e-4f, 1e4f})
        EXPECT_TRUE((mat4f::Scaling(scale) * placement).IsOrthogonal());
    // One percent of shear or stretch is already too much, and a scale of zero keeps no shape at
    // all.
    for (const mat4f& other : {shear, perspective, mat4f::Scaling({1, 1, 1.01f}), mat4f::Scaling(0)})
        EXPECT_FALSE((other * placement).IsOrthogonal());
}

TEST(Matrix, NormalsAndPlanesFollowAMirroringStretch) {
    // The x factor is negative, giving a scaling determinant of -10. Normals need the inverse
    // transpose here, and cofactors alone would point them to the wrong side.
    const mat4d matrix = mat4d::Scaling({-2, 1, 5}) * RandomGeometry().Placement(10);
    const vec3d normal = Normalized(vec3d(1, 2, 3));
    const vec3d point(4, 5, 6);
    const Plane<double> moved = Plane<double>::Through(point, normal).Transformed(matrix).Normalized();

    // Moving at right angles to the normal stays in the plane, so this second point must lie on
    // the moved plane. The next check makes sure its positive side did not flip.
    EXPECT_NEAR(moved.Distance(TransformPoint(point + Perpendicular(normal), matrix)), 0, 1e-12);
    EXPECT_GT(moved.Distance(TransformPoint(point + normal, matrix)), 0);
    EXPECT_NEAR(moved.Distance(moved.GetPointOnPlane()), 0, 1e-12);
    EXPECT_TRUE(Near(Normalized(normal * NormalMatrix(matrix)), moved.normal));
}

TEST(Matrix, TheSinglePrecisionNormalMatrixHoldsScalesWhoseCofactorsLeaveItsRange) {
    const mat4d turn = RandomGeometry().Placement(10);
    const vec3d normal = Normalized(vec3d(1, 2, 3));
    // Cofactors grow with the square of the scale and the determinant with its cube. At 1e16 the
    // cofactors, about 1e32, still fit in a float while the determinant, about 1e48, does not; at
    // 1e25 both are out of range.
    for (const double scale : {1e-25, 1e-16, 1.0, 1e16, 1e25})
        for (const double mirror : {1.0, -1.0}) {
            const mat4d matrix = mat4d::Scaling({mirror * scale, scale, scale * 3}) * turn;
            // Only the direction matters, including its sign for the mirrored case, so both sides
            // are normalized.
            const vec3d expected = Normalized(normal * NormalMatrix(matrix));
            EXPECT_TRUE(Near(vec3d(Normalized(vec3f(normal) * NormalMatrix(mat4f(matrix)))), expected, 1e-5))
                << scale << " " << mirror;
        }
}

TEST(Matrix, AViewLooksAlongZWithYUp) {
    mat4f view;
    ADevMatrix::ComputeViewMatrix<float>(view, {1, 2, 3}, {2, 0, 0}, {1, 0, 1});
    // Five units along the direction become z = 5, although the direction was passed with length
    // 2.
    EXPECT_TRUE(Near(TransformPoint(vec3f(6, 2, 3), view), {0, 0, 5}));
    // The given up is tilted and is straightened to the world z axis. The offset (0, 1, 2) then
    // reads as x = 1 to the right and y = 2 upwards.
    EXPECT_TRUE(Near(TransformPoint(vec3f(1, 3, 5), view), {1, 2, 0}));

    // Up equals the direction and says nothing about roll, so another axis has to be chosen.
    ADevMatrix::ComputeViewMatrix<float>(view, {}, {0, 1, 0}, {0, 1, 0});
    EXPECT_TRUE(view.IsOrthogonal());
}

TEST(Matrix, AViewIsOrthonormalAndLooksAlongItsDirectionWhateverTheUp) {
    RandomGeometry random;
    for (int trial = 0; trial < 500; ++trial) {
        const vec3f direction = vec3f(random.Point(1));
        const vec3f aside = vec3f(Perpendicular(vec3d(direction)));
        // Along the direction, against it, and a ten-thousandth of a radian away.
        for (const vec3f& up : {direction * 3.0f, direction * -0.5f, direction + aside * 1e-4f * Length(direction)}) {
            mat4f view;
            ADevMatrix::ComputeViewMatrix<float>(view, {1, 2, 3}, direction, up);
            // Equal columns must give 1 and different ones 0. With up only 1e-4 off the direction,
            // a float cross product keeps few correct digits, so normalizing it alone would not
            // reach 1e-6.
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    EXPECT_NEAR(Dot(view.Column(i).XYZ(), view.Column(j).XYZ()), i == j, 1e-6) << trial;
            EXPECT_TRUE(Near(TransformVector(Normalized(direction), view), {0, 0, 1}, 1e-6)) << trial;
        }
    }
}

TEST(Matrix, ProjectionsMapTheViewVolumeToDepthZeroToOne) {
    for (const bool leftHanded : {true, false}) {
        // Handedness mirrors x only; depth still grows along positive z in both cases.
        const float right = leftHanded ? 1 : -1;
        mat4f projection;

        // Half of a right angle has tangent 1, so half the height equals the depth and half the
        // width is twice that. At depth 10 the corner is (-20, 10).
        ADevMatrix::ComputeFOVProjection<float>(projection, kHalfPi<float>, 2, 1, 10, leftHanded);
        EXPECT_TRUE(Near(ProjectPoint(vec3f(2, 1, 1), projection), {right, 1, 0}));
        EXPECT_TRUE(Near(ProjectPoint(vec3f(-20, 10, 10), projection), {-right, 1, 1}));

        // Width 8 and height 4 put the edges at 4 and 2. The near plane may lie behind the eye,
        // here at -1.
        ADevMatrix::ComputeOrthoProjection<float>(projection, 8, 4, -1, 10, leftHanded);
        EXPECT_TRUE(Near(ProjectPoint(vec3f(4, 2, -1), projection), {right, 1, 0}));
        EXPECT_TRUE(Near(ProjectPoint(vec3f(-4, -2, 10), projection), {-right, -1, 1}));
    }
}

TEST(Matrix, APerspectiveReachesAFarPlaneAtInfinityAndPlanesThatMakeNoVolumeAreRefused) {
    constexpr float kInfinite = std::numeric_limits<float>::infinity();
    mat4f projection;
    // Far divided by far minus near would be infinity over infinity, so the limit is needed
    // instead: depth 1 - near / z, which is 0 at 0.5 and approaches 1.
    ASSERT_TRUE(ADevMatrix::ComputeFOVProjection<float>(projection, kHalfPi<float>, 1, 0.5f, kInfinite, true));
    EXPECT_TRUE(IsFinite(projection));
    EXPECT_NEAR(ProjectPoint(vec3f(0, 0, 0.5f), projection).z, 0, 1e-6);
    EXPECT_NEAR(ProjectPoint(vec3f(0, 0, 1e30f), projection).z, 1, 1e-6);

    const mat4f before = projection;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Equal planes, a NaN on either side and a near plane at infinity. A refusal must leave the
    // output matrix untouched.
    for (const vec2f planes : {vec2f(2, 2), vec2f(nan, 10), vec2f(1, nan), vec2f(kInfinite, 10)}) {
        EXPECT_FALSE(ADevMatrix::ComputeFOVProjection<float>(projection, 1, 1, planes.x, planes.y, true)) << planes.x;
        EXPECT_FALSE(ADevMatrix::ComputeOrthoProjection<float>(projection, 2, 2, planes.x, planes.y, true)) << planes.x;
        EXPECT_EQ(projection, before);
    }
    // Orthographic depth is linear between the planes, so unlike perspective it has no usable
    // limit for an infinite far plane.
    EXPECT_FALSE(ADevMatrix::ComputeOrthoProjection<float>(projection, 2, 2, 1, kInfinite, true));
}

TEST(SharedMatrix, ACloneIsIndependentAndTheIdentityOutlivesItsHolders) {
    const int before = SharedMatrix::CurObjectCount();
    {
        const AutoPtr<SharedMatrix> identity = SharedMatrix::Identity();
        const AutoPtr<SharedMatrix> clone = identity->Clone();
        EXPECT_EQ(clone->RefCount(), 1);
        // Only the clone adds to the count; fetching the identity does not.
        EXPECT_EQ(SharedMatrix::CurObjectCount(), before + 1);
        // The clone still has identity values here, so the test goes by which object it is, not by
        // its elements. That is what makes the clone writable.
        EXPECT_FALSE(SharedMatrix::IsNullOrIdentity(clone.Get()));
        *clone = mat4f::Scaling(2);
    }
    EXPECT_EQ(SharedMatrix::CurObjectCount(), before);
    EXPECT_TRUE(SharedMatrix::Identity()->IsIdentity());
}

TEST(SharedMatrix, HoldingTheIdentityCountsNothingAndNeverReadsAsHeldAlone) {
    SharedMatrix* const identity = SharedMatrix::Identity();
    const int count = identity->RefCount();
    // Callers reuse a matrix that they alone hold, and must never write into the identity.
    EXPECT_GT(count, 1);
    {
        const AutoPtr<SharedMatrix> held = identity;
        const AutoPtr<SharedMatrix> copy = held;
        EXPECT_EQ(identity->RefCount(), count);
        // Handed on as a plain counted object, a hold that was never counted must not bring it to its end.
        AutoPtr<ARefCounted> plain = AutoPtr<SharedMatrix>(identity);
        plain.Reset();
    }
    // One count may be lost through the plain pointer, which is why the limit is count - 1 and not
    // count.
    EXPECT_GE(identity->RefCount(), count - 1);
    EXPECT_TRUE(identity->IsIdentity());

    // The exception is for the identity alone: a matrix from Make counts each holder as usual.
    const auto other = Make<SharedMatrix>();
    {
        const AutoPtr<SharedMatrix> held = other;
        EXPECT_EQ(other->RefCount(), 2);
    }
    EXPECT_EQ(other->RefCount(), 1);
}

} // namespace
} // namespace QEL::Testing
