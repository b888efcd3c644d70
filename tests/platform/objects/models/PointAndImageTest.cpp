/*
 * Checks models that are neither curves nor surfaces: points, arrow heads and images laid on a
 * shape. Each is sampled into a SampledModel, which records positions relative to an origin and
 * acts as both vertex and index builder. A typed test runs a common list of shapes in float and
 * double and checks indices, box, plane and normals. The remaining tests use small hand-computed
 * shapes for winding, texture coordinates, degenerate input and equality.
 */
#include <qel/platform/objects/models/ArrowHead2D.h>
#include <qel/platform/objects/models/Image.h>
#include <qel/platform/objects/models/Point.h>
#include <qel/platform/objects/models/curves/Circle.h>
#include <qel/platform/objects/models/surfaces/BoundedPlane.h>
#include <qel/platform/objects/models/surfaces/Disk.h>

#include <support/Geometry.h>
#include <support/ModelSampling.h>

namespace QEL::Testing {
namespace {

// Follows the winding given by the first three indices, independently of the normals stored with
// the vertices, so the two can be checked separately.
vec3f FirstFaceNormal(const SampledModel& mesh) {
    const auto corner = [&](int i) { return mesh.Position(int(mesh.Index(i))); };
    return Normalized(Cross(corner(1) - corner(0), corner(2) - corner(0)));
}

/// A model that is not a curve or surface, sampled into a mesh, and the plane that it must lie in (none for points).
struct FlatShape {
    const char* name;
    SampledModel mesh;
    SBox3 box;
    vec3d pointOnPlane;
    // Left at zero for shapes without a plane; the test then stops after the box check.
    vec3d normal;
};

/// The same shapes in either precision: dots, pictures on a rectangle and a disk, and an arrow head, all far from the
/// origin and turned out of the axes, so that single precision shows.
template <class T>
std::vector<FlatShape> FlatShapes() {
    // Floats near 1e6 lie 0.0625 apart, so 0.25 is still exact there while most finer offsets are
    // rounded.
    const vec3d far(1e6 + 0.25, -3, 2);
    // Both vectors have length 3 before normalizing and a dot product of -4 + 2 + 2 = 0, so u, v
    // and n form a right-angled frame.
    const vec3d u = Normalized(vec3d(2, 1, -2)), v = Normalized(vec3d(-2, 2, -1)), n = Cross(u, v);
    const auto placed = [&](double x, double y) { return vec3<T>(far + u * x + v * y); };
    const auto imageMesh = [](const Image<T>& image) {
        SampledModel mesh;
        // Set before sampling because the same origin is passed in: positions come out relative to
        // it, and the mesh needs it to return to world coordinates.
        mesh.origin = image.BoundingBox().Center();
        EXPECT_TRUE(image.GetSamplePoints(mesh, mesh, 1, mesh.origin));
        return mesh;
    };

    const PointArray<T> dots({placed(0, 0), placed(1.5, -2), placed(-0.75, 4)});
    const Image<T> rectangle(new BoundedPlane<T>(placed(0, 0), vec3<T>(u * 4.0), vec3<T>(v * 2.0)), nullptr);
    // The centre offset u + v is exactly (0, 1, -1), so x stays at 1e6 + 0.25 and the float disk
    // is not pushed out of its plane by rounding.
    const Image<T> round(new Disk<T>(placed(1, 1), T(1.5), vec3<T>(n)), nullptr);

    const ArrowHead2D<T> arrow(vec3<T>(far), {3, 4}, 5, 2);
    SampledModel outline, face;
    // Order matters: entry 0 receives the outline and entry 1 the face.
    IVertexBufferBuilder* const vertices[] = {&outline, &face};
    IIndexBufferBuilder* const indices[] = {&outline, &face};
    arrow.FillMeshes(vertices, indices);
    // FillMeshes takes no origin and writes positions relative to the tip, so the tip is entered
    // here by hand.
    outline.origin = face.origin = far;

    return {
        {"points", Sample(dots), dots.BoundingBox(), far, {}},
        {"picture on a rectangle", imageMesh(rectangle), rectangle.BoundingBox(), far, n},
        {"picture on a disk", imageMesh(round), round.BoundingBox(), far, n},
        {"outline of an arrow head", outline, arrow.BoundingBox(), far, {0, 0, 1}},
        {"face of an arrow head", face, arrow.BoundingBox(), far, {0, 0, 1}},
    };
}

template <class T>
class FlatModels : public testing::Test {};
using Precisions = testing::Types<float, double>;
TYPED_TEST_SUITE(FlatModels, Precisions);

TYPED_TEST(FlatModels, SamplesLieInTheirPlaneAndBoxWithItsNormal) {
    for (const FlatShape& shape : FlatShapes<TypeParam>()) {
        SCOPED_TRACE(shape.name);
        ASSERT_GT(shape.mesh.VertexCount(), 0);
        // Every index is checked before positions are looked up through it; the comparison is
        // against the number of stored positions.
        for (const std::uint32_t index : shape.mesh.indices)
            ASSERT_LT(index, shape.mesh.positions.size());

        SBox3 box = shape.box;
        // Allows for rounding when the relative float positions are added back to the far origin.
        box.Inflate(1e-4);
        const std::vector<vec3d> points = shape.mesh.Points();
        for (std::size_t i = 0; i < points.size(); ++i) {
            ASSERT_TRUE(box.Contains(points[i]));
            if (shape.normal == vec3d()) continue;

            ASSERT_NEAR(Dot(points[i] - shape.pointOnPlane, shape.normal), 0, 1e-5);
            const vec3d normal(shape.mesh.normals[i]);
            // Only filled meshes must carry the plane's normal; the outline is a line list and is
            // held to the plane alone.
            if (shape.mesh.type == EPrimitiveType::TriangleList) {
                ASSERT_TRUE(Near(normal, shape.normal, 1e-6));
            }
        }
    }
}

TEST(Points, AreSampledRelativeToTheFirstAndSkipWhatIsNotFinite) {
    // The second point has a NaN coordinate and must vanish from samples and box alike. The third
    // becomes 1e9 + 2 - (1e9 + 0.25) = 1.75, which is exact only if subtracted in double before
    // narrowing.
    const PointArray<double> cloud({{1e9 + 0.25, 0, 0}, {0, std::nan(""), 0}, {1e9 + 2, 4, 0}});
    EXPECT_EQ(Sample(cloud).positions, (std::vector<vec3f>{{0, 0, 0}, {1.75f, 4, 0}}));
    EXPECT_EQ(cloud.BoundingBox(), SBox3({1e9 + 0.25, 0, 0}, {1e9 + 2, 4, 0}));

    ExpectSoundSampling(Point<float>({1, 2, 3}));
    ExpectNothingToDraw(PointArray<float>());
}

TEST(ArrowHead, PointsAlongItsDirectionAndIsWoundLikeASurface) {
    // The tip is at (10, 20, 30) and the head trails back 4 along y, so its base lies at y = 16
    // from x = 9 to 11. The direction's length of 5 has no influence.
    const ArrowHead2D<double> arrow({10, 20, 30}, {0, 5}, 4, 2);
    ASSERT_EQ(arrow.MeshCount(), 2);
    EXPECT_EQ(arrow.BoundingBox(), SBox3({9, 16, 30}, {11, 20, 30}));

    SampledModel outline, face;
    IVertexBufferBuilder* const vertices[] = {&outline, &face};
    IIndexBufferBuilder* const indices[] = {&outline, &face};
    arrow.FillMeshes(vertices, indices);

    EXPECT_EQ(outline.positions, (std::vector<vec3f>{{0, 0, 0}, {-1, -4, 0}, {1, -4, 0}}));
    // Pairs of indices, one per edge, with the last leading back to the tip.
    EXPECT_EQ(outline.indices, (std::vector<std::uint32_t>{0, 1, 1, 2, 2, 0}));
    EXPECT_EQ(face.type, EPrimitiveType::TriangleList);

    // A default bounded plane serves as the reference, so an arrow face is culled and lit on the
    // same side as a surface.
    const SampledModel square = Sample(BoundedPlane<float>());
    EXPECT_TRUE(Near(face.normals[0], square.normals[0]));
    EXPECT_TRUE(Near(FirstFaceNormal(face), FirstFaceNormal(square)));
}

TEST(ArrowHead, WithoutDirectionOrSizeHasNoMeshes) {
    // A zero direction, a zero length and a NaN width each leave nothing to draw, and the box must
    // then be empty instead of holding just the tip.
    for (const ArrowHead2D<float>& arrow : {ArrowHead2D<float>({}, {}, 1, 1), ArrowHead2D<float>({}, {1, 0}, 0, 1),
                                            ArrowHead2D<float>({}, {1, 0}, 1, std::nanf(""))}) {
        EXPECT_EQ(arrow.MeshCount(), 0);
        EXPECT_TRUE(arrow.BoundingBox().IsEmpty());
    }
}

TEST(Image, TakesItsShapeFromItsSurfaceOrOutline) {
    const Image<double> flat(new BoundedPlane<double>({1e9, 0, 0}, {4, 0, 0}, {0, 2, 0}), nullptr);
    SampledModel mesh;
    ASSERT_TRUE(flat.GetSamplePoints(mesh, mesh, 1, flat.BoundingBox().Center()));
    // Positions are relative to the centre of a 4 by 2 rectangle: x = -2 maps to 0 and x = 2 to 1.
    // The second coordinate is subtracted because it runs downwards, so y = 1 maps to 0.
    for (int i = 0; i < mesh.VertexCount(); ++i)
        EXPECT_TRUE(Near(mesh.texCoords[i], {0.5f + mesh.positions[i].x / 4, 0.5f - mesh.positions[i].y / 2}));

    // A circle is only an outline. It gives the image a box, 6 by 6 and flat, but no surface to
    // sample, so GetSamplePoints returns false.
    const Image<float> round(new Circle<float>({}, 3, {0, 0, 1}), nullptr);
    EXPECT_TRUE(Near(round.BoundingBox().Size(), {6, 6, 0}));
    EXPECT_FALSE(round.GetSamplePoints(mesh, mesh, 1, {}));
    EXPECT_TRUE(Image<float>().BoundingBox().IsEmpty());
}

TEST(Image, SourcesAreEqualByValue) {
    ImageSource source;
    source.pixels = {1, 2, 3, 4};
    const AutoPtr<ImageSource> copy = source.Clone();
    EXPECT_TRUE(*copy == source);

    // Changing one byte of the copy must leave the source as it was, so the pixels cannot be
    // shared between them.
    copy->pixels.back() = 0;
    EXPECT_FALSE(*copy == source);
}

} // namespace
} // namespace QEL::Testing
