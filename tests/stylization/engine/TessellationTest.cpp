/*
 * Checks the triangles that the engine makes from polylines: sausages, bands of constant width
 * with rounded joints, and ribbons, the area swept by a slanted nib. Geometry tests read the mesh
 * back as vertices or triangle corners and compare these with numbers, or with distances and
 * coverage computed here. Drawing tests set a camera, tessellate, hand the item's world matrix to
 * the context, draw and read pixels, in that order. Further tests cover trimming, index width,
 * turning meshes back into points and the reuse of tessellated items.
 */
#include <qel/nodes/curves/CircleNodes.h>
#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/platform/objects/models/surfaces/Sphere.h>
#include <qel/stylization/engine/StylizationEngine.h>
#include <qel/toolkit/cache/AttributeLODList.h>
#include <support/Meshes.h>
#include <support/WorldTest.h>

#include <string>

namespace QEL::Testing {
namespace {

using namespace Graphics;
using Engine = StylizationEngine;
using Points = ListOfPoints3D<float>;

class Tessellation : public WorldTest {
protected:
    template <class T>
    AutoPtr<SimpleMesh> SausageOf(const ListOfPoints3D<T>& pixels, float width = 16) {
        const auto item = Engine::TessellateSausage(Context(), pixels, nullptr, nullptr, width, true);
        return item ? SimpleMeshOf(item->RenderGeometry()) : nullptr;
    }

    /// x, y, u and v.
    static std::vector<vec4f> VerticesOf(const SimpleMesh& mesh) {
        const ChannelReader<vec2f> uvs(mesh.VertexBuffer(), EVertexFieldUsage::TexCoord);
        std::vector<vec4f> vertices;
        for (const vec3f& position : PositionsOf(mesh)) {
            // The list's size before the append is the index of the vertex being read, which keeps
            // positions and texture coordinates in step.
            const vec2f uv = uvs[int(vertices.size())];
            vertices.emplace_back(position.x, position.y, uv.x, uv.y);
        }
        return vertices;
    }

    void Cull(ECull mode) {
        RenderStates states = Device().CurrentStates();
        states.rasterizer.cullMode = mode;
        Device().CurrentStates(states);
    }
};

TEST_F(Tessellation, TrimmingKeepsTheCornersThatMoveOnInXAndY) {
    // Repeated points, points on a straight run and points that differ only in z drop out. Lengths
    // are running totals: 2 to the second corner, then 2 + 5 = 7, as the last segment is (3, 4)
    // with direction (0.6, 0.8).
    const auto line = Engine::TrimPolyline(Context(), nullptr,
                                           Points{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0, 5}, {5, 4, 0}});
    EXPECT_EQ(line.points, (Points{{0, 0, 0}, {2, 0, 0}, {5, 4, 0}}));
    EXPECT_THAT(line.lengths, testing::ElementsAre(2, 7));
    EXPECT_THAT(line.directions, testing::ElementsAre(vec2f(1, 0), vec2f(0.6f, 0.8f)));

