/*
 * Strips meshes down to their positions, has MeshSupplement derive the other vertex channels, and
 * compares these with the channels the mesh had or with values worked out by hand. The derivation
 * takes the vertex buffer by reference and may put another in its place, so the tests hold it in a
 * pointer of their own and check on failure that it is unchanged. Later tests let memory run out
 * at growing budgets, and check triangulated polygons by their area. The winding flag is shared by
 * the whole process and is therefore set only for a scope.
 */
#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/buffers/FormatCache.h>
#include <qel/platform/devices/buffers/VertexBufferSet.h>
#include <qel/platform/devices/meshes/MeshSupplement.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <support/AllocationFaults.h>
#include <support/CapturedReports.h>
#include <support/Meshes.h>

#include <gmock/gmock.h>

#include <functional>
#include <limits>
#include <numeric>
#include <random>

namespace QEL::Devices {
namespace {

using namespace Testing;
using Usage = EVertexFieldUsage;
using Placement = MeshSupplement::EPlacement;

// Carries no indices but keeps the order of the vertices, so the index buffer of the original mesh
// still fits the result. The temporary mesh goes away on return; the returned pointer keeps the
// buffer.
AutoPtr<AVertexBuffer> PositionsOnly(const SimpleMesh& mesh) {
    return MeshOf(mesh.PrimitiveType(), PositionsOf(mesh))->VertexBuffer();
}

// Takes indices and primitive type from the mesh but vertices from the caller, whose pointer may
// refer to a different buffer afterwards. Colour is required besides the standard channels, so
// meshes that already have those still lack something.
bool Complete(AutoPtr<AVertexBuffer>& vertices, const SimpleMesh& mesh, Placement placement = Placement::Interleaved) {
    const AVertexFormat& required = *AcquireFormat(EVertexFormat::StandardPrimitive | EVertexFormat::Color);
    return MeshSupplement::ComputeMissingData(vertices, required, mesh.IndexBuffer(), mesh.PrimitiveType(), placement);
}

TEST(MissingChannels, NormalsPointOutwardUnderEitherWindingAndAtAnyScale) {
    for (const bool counterClockwise : {false, true}) {
        const ScopedValue winding(ObjModel::mFrontIsCCW, counterClockwise);
        // The extreme boxes are there for float range: a product of two edges near 1e-25 is about
        // 1e-50 and underflows to zero, and one of two edges near 1e25 is about 1e50 and
        // overflows. Normals from plain cross products would be lost in both.
        for (const auto& mesh :
             {SphereMesh({}, 1, 32), BoxMesh({}, {1e-25f, 1e-25f, 1e-25f}), BoxMesh({}, {1, 1e25f, 1e25f})}) {
            auto vertices = PositionsOnly(*mesh);
            ASSERT_TRUE(Complete(vertices, *mesh));

            const ChannelReader<vec3f> exact(mesh->VertexBuffer(), Usage::Normal);
            const ChannelReader<vec3f> derived(vertices.Get(), Usage::Normal);
            for (int vertex = 0; vertex < exact.Size(); ++vertex) {
                // Vertices within about 2.5 degrees of a sphere's poles are exempt. The count of
                // 24 keeps boxes out of this, as the normals of their top and bottom also have a y
                // of 1 and must be checked.
                const bool isPole = mesh->VertexCount() > 24 && std::abs(exact[vertex].y) > 0.999f;
                EXPECT_TRUE(isPole || Dot(exact[vertex], derived[vertex]) > 0.99f) << vertex;
            }
        }
    }
}

TEST(MissingChannels, AFlatMeshGetsAnUprightPictureAndAFrameThatFollowsIt) {
    const auto quad = QuadMesh({2, 3}, {6, 4});
    auto vertices = PositionsOnly(*quad);
    ASSERT_TRUE(Complete(vertices, *quad));
    EXPECT_EQ(vertices->StreamCount(), 1);

    for (int vertex = 0; vertex < 4; ++vertex) {
        // The derived picture has to match the one QuadMesh lays out itself, although the quad is
        // four times as wide as high. The binormal points down because v grows downward in an
        // upright picture; colour, which cannot be derived, is filled with opaque white.
        EXPECT_EQ(ChannelReader<vec2f>(vertices.Get(), Usage::TexCoord)[vertex],
                  ChannelReader<vec2f>(quad->VertexBuffer(), Usage::TexCoord)[vertex]);
        EXPECT_EQ(ChannelReader<vec3f>(vertices.Get(), Usage::Tangent)[vertex], vec3f(1, 0, 0));
        EXPECT_EQ(ChannelReader<vec3f>(vertices.Get(), Usage::Binormal)[vertex], vec3f(0, -1, 0));
        EXPECT_EQ(ChannelReader<vec4f>(vertices.Get(), Usage::Color)[vertex], vec4f(1, 1, 1, 1));
    }
}

TEST(MissingChannels, APositionThatIsNoNumberLeavesThePictureOfTheOthers) {
    const std::vector<vec3f> square{{0, 0, 0}, {2, 0, 0}, {2, 4, 0}, {0, 4, 0}};
    std::vector<vec3f> withNaN = square;
    // Only y is bad; x lies within the square. Taken into the bounds that the coordinates are
    // scaled by, it could spoil those of every vertex, so the first four are compared with the
    // same square without it.
    withNaN.push_back({1, std::numeric_limits<float>::quiet_NaN(), 0});
    const std::vector<std::uint32_t> triangles{0, 1, 2, 0, 2, 3, 0, 1, 4};
    const auto sound = MeshOf(EPrimitiveType::TriangleList, square, {0, 1, 2, 0, 2, 3});
    const auto spoiled = MeshOf(EPrimitiveType::TriangleList, withNaN, triangles);
    AutoPtr soundVertices(sound->VertexBuffer());
    AutoPtr spoiledVertices(spoiled->VertexBuffer());
    ASSERT_TRUE(Complete(soundVertices, *sound));
    ASSERT_TRUE(Complete(spoiledVertices, *spoiled));

    for (int vertex = 0; vertex < 4; ++vertex)
        EXPECT_EQ(ChannelReader<vec2f>(spoiledVertices.Get(), Usage::TexCoord)[vertex],
                  ChannelReader<vec2f>(soundVertices.Get(), Usage::TexCoord)[vertex])
            << vertex;
}

TEST(MissingChannels, LinesAndEmptyMeshesGetEveryChannelToo) {
    // Either no vertices at all, or a line whose ends coincide and so give no direction. The
    // tangents must still have unit length; for the empty mesh that loop has nothing to visit and
    // only the format is checked.
    for (const auto& positions : {std::vector<vec3f>(), {{1, 2, 3}, {1, 2, 3}}}) {
        const auto lines = MeshOf(EPrimitiveType::LineList, positions);
        AutoPtr vertices(lines->VertexBuffer());
        ASSERT_TRUE(Complete(vertices, *lines));
        EXPECT_TRUE(HasChannels(vertices->VertexFormat()->Channels(), EVertexFormat::StandardPrimitive));
        for (const vec3f tangent : ChannelReader<vec3f>(vertices.Get(), Usage::Tangent))
            EXPECT_FLOAT_EQ(Length(tangent), 1);
    }
}

TEST(MissingChannels, ANewStreamKeepsTheOldBufferAndChangesASetInPlace) {
    const auto quad = QuadMesh();
    AutoPtr vertices(quad->VertexBuffer());
    // The first added stream turns the single buffer into a set, with the old buffer itself, not a
    // copy, as stream 0.
    ASSERT_TRUE(MeshSupplement::AddField(vertices, TexCoordUsage(1), EVertexFieldType::Float2, Placement::NewStream));
    EXPECT_EQ(vertices->Stream(0), quad->VertexBuffer());
    EXPECT_EQ(vertices->StreamOf(TexCoordUsage(1)), vertices->Stream(1));

    // From here on the set is extended in place: the first call puts what is missing into a third
    // stream, and the second finds nothing left to add. So the pointer stays the same and the
    // count stays at 3, even though interleaving was asked for.
    const auto set = vertices;
    ASSERT_TRUE(Complete(vertices, *quad, Placement::NewStream));
    ASSERT_TRUE(Complete(vertices, *quad, Placement::Interleaved));
    EXPECT_EQ(vertices, set);
    EXPECT_EQ(set->StreamCount(), 3);
}

TEST(MissingChannels, ABadIndexLeavesTheBufferAsItWas) {
    const CapturedReports reports;
    // Three vertices allow indices 0 to 2, so 3 is the first bad one. The failure has to come
    // before the caller's pointer is replaced, and with a single report.
    const auto mesh = MeshOf(EPrimitiveType::TriangleList, std::vector<vec3f>(3), {0, 1, 3});
    AutoPtr vertices(mesh->VertexBuffer());
    EXPECT_FALSE(Complete(vertices, *mesh));
    EXPECT_EQ(vertices, mesh->VertexBuffer());
    EXPECT_EQ(reports.Errors().size(), 1u);
}

TEST(MeshSupplement, ProjectsTextureCoordinatesIntoAnAddedField) {
    AutoPtr vertices = PositionsOnly(*MeshOf(EPrimitiveType::PointList, {{30, 40, 5}}));
    // Projection writes into an existing field only and fails here, where there is none yet.
    EXPECT_FALSE(MeshSupplement::ProjectTexCoords(*vertices, {}, {1, 0, 0}, {0, 1, 0}));
    ASSERT_TRUE(MeshSupplement::AddField(vertices, Usage::TexCoord, EVertexFieldType::Float2));
    // Each coordinate is the offset from the origin along an axis, and the axis is not normalized:
    // (30 - 10) * 1 = 20 and (40 - 0) * 2 = 80.
    ASSERT_TRUE(MeshSupplement::ProjectTexCoords(*vertices, {10, 0, 0}, {1, 0, 0}, {0, 2, 0}));
    EXPECT_EQ(ChannelReader<vec2f>(vertices.Get(), Usage::TexCoord)[0], vec2f(20, 80));
}

TEST(MeshSupplement, EachOperationThatFindsNoMemoryFailsWithAReportAndLeavesItsArgumentsAsTheyWere) {
    CapturedReports reports;
    const auto sphere = SphereMesh({}, 1, 32);
    const AVertexFormat* const required = AcquireFormat(EVertexFormat::StandardPrimitive | EVertexFormat::Color);
    // Large enough that its work needs more than the smallest budget, which the report still fits in.
    std::vector<vec3f> circle;
    for (int corner = 0; corner < 200; ++corner)
        circle.emplace_back(std::cos(corner * kTwoPi<float> / 200), std::sin(corner * kTwoPi<float> / 200), 0);
    std::vector<std::uint32_t> polygon(circle.size());
    std::iota(polygon.begin(), polygon.end(), 0u);
    const auto outline = MeshOf(EPrimitiveType::LineStrip, circle);

    // Each operation runs on arguments of its own, and answers whether they are as they were.
    AutoPtr<AVertexBuffer> vertices;
    std::vector<std::uint32_t> triangles;
    // The lambdas refer to the two variables above, which the loop refills before each try. Each
    // check looks for a trace the operation would leave: a new channel, a coordinate that is no
    // longer zero, or triangles in the list.
    const struct {
        const char* name;
        std::function<bool()> operation;
        std::function<bool()> isAsItWas;
    } cases[] = {
        {"ComputeMissingData",
         [&] {
             return MeshSupplement::ComputeMissingData(vertices, *required, sphere->IndexBuffer(),
                                                       sphere->PrimitiveType());
         },
         [&] { return !vertices->StreamOf(Usage::Normal); }},
        {"AddField", [&] { return MeshSupplement::AddField(vertices, Usage::Color, EVertexFieldType::Float4); },
         [&] { return !vertices->StreamOf(Usage::Color); }},
        {"ProjectTexCoords", [&] { return MeshSupplement::ProjectTexCoords(*vertices, {}, {1, 0, 0}, {0, 0, 1}); },
         [&] { return ChannelReader<vec2f>(vertices.Get(), Usage::TexCoord)[5] == vec2f(); }},
        {"TriangulatePolygon",
         [&] { return MeshSupplement::TriangulatePolygon(*outline->VertexBuffer(), polygon, triangles); },
         [&] { return triangles.empty(); }},
    };
    for (const auto& [name, operation, isAsItWas] : cases) {
        SCOPED_TRACE(name);
        int failures = 0;
        bool isDone = false;
        // The budget grows by half each time, 256, 384, 576 and so on, until the operation
        // succeeds. At least one try must fail and one must succeed below 16 MB, so both outcomes
        // are seen for each operation.
        for (std::size_t budget = 256; !isDone && budget < std::size_t(1) << 24; budget += budget / 2) {
            // Fresh arguments for each try; coordinates to project onto for the projection.
            vertices = PositionsOnly(*sphere);
            if (std::string_view(name) == "ProjectTexCoords") {
                ASSERT_TRUE(MeshSupplement::AddField(vertices, Usage::TexCoord, EVertexFieldType::Float2));
            }
            triangles.clear();
            bool thrown = false;
            {
                // Only the operation runs short of memory. The checks below allocate too, so they
                // wait until this scope has ended.
                const auto out = MemoryRunsOut::AfterBytes(budget);
                try {
                    isDone = operation();
                } catch (...) {
                    thrown = true;
                }
            }
            EXPECT_FALSE(thrown);
            if (!isDone) {
                ++failures;
                EXPECT_TRUE(isAsItWas());
                EXPECT_THAT(reports.Errors(),
                            testing::ElementsAre(testing::HasSubstr(std::string(name) + ": out of memory.")));
            }
            // Cleared after every try, so that the check above sees exactly one report from the
            // try at hand.
            reports.Clear();
        }
        EXPECT_TRUE(isDone);
        EXPECT_GT(failures, 0);
    }
}

// Puts the flat outline into space, one vertex for each point. Index i therefore means outline[i],
// and callers can measure the resulting triangles in the flat outline whatever the plane.
bool Triangulate(const std::vector<vec2f>& outline, const mat4f& plane, std::vector<std::uint32_t>& triangles) {
    std::vector<vec3f> points;
    for (const vec2f& point : outline)
        points.push_back(TransformPoint(vec3f(point, 0), plane));
    std::vector<std::uint32_t> polygon(points.size());
    std::iota(polygon.begin(), polygon.end(), 0u);
    return MeshSupplement::TriangulatePolygon(*MeshOf(EPrimitiveType::LineStrip, points)->VertexBuffer(), polygon,
                                              triangles);
}

// The angle grows by 6 degrees a corner while the radius jumps between 1 and 9, so the outline is
// deeply notched but runs counterclockwise and cannot cross itself. The generator's sequence is
// fixed by the standard, so a seed gives the same radii everywhere.
std::vector<vec2f> RandomStar(unsigned seed) {
    constexpr int kCorners = 60;
    std::mt19937 random(seed);
    std::vector<vec2f> outline;
    for (int corner = 0; corner < kCorners; ++corner) {
        const float angle = kTwoPi<float> * float(corner) / kCorners;
        outline.push_back(vec2f(std::cos(angle), std::sin(angle)) * float(1 + random() % 9));
    }
    return outline;
}

TEST(TriangulatePolygon, TrianglesWindLikeThePolygonAndSoCoverItExactly) {
    // Besides plain shapes these hold a repeated closing point, corners on a straight edge,
    // doubled points, and outlines that touch themselves, all of which have to be accepted.
    const std::vector<vec2f> outlines[] = {
        {{0, 0}, {1, 0}, {0, 1}},
        {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}},
        {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {0, 2}, {0, 1}},
        {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 1}, {1, 2}, {0, 2}},
        {{1, 1}, {1, 2}, {0, 2}, {0, 0}, {2, 0}, {2, 1}, {1, 1}},
        {{0, 0}, {5, 0}, {5, 3}, {4, 3}, {4, 1}, {3, 1}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}},
        {{0, 0}, {3, 0}, {3, 3}, {0, 3}, {0, 0}, {1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 1}}, // A hole, with a bridge.
        RandomStar(1),
        RandomStar(2),
    };
    // The outline as it is, mirrored so that it winds the other way, standing upright on the yz
    // plane, and tilted away from the origin.
    const mat4f planes[] = {
        {},
        mat4f::Scaling({-1, 1, 1}),
        mat4f::FromAxes({0, 0, 1}, {0, 1, 0}, {1, 0, 0}),
        mat4f::Rotation({1, 2, 3}, 1.1f) * mat4f::Translation({10, 20, 30}),
    };

    for (const auto& outline : outlines) {
        float area = 0;
        // Twice the signed area. For the square with the hole, the outer loop gives 18 and the
        // hole, which runs the other way, -2, so 16: twice the area of 8. The bridge is walked in
        // both directions and cancels out.
        for (std::size_t i = 0; i < outline.size(); ++i)
            area += Cross(outline[i], outline[(i + 1) % outline.size()]);

        for (const mat4f& plane : planes) {
            SCOPED_TRACE(testing::Message() << "outline " << &outline - outlines << ", plane " << &plane - planes);
            std::vector<std::uint32_t> corners;
            ASSERT_TRUE(Triangulate(outline, plane, corners));
            // A polygon of n points gives n - 2 triangles, including empty ones at repeated or
            // collinear points: the square with its first point repeated has 5 points, so 3
            // triangles and 9 corners.
            ASSERT_EQ(corners.size(), 3 * outline.size() - 6);

            float covered = 0;
            for (std::size_t i = 0; i < corners.size(); i += 3) {
                const vec2f& apex = outline[corners[i]];
                // Also twice the area, but without sign, so a triangle that is turned over or lies
                // outside adds instead of cancelling and pushes the sum above that of the outline.
                covered += std::abs(Cross(outline[corners[i + 1]] - apex, outline[corners[i + 2]] - apex));
            }
            EXPECT_NEAR(covered, area, 1e-4 * area);
        }
    }
}

TEST(TriangulatePolygon, RefusesWhatEnclosesNothingOrCrossesItself) {
    // In turn: too few points, all points on one line, two edges that cross, and a point that is
    // no number. The crossing one still has a signed area other than zero, so a check of the area
    // alone would not refuse it.
    const std::vector<vec2f> outlines[] = {
        {{0, 0}, {1, 0}},
        {{0, 0}, {1, 1}, {2, 2}, {3, 3}},
        {{0, 0}, {4, 0}, {1, 3}, {2, 3}},
        {{0, 0}, {1, 0}, {NAN, 1}},
    };
    for (const auto& outline : outlines) {
        std::vector<std::uint32_t> corners;
        EXPECT_FALSE(Triangulate(outline, {}, corners)) << &outline - outlines;
    }
}

} // namespace
} // namespace QEL::Devices
