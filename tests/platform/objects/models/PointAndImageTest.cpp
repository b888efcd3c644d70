#include <qel/platform/objects/models/ArrowHead2D.h>
#include <qel/platform/objects/models/Image.h>
#include <qel/platform/objects/models/Point.h>
#include <qel/platform/objects/models/curves/Circle.h>
#include <qel/platform/objects/models/surfaces/BoundedPlane.h>

#include <support/Geometry.h>
#include <support/ModelSampling.h>

namespace QEL::Testing {
namespace {

vec3f FirstFaceNormal(const SampledModel& mesh) {
    const auto corner = [&](int i) { return mesh.Position(int(mesh.Index(i))); };
    return Normalized(Cross(corner(1) - corner(0), corner(2) - corner(0)));
}

TEST(Points, AreSampledRelativeToTheFirstAndSkipWhatIsNotFinite) {
    const PointArray<double> cloud({{1e9 + 0.25, 0, 0}, {0, std::nan(""), 0}, {1e9 + 2, 4, 0}});
    EXPECT_EQ(Sample(cloud).positions, (std::vector<vec3f>{{0, 0, 0}, {1.75f, 4, 0}}));
    EXPECT_EQ(cloud.BoundingBox(), SBox3({1e9 + 0.25, 0, 0}, {1e9 + 2, 4, 0}));

    ExpectSoundSampling(Point<float>({1, 2, 3}));
    ExpectNothingToDraw(PointArray<float>());
}

TEST(ArrowHead, PointsAlongItsDirectionAndIsWoundLikeASurface) {
    const ArrowHead2D<double> arrow({10, 20, 30}, {0, 5}, 4, 2);
    ASSERT_EQ(arrow.MeshCount(), 2);
    EXPECT_EQ(arrow.BoundingBox(), SBox3({9, 16, 30}, {11, 20, 30}));

    SampledModel outline, face;
    IVertexBufferBuilder* const vertices[] = {&outline, &face};
    IIndexBufferBuilder* const indices[] = {&outline, &face};
    arrow.FillMeshes(vertices, indices);

    EXPECT_EQ(outline.positions, (std::vector<vec3f>{{0, 0, 0}, {-1, -4, 0}, {1, -4, 0}}));
    EXPECT_EQ(outline.indices, (std::vector<std::uint32_t>{0, 1, 1, 2, 2, 0}));
    EXPECT_EQ(face.type, EPrimitiveType::TriangleList);

    const SampledModel square = Sample(BoundedPlane<float>());
    EXPECT_TRUE(Near(face.normals[0], square.normals[0]));
    EXPECT_TRUE(Near(FirstFaceNormal(face), FirstFaceNormal(square)));
}

TEST(ArrowHead, WithoutDirectionOrSizeHasNoMeshes) {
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
    for (int i = 0; i < mesh.VertexCount(); ++i)
        EXPECT_TRUE(Near(mesh.texCoords[i], {0.5f + mesh.positions[i].x / 4, 0.5f - mesh.positions[i].y / 2}));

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

    copy->pixels.back() = 0;
    EXPECT_FALSE(*copy == source);
}

} // namespace
} // namespace QEL::Testing