    for (const Points& none : {Points{}, Points{{1, 1, 1}}, Points{{1, 1, 1}, {1, 1, 2}}}) {
        VertexBufferBuilder vertices(EVertexFormat::PositionTexCoord);
        IndexBufferBuilder indices;
        EXPECT_FALSE(Engine::TessellateSausage(Context(), vertices, indices, none, nullptr, 16, true));
        EXPECT_EQ(vertices.VertexCount() + indices.IndexCount(), 0);
        EXPECT_FALSE(SausageOf(none));
        EXPECT_FALSE(Engine::TessellateRibbon(Context(), none, nullptr, nullptr, 4, 0, true));
    }
}

TEST_F(Tessellation, LongStrokesKeepWholeIndices) {
    Points stairs;
    // Each step turns by a right angle, (0, 0), (0, 20), (20, 20), (20, 40) and so on, so trimming
    // finds no straight run to shorten.
    for (int i = 0; i < 20000; ++i)
        stairs.emplace_back(float(i / 2 * 20), float((i + 1) / 2 * 20), 0.0f);
    const auto sausage = SausageOf(stairs);
    const AutoPtr ribbon(
        SimpleMeshOf(Engine::TessellateRibbon(Context(), stairs, nullptr, nullptr, 4, 0.3f, true)->RenderGeometry()));
    for (const SimpleMesh* mesh : {sausage.Get(), ribbon.Get()}) {
        // Above 65536 vertices a 16-bit index can't reach them all; indices cut to 16 bits would
        // leave VerticesNeeded below the vertex count.
        EXPECT_GT(mesh->VertexCount(), 0x10000);
        EXPECT_EQ(IndexReader(mesh->IndexBuffer()).VerticesNeeded(), std::uint64_t(mesh->VertexCount()));
    }
}

TEST_F(Tessellation, OnlyMoreThanTwoPointsAreClosed) {
    // Closing three points gives three segments, so 6 vertices as separate pairs, and 4 as a strip
    // that repeats its first point. Two points stay one segment, and one point gives nothing.
    for (const auto& [count, pairs, strip] : {std::tuple(1, 0, 0), {2, 2, 2}, {3, 6, 4}}) {
        const ListOfPoints3D<double> points(count);
        VertexBufferBuilder vertices;
        Engine::Tessellate(points, true, vertices);
        const auto mesh = Engine::Tessellate(points, true);
        EXPECT_EQ(vertices.VertexCount(), pairs);
        EXPECT_EQ(mesh ? mesh->VertexCount() : 0, strip);
    }
}

TEST_F(Tessellation, MeshesAreReadInTheOrderOfTheirIndices) {
    std::vector<vec3f> positions;
    for (int i = 0; i < 40000; ++i)
        positions.emplace_back(float(i), 0.0f, 1.0f);
    // 39999 and 32768 lie above the largest signed 16-bit value, so reading them as signed would
    // make them negative.
    const auto shortIndices = MeshOf(EPrimitiveType::LineList, positions, {39999, 5, 32768});
    ASSERT_EQ(shortIndices->IndexBuffer()->IndexWidth(), EIndexWidth::Bits16);

    Points points{{7, 7, 7}};
    Engine::SimpleMeshToPointList(points, *shortIndices);
    Engine::SimpleMeshToPointList(points, *MeshOf(EPrimitiveType::LineStrip, {{1, 2, 3}, {4, 5, 6}}));
    EXPECT_EQ(points, (Points{{7, 7, 7}, {39999, 0, 1}, {5, 0, 1}, {32768, 0, 1}, {1, 2, 3}, {4, 5, 6}}));
}

TEST_F(Tessellation, ALineNodeGetsOneItemWithinTheTolerance) {
    const auto node = Make<CircleNode<double>>(Make<Circle<double>>(vec3d(), 10, vec3d(0, 0, 1)));
    const auto state = TraversalState::NewTraversalState();
    Engine::Tessellate<double>(Context(), *state, node.Get(), 1);
    Engine::Tessellate<double>(Context(), *state, node.Get(), 0.01f);
    node->Model(Make<Sphere<double>>().Get());
    // The last call asks for less precision, after the node has been given a sphere; it must
    // neither add an item nor put a coarser one in place of the finer.
    Engine::Tessellate<double>(Context(), *state, node.Get(), 1);

    int items = 0;
    node->AttributeList()->ForEachRenderItem([&](IRenderItem& item) {
        const std::vector<vec3f> ends = CornersOf(*SimpleMeshOf(item.RenderGeometry()));
        // A chord's midpoint lies inside the circle by the chord's error: 0.01 gives 9.99, while a
        // tolerance of 1 would allow 9. The extra 0.001 leaves room for rounding.
        EXPECT_NEAR(Length((ends.at(0) + ends.at(1)) / 2), 10, 0.011);
        ++items;
    });
    EXPECT_EQ(items, 1);
}

TEST_F(Tessellation, ASausageTurnsWithoutAJumpInItsTexture) {
    for (const double side : {100, -100}) {
        const auto mesh = SausageOf<double>({{0, 0, 0}, {100, 0, 0}, {100, side, 0}});
        const std::vector<vec4f> vertices = VerticesOf(*mesh);
        ASSERT_EQ(vertices.size(), 5u + 8 + 5);
        EXPECT_EQ(mesh->PrimitiveCount(), 3 + 6 + 3);
        EXPECT_EQ(vertices.front(), vec4f(0, -8, 0, 0));
        EXPECT_EQ(vertices.back().z, 1);

        // Vertices at the same place must also agree in u and v, or the texture would jump across
        // the seam between a segment and the joint.
        for (const vec4f& a : vertices)
            for (const vec4f& b : vertices)
                EXPECT_TRUE(!IsNear(a.XY(), b.XY(), 1e-3f) || IsNear(a, b, 1e-3f));
        // Of the joint's vertices, 5 to 12, the seven from 6 on lie on an arc around the corner at
        // half the width, and u must rise strictly along it.
        for (int i = 6; i < 13; ++i) {
            EXPECT_NEAR(Distance(vertices[i].XY(), vec2f(100, 0)), 8, 1e-4);
            EXPECT_TRUE(i == 6 || vertices[i].z > vertices[i - 1].z);
        }
    }
    EXPECT_EQ(SausageOf<float>({{0, 0, 0}, {100, 0, 0}, {100, 3, 0}})->VertexCount(), 10) << "too short for a join";
}

TEST_F(Tessellation, ASausageThatTurnsBackStaysWithinHalfItsWidthOfTheLine) {
    // The inner edges of these joints meet far behind them, beyond the line's ends, or beyond a short segment.
    const vec3f turnsBack[][3] = {{{0, 0, 0}, {100, 0, 0}, {0, 10, 0}},
                                  {{0, 0, 0}, {100, 0, 0}, {0, -10, 0}},
                                  {{0, 0, 0}, {100, 0, 0}, {92, 2, 0}},
                                  {{0, 0, 0}, {9, 0, 0}, {-90, 4, 0}}};
    for (const auto& line : turnsBack) {
        const Points points(std::begin(line), std::end(line));
        // Projects the point onto each segment and keeps the smallest distance. Clamping t to 0 to
        // 1 measures points beyond a segment from its end. Neighbouring points must differ, or the
        // division is by zero.
        const auto distanceToLine = [&](const vec3f& point) {
            float nearest = std::numeric_limits<float>::max();
            for (std::size_t i = 0; i + 1 < points.size(); ++i) {
                const vec2f along = points[i + 1].XY() - points[i].XY();
                const float t = std::clamp(Dot(point.XY() - points[i].XY(), along) / Dot(along, along), 0.0f, 1.0f);
                nearest = std::min(nearest, Distance(point.XY(), points[i].XY() + along * t));
            }
            return nearest;
        };
        for (const vec3f& position : PositionsOf(*SausageOf(points, 16)))
            EXPECT_LE(distanceToLine(position), 8.001f) << points[2].x << ", " << points[2].y;
    }
}

TEST_F(Tessellation, ASausageBesideAShortSegmentLeavesNoNotchAndStaysWithinHalfItsWidth) {
    // Beside a short segment the corner that the other band leaves to it lies beyond it; at a slight turn, rounding can
    // put the meeting of the inner edges past the joint, and beyond the line's end.
    const struct {
        Points line;
        // A point that the mesh has to cover. In the first case it lies 0.5 before the joint and
        // 7.5 to the inner side, just within the half width of 8; in the last it lies near the
        // middle of the long segment.
        vec2f inner;
    } cases[] = {{{{0, 0, 0}, {100, 0, 0}, {102.5f, 4.33f, 0}}, {99.5f, 7.5f}},
                 {{{0, 0, 0}, {100, 0, 0}, {102.5f, -4.33f, 0}}, {99.5f, -7.5f}},
                 {{{-2.5f, 4.33f, 0}, {0, 0, 0}, {100, 0, 0}}, {0.5f, 7.5f}},
                 {{{453, 120, 0}, {481.064117f, 63.5960579f, 0}, {481.509583f, 62.7007446f, 0}}, {467, 92}}};
    for (const auto& [line, inner] : cases) {
        const std::vector<vec3f> corners = CornersOf(*SausageOf(line, 16));
        // Cross products tell on which side of each edge the point lies. Equal signs, either way
        // round, mean inside, so the winding doesn't matter, and a point on an edge counts as
        // covered.
        const auto isCovered = [&](const vec2f& point) {
            for (std::size_t i = 0; i + 2 < corners.size(); i += 3) {
                const vec2f a = corners[i].XY(), b = corners[i + 1].XY(), c = corners[i + 2].XY();
                const float ab = Cross(b - a, point - a), bc = Cross(c - b, point - b), ca = Cross(a - c, point - c);
                if ((ab >= 0 && bc >= 0 && ca >= 0) || (ab <= 0 && bc <= 0 && ca <= 0)) return true;
            }
            return false;
        };
        const auto distanceToLine = [&](const vec3f& point) {
            float nearest = std::numeric_limits<float>::max();
            for (std::size_t i = 0; i + 1 < line.size(); ++i) {
                const vec2f along = line[i + 1].XY() - line[i].XY();
                const float t = std::clamp(Dot(point.XY() - line[i].XY(), along) / Dot(along, along), 0.0f, 1.0f);
                nearest = std::min(nearest, Distance(point.XY(), line[i].XY() + along * t));
            }
            return nearest;
        };
        EXPECT_TRUE(isCovered(inner)) << line[2].x << ", " << line[2].y;
        for (const vec3f& corner : corners)
            EXPECT_LE(distanceToLine(corner), 8.01f) << line[2].x << ", " << line[2].y;
    }
}

TEST_F(Tessellation, ARibbonThatTurnsBackSweepsItsWholeNibAndNoMore) {
    // Each segment sweeps the parallelogram of the nib; where the line nearly turns back, its edges cross far away.
    const struct {
        vec3f line[3];
        float nibAngle;
    } turnsBack[] = {{{{0, 100, 0}, {200, 100, 0}, {100, 110, 0}}, kPi<float> / 2},
                     {{{71, 177, 0}, {100, 49, 0}, {68, 155, 0}}, 0.25f}};
    constexpr float kWidth = 16;
    for (const auto& [line, nibAngle] : turnsBack) {
        // The nib's whole extent as a vector; `across` in `swept` runs from -0.5 to 0.5 along it.
        // At an angle of π/2 it is (0, -16), so the first segment's edges lie at y = 108 and 92.
        const vec2f nib = vec2f(std::cos(nibAngle), -std::sin(nibAngle)) * kWidth;
        const auto swept = [&](int segment, float along, float across) {
            return Lerp(line[segment].XY(), line[segment + 1].XY(), along) + nib * across;
        };
        // Solves point = from + side * along + nib * across, with `across` from 0 to 1 here;
        // crossing with one vector removes its term. For the first segment `from` is (0, 108) and
        // the area 200 * -16 = -3200, so the point (100, 100) gives -1600 / -3200 = 0.5 for both.
        // A segment parallel to the nib would make the area zero.
        const auto inParallelogram = [&](const vec2f& point, int segment) {
            const vec2f side = line[segment + 1].XY() - line[segment].XY();
            const vec2f from = swept(segment, 0, -0.5f);
            const float area = Cross(side, nib);
            const float along = Cross(point - from, nib) / area;
            const float across = Cross(side, point - from) / area;
            return along > -1e-3f && along < 1 + 1e-3f && across > -1e-3f && across < 1 + 1e-3f;
        };
        const std::vector<vec3f> corners = CornersOf(*SimpleMeshOf(
            Engine::TessellateRibbon(Context(), Points(line, line + 3), nullptr, nullptr, kWidth, nibAngle, true)
                ->RenderGeometry()));
        for (const vec3f& corner : corners)
            EXPECT_TRUE(inParallelogram(corner.XY(), 0) || inParallelogram(corner.XY(), 1)) << nibAngle;

        const auto isCovered = [&](const vec2f& point) {
            for (std::size_t i = 0; i < corners.size(); i += 3) {
                const vec2f a = corners[i].XY(), b = corners[i + 1].XY(), c = corners[i + 2].XY();
                const float ab = Cross(b - a, point - a), bc = Cross(c - b, point - b), ca = Cross(a - c, point - c);
                if ((ab >= 0 && bc >= 0 && ca >= 0) || (ab <= 0 && bc <= 0 && ca <= 0)) return true;
            }
            return false;
        };
        for (int segment = 0; segment < 2; ++segment)
            for (const float along : {0.1f, 0.3f, 0.5f, 0.7f, 0.9f})
                for (const float across : {-0.45f, 0.0f, 0.45f})
                    EXPECT_TRUE(isCovered(swept(segment, along, across))) << nibAngle << " " << segment << " " << along;
    }
}

// The matrix that draws pixels at their place mirrors in some views and not in others, and the device takes the other
// winding for the front under a mirroring one: a sausage faces the viewer all the same.
TEST_F(Tessellation, ASausageFacesTheViewerWhateverIsCulledInEveryView) {
    for (const auto& camera : {PerspectiveCamera(), OrthoCamera(64, 64), PixelCamera(64, 64)}) {
        // The stroke is given in pixels and its world matrix depends on the view, so the camera
        // has to be set before tessellation.
        UseCamera(camera);
        for (const ECull cull : {ECull::None, ECull::Front, ECull::Back}) {
            Cull(cull);
            Clear();
            const auto item = Engine::TessellateSausage(Context(), Points{{8, 32, 0}, {48, 32, 0}, {48, 8, 0}}, nullptr,
                                                        Solid(kRed).Get(), 6, true);
            Context().WorldMatrix(item->WorldMatrix());
            item->Draw(Context(), true);
            const std::string what = "mirrors " + std::to_string(Engine::ScreenToWorldMirrors(Context())) + ", cull " +
                                     std::to_string(int(cull));
            EXPECT_THAT(Pixel(28, 33), IsColor(kRed)) << what;
            EXPECT_THAT(Pixel(48, 20), IsColor(kRed)) << what;
            EXPECT_THAT(Pixel(28, 40), IsColor(kBlack)) << what;
        }
    }
}

TEST_F(Tessellation, SausagesShareBuildersAndMapTheirTexture) {
    VertexBufferBuilder vertices(EVertexFormat::PositionTexCoord);
    IndexBufferBuilder indices;
    // Maps u to 2u + 1 and v to v / 4 + 0.5, so the far corner's (1, 1) becomes (3, 0.75).
    const mat3f band({2, 0, 1}, {0, 0.25f, 0.5f}, {0, 0, 1});
    for (int stroke = 0; stroke < 2; ++stroke)
        EXPECT_TRUE(Engine::TessellateSausage(Context(), vertices, indices, Points{{0, 0, 0}, {9, 0, 0}}, nullptr, 2,
                                              true, &band));

    // A two-point stroke takes four vertices and six indices. Index 6 is the second stroke's first
    // and must be offset by the four vertices already in the builder, or it would refer to the
    // first stroke.
    EXPECT_EQ(indices.Index(6), 4u);
    EXPECT_EQ(VerticesOf(SimpleMesh(EPrimitiveType::PointList, vertices.ToVertexBuffer()))[6], vec4f(9, 1, 3, 0.75f));
}

TEST_F(Tessellation, ASausageLandsOnThePixelsOfItsLineInPerspective) {
    UseCamera(PerspectiveCamera(1, {.eye = {3, 2, -10}}));
    const auto matrix = Make<SharedMatrix>(mat4f::Translation({0, 1, 0}));
    // The indices pick the third and first positions, so the line starts at (-2, 0, -3) and skips
    // (9, 9, 9). The matrix then lifts both ends by 1, which gives the points projected below.
    const auto line = MeshOf(EPrimitiveType::LineStrip, {{2, -3, 4}, {9, 9, 9}, {-2, 0, -3}}, {2, 0});
    const auto item = Engine::TessellateSausage(Context(), *line, matrix.Get(), Solid(kRed).Get(), 6);
    Context().WorldMatrix(item->WorldMatrix());
    item->Draw(Context(), true);

    const vec2f from = PixelOf(Camera(), {-2, 1, -3}, {64, 64}).XY();
    const vec2f to = PixelOf(Camera(), {2, -2, 4}, {64, 64}).XY();
    const vec2f across = Perpendicular(Normalized(to - from));
    // The ends lie at different depths, yet the width must stay 6 pixels near both: an offset of 2
    // is within the half width of 3, and 4 is outside.
    for (const float along : {0.1f, 0.9f}) {
        for (const float offset : {-4.0f, -2.0f, 2.0f, 4.0f}) {
            const vec2i pixel(Lerp(from, to, along) + across * offset);
            EXPECT_THAT(Pixel(pixel.x, pixel.y), IsColor(std::abs(offset) < 3 ? kRed : kBlack));
        }
    }
}

TEST_F(Tessellation, ARibbonIsCutWhereItsEdgesCross) {
    const Points path = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
    const auto ribbonAt = [&](float angle) {
        return AutoPtr(SimpleMeshOf(
            Engine::TessellateRibbon(Context(), path, nullptr, nullptr, 4, angle, true)->RenderGeometry()));
    };
    // The nib is (2.8284, 2.8284), so the edges run 1.4142 to either side of the path. The first
    // segment's edge at y = 1.4142 is cut at x = 10 - 1.4142 = 8.5858, where an edge of the second
    // crosses it. What remains is 7.1716 of 10 long and the segment covers half of the path, so u
    // ends at 0.5 * 0.71716 = 0.3586.
    const auto crossing = ribbonAt(-kPi<float> / 4);
    const vec4f expected[] = {{1.4142f, 1.4142f, 0, 0},
                              {-1.4142f, -1.4142f, 0, 1},
                              {8.5858f, -1.4142f, 0.5f, 1},
                              {8.5858f, 1.4142f, 0.3586f, 0}};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(IsNear(VerticesOf(*crossing)[i], expected[i], 1e-4f)) << i;
    EXPECT_EQ(Triangles(*crossing)[0], (std::array{0, 2, 1}));
    // The next segment's edge is split where the cut corner lies on it, with the u of the distance along that edge.
    const std::vector<vec4f> next = VerticesOf(*crossing);
    ASSERT_EQ(next.size(), 9u);
    const vec4f split = {8.5858f, 1.4142f, 0.5f + 0.5f * 2.8284f / 10, 0};
    EXPECT_EQ(
        std::ranges::count_if(next.begin() + 4, next.end(), [&](const vec4f& v) { return IsNear(v, split, 1e-4f); }),
        1);

    // At the opposite slant the edges meet at the nib's own ends, so nothing is cut and the two
    // segments agree at both vertices of the joint, in place and in texture.
    const std::vector<vec4f> plain = VerticesOf(*ribbonAt(kPi<float> / 4));
    ASSERT_EQ(plain.size(), 8u);
    EXPECT_EQ(plain[3], plain[4]);
    EXPECT_EQ(plain[2], plain[5]);
}

TEST_F(Tessellation, ARibbonCutWhereItsEdgesCrossLeavesNoCornerWithinAnEdge) {
    // A corner that met another triangle's edge between its ends would leave the pixels along that edge to the rounding
    // of two different edges, and some of them undrawn.
    const struct {
        Points path;
        float width;
    } ribbons[] = {{{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, 4},
                   {{{356.95f, 333.79f, 0}, {181.75f, 207.15f, 0}, {131.07f, 426.38f, 0}, {200, 430, 0}}, 28.5f}};
    for (const auto& [path, width] : ribbons) {
        // The angles form two pairs half a turn apart, such as 1.0454 - π = -2.0962: the nib lies
        // on the same line with its ends swapped.
        for (const float angle : {-kPi<float> / 4, 3 * kPi<float> / 4, -2.0962f, 1.0454f}) {
            const std::vector<vec3f> corners = CornersOf(*SimpleMeshOf(
                Engine::TessellateRibbon(Context(), path, nullptr, nullptr, width, angle, true)->RenderGeometry()));
            for (std::size_t i = 0; i < corners.size(); ++i) {
                // The next corner of the same triangle, wrapping at its end: after corner 5 comes
                // 3 + 0 = 3.
                const vec2f from = corners[i].XY(), to = corners[i / 3 * 3 + (i + 1) % 3].XY();
                const float length = Length(to - from);
                for (const vec3f& corner : corners) {
                    // `along` is a fraction of the edge and `off` a distance. The 1e-4 at either
                    // end lets triangles share corners. A zero-length edge gives NaN, for which
                    // the comparisons are false, so it is passed over.
                    const float along = Dot(corner.XY() - from, to - from) / (length * length);
                    const float off = std::abs(Cross(to - from, corner.XY() - from)) / length;
                    EXPECT_FALSE(along > 1e-4f && along < 1 - 1e-4f && off < 1e-3f)
                        << "angle " << angle << ": corner " << corner.x << ", " << corner.y << " within the edge from "
                        << from.x << ", " << from.y << " to " << to.x << ", " << to.y;
                }
            }
        }
    }
}

TEST_F(Tessellation, ARibbonDoesNotFoldOverAfterAShortSegmentBetweenTwoSharpTurns) {
    // The middle segment's own end cuts its edge short of where the corner cut before it lies on that edge: split
    // there, its body would turn back on itself, with a triangle wound the other way.
    const Points path = {{145.13f, 210.5f, 0}, {315.84f, 153.83f, 0}, {199.68f, 72.05f, 0}, {360.19f, 209.07f, 0}};
    for (const float angle : {1.1673f, 1.0454f, -2.0962f}) {
        const std::vector<vec3f> corners = CornersOf(*SimpleMeshOf(
            Engine::TessellateRibbon(Context(), path, nullptr, nullptr, 13.35f, angle, true)->RenderGeometry()));
        for (std::size_t i = 0; i < corners.size(); i += 3) {
            // Twice the signed area. The triangles must be wound so that this is negative, as in
            // the crossing ribbon tested before, whose first triangle gives about -28.3; the small
            // limit lets through slivers of almost no area.
            const float area = Cross(corners[i + 1].XY() - corners[i].XY(), corners[i + 2].XY() - corners[i].XY());
            EXPECT_LT(area, 1e-3f) << "angle " << angle << ": triangle " << i / 3;
        }
    }
}

} // namespace
} // namespace QEL::Testing
