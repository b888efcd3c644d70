/*
 * Checks the table of edges built from a triangle mesh, and the two steps that work on it:
 * ConnectEdges links a selection of edges into chains, and ClipEdges cuts the chains to a view.
 * Edges are numbered from 1, which leaves the sign of a chain entry free to tell the direction in
 * which the edge is walked. ClipEdges answers with one result per chain entry in the same order,
 * so the tests read both by one index. Most meshes here are one or two triangles, small enough to
 * know each edge number in advance.
 */
#include <qel/edges/table/EdgeChains.h>
#include <qel/edges/table/TempEdge.h>
#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <support/Meshes.h>

#include <gmock/gmock.h>

#include <limits>
#include <ranges>

namespace QEL::Graphics {
namespace {

using enum EPrimitiveType;
using Testing::MeshOf;

/// The records as (vertex0, vertex1, face0, face1), and their crease cosines and flags.
struct Summary {
    // Flattens a table so that two can be compared as a whole. A hanging edge has no second face
    // to measure against and adds no cosine, so creases can be shorter than edges and does not
    // share its indices.
    explicit Summary(const TempEdge& table) {
        for (int e = 1; e <= table.EdgeCount(); ++e) {
            edges.push_back({table[e].vertex0, table[e].vertex1, table[e].face0, table[e].face1});
            if (!table[e].IsHanging()) creases.push_back(table[e].creaseCos);
            flags.push_back(table[e].flags);
        }
    }

    bool operator==(const Summary&) const = default;

    std::vector<std::array<int, 4>> edges;
    std::vector<float> creases;
    std::vector<EdgeFlags> flags;
};

// Builds the same triangles with indices of either width, so that only the width differs between
// two tables.
AutoPtr<SimpleMesh> Indexed(const std::vector<vec3f>& positions, const std::vector<std::uint32_t>& indices,
                            EIndexWidth width) {
    VertexBufferBuilder vertices;
    vertices.AddVertices(positions);
    IndexBufferBuilder builder;
    builder.AddIndices(indices);
    return Make<SimpleMesh>(TriangleList, vertices.ToVertexBuffer(), builder.ToIndexBuffer(width));
}

const std::vector<vec3f> kTetrahedron{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
// Each edge is walked once in each direction, as on any closed mesh of one winding: 0 to 1 in the
// second triangle and 1 to 0 in the first. Twelve sides therefore make six records.
const std::vector<std::uint32_t> kTetrahedronFaces{0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 0, 3};

TEST(EdgeTable, AClosedMeshHasOneRecordPerEdgeAndALoneTriangleThreeHangingOnes) {
    const TempEdge closed(*MeshOf(TriangleList, kTetrahedron, kTetrahedronFaces));
    ASSERT_EQ(closed.EdgeCount(), 6);
    for (int e = 1; e <= 6; ++e) {
        EXPECT_FALSE(closed[e].IsHanging());
        EXPECT_GT(closed[e].face0, closed[e].face1) << "the later triangle records the edge";
        // Face 2 is the slanted one; the other three meet at right angles.
        const bool slanted = closed[e].face0 == 2 || closed[e].face1 == 2;
        // The cosine is the product of the two unit normals. The slanted face has (1, 1, 1) /
        // sqrt(3) and its neighbours have normals such as (-1, 0, 0), which gives -0.577.
        EXPECT_NEAR(closed[e].creaseCos, slanted ? -1 / std::sqrt(3.0f) : 0, 1e-6);
    }

    const TempEdge lone(*MeshOf(TriangleList, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    // The -1 stands in face1 where there is no second triangle.
    EXPECT_EQ(Summary(lone).edges, (std::vector<std::array<int, 4>>{{0, 1, 0, -1}, {1, 2, 0, -1}, {2, 0, 0, -1}}));

    const TempEdge none(*MeshOf(TriangleList, {}));
    EXPECT_EQ(none.EdgeCount(), 0);
}

TEST(EdgeTable, SixteenAndThirtyTwoBitIndicesGiveTheSameTable) {
    const TempEdge narrow(*Indexed(kTetrahedron, kTetrahedronFaces, EIndexWidth::Bits16));
    const TempEdge wide(*Indexed(kTetrahedron, kTetrahedronFaces, EIndexWidth::Bits32));
    EXPECT_EQ(Summary(narrow), Summary(wide));
    EXPECT_EQ(narrow.EdgeCount(), 6);
}

TEST(EdgeTable, FoldsAreMeasuredByTheirFaceNormals) {
    struct Case {
        const char* name;
        std::vector<vec3f> positions;
        float creaseCos;
        EdgeFlags flags;
    };
    // The second triangle runs back along the first one's edge from (0, 0, 0) to (1, 0, 0).
    for (const auto& [name, third, creaseCos, flags] : {
             Case{"coplanar", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, -1, 0}}, 1, EdgeFlags::Flat},
             Case{"a right angle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 1}}, 0, EdgeFlags::None},
             Case{"without area", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}}, 0, EdgeFlags::None},
         }) {
        SCOPED_TRACE(name);
        const TempEdge table(*MeshOf(TriangleList, third, {0, 1, 2, 1, 0, 3}));
        // Two triangles have six sides, and the shared one is recorded once. The range below
        // therefore runs over 1 to 5, as the end of iota is left out.
        ASSERT_EQ(table.EdgeCount(), 5);
        const auto shared = std::ranges::find_if(std::views::iota(1, 6), [&](int e) { return !table[e].IsHanging(); });
        EXPECT_FLOAT_EQ(table[*shared].creaseCos, creaseCos);
        EXPECT_EQ(table[*shared].flags & ~EdgeFlags::BehindNeighbour, flags);
        // Whether a fold turns toward or away is masked out above, but a flat edge does neither
        // and must not carry the mark.
        if (flags == EdgeFlags::Flat) {
            EXPECT_FALSE(HasAny(table[*shared].flags, EdgeFlags::BehindNeighbour));
        }
    }
}

TEST(EdgeTable, FoldsAreMeasuredAlikeAtEveryScale) {
    // The squares of cross products leave the range of floats for triangles this small or this large.
    for (const float scale : {1e-12f, 1.0f, 1e25f}) {
        for (const auto& [fourth, creaseCos, flags] :
             {std::tuple{vec3f(1, -1, 0), 1.0f, EdgeFlags::Flat}, std::tuple{vec3f(1, 0, 1), 0.0f, EdgeFlags::None}}) {
            std::vector<vec3f> positions{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, fourth};
            for (vec3f& position : positions)
                position = position * scale;
            const TempEdge table(*MeshOf(TriangleList, positions, {0, 1, 2, 1, 0, 3}));
            const auto shared =
                std::ranges::find_if(std::views::iota(1, 6), [&](int e) { return !table[e].IsHanging(); });
            EXPECT_NEAR(table[*shared].creaseCos, creaseCos, 1e-6) << scale;
            EXPECT_EQ(table[*shared].flags & ~EdgeFlags::BehindNeighbour, flags) << scale;
        }
    }
}

TEST(EdgeTable, VerticesInOnePlaceShareTheirEdges) {
    // Two triangles of a square, each with vertices of its own.
    const TempEdge table(*MeshOf(TriangleList, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}}));
    EXPECT_EQ(table.EdgeCount(), 5) << "the diagonal is shared";
    // Vertices 0 and 5 lie in one place, as do 2 and 3, and the lowest index stands for each
    // place. Edges can be asked for by any of the vertices, with the same answer.
    EXPECT_EQ(table.Mesh().Representative(5), 0);
    EXPECT_EQ(table.Mesh().Representative(3), 2);
    EXPECT_TRUE(std::ranges::equal(table.EdgesAt(5), table.EdgesAt(0)));
    EXPECT_EQ(table.EdgesAt(0).size(), 3u) << "two sides and the diagonal";
}

TEST(EdgeTable, ChainsOfFewerThanThreeEdgesAreFollowedBackwardFromTheirFirst) {
    // The hanging edges of a triangle: 1 runs from vertex 0 to 1, 2 from 1 to 2, 3 from 2 to 0.
    const TempEdge table(*MeshOf(TriangleList, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    // Cuts the flat list of entries into one list per chain. Only the whole triangle can close
    // here, so closed has to go with a count of 3.
    const auto chainsOf = [&](std::vector<int> selection) {
        const EdgeChains chains = ConnectEdges(table, selection);
        std::vector<std::vector<int>> result;
        for (const auto& [first, count, closed] : chains.ranges) {
            result.emplace_back(chains.entries.begin() + first, chains.entries.begin() + first + count);
            EXPECT_EQ(closed, count == 3);
        }
        return result;
    };

    // Walked backward, edge 1 goes from vertex 1 to 0, where only the unselected edge 3 would go
    // on, so the chain ends. Edge 2 is left to make a chain of its own, although the two meet at
    // vertex 1.
    EXPECT_EQ(chainsOf({1, 2}), (std::vector<std::vector<int>>{{-1}, {-2}})) << "the forward run from 1 is undone";
    // The same two edges with 2 first make one chain: from vertex 2 back to 1, and on from 1 back
    // to 0. The order of the selection decides.
    EXPECT_EQ(chainsOf({2, 1}), (std::vector<std::vector<int>>{{-2, -1}}));
    // Three edges are enough to keep the forward run, which starts at edge 2 and comes back to
    // vertex 1.
    EXPECT_EQ(chainsOf({2, 3, 1}), (std::vector<std::vector<int>>{{2, 3, 1}}));
    EXPECT_TRUE(chainsOf({}).empty());
}

TEST(EdgeTable, AnEdgeWithAnEndThatIsNotFiniteIsOutOfView) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const vec3f& far : {vec3f(nan, 0.5f, 0.5f), vec3f(0.5f, inf, 0.5f)}) {
        // The hanging edges of a triangle of which one corner is not finite, in a parallel view of the unit cube.
        const TempEdge table(*MeshOf(TriangleList, {{0, 0, 0.5f}, {0.5f, 0, 0.5f}, far}));
        const std::vector selection{1, 2, 3};
        const EdgeChains chains = ConnectEdges(table, selection);
        const auto clipped = ClipEdges(table, chains, {mat4f(), false});
        ASSERT_EQ(clipped.size(), 3u);
        for (std::size_t i = 0; i < clipped.size(); ++i) {
            // Edge 1 joins the two finite corners; 2 and 3 end in the third. The sign is dropped
            // because it only gives the direction. Comparisons with NaN are false, so a test that
            // merely asks whether a point is outside would let such an edge through.
            const bool touchesFar = std::abs(chains.entries[i]) != 1;
            EXPECT_EQ(clipped[i].rejected, touchesFar) << "entry " << chains.entries[i];
        }
    }
}

TEST(EdgeTable, AnEdgeWithAnEndThatIsNotFiniteIsLeftOutAlsoWhenNotClipped) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const vec3f first(0, 0, 0.5f), second(0.5f, 0, 0.5f);
    for (const vec3f& far : {vec3f(nan, 0.5f, 0.5f), vec3f(0.5f, -inf, 0.5f)}) {
        TempEdge table(*MeshOf(TriangleList, {first, second, far}));
        const ADrawContext context;
        std::vector<vec3f> points;
        // Leaving out the two edges with a bad end is not a failure: the call still returns true,
        // and the points hold just the two ends of edge 1, in either order.
        EXPECT_TRUE(table.GetFeatureEdges(context, mat4f(), FeatureCriteria{}, points, nullptr));
        EXPECT_THAT(points, testing::UnorderedElementsAre(first, second)) << testing::PrintToString(far);
    }
}

TEST(EdgeTable, ALongEdgeThroughTheEyeKeepsItsNearPartHoweverFarItsOtherEnd) {
    // Points are row vectors, so w becomes z while x and y stay as they are. A point is in view
    // sideways where |x| and |y| are at most z, and y = -1 meets that from z = 1 on.
    mat4f toClip;
    toClip[2][2] = 0.5f;
    toClip[2][3] = 1;
    toClip[3][3] = 0;
    for (const float far : {1e2f, 1e4f, 1e6f}) {
        // A ground line a unit below the eye, from far ahead to behind the eye: in view from depth 1 on.
        const TempEdge table(*MeshOf(TriangleList, {{0, -1, far}, {0, -1, -1}, {5, -1, -1}}));
        const std::vector selection{1, 2, 3};
        const EdgeChains chains = ConnectEdges(table, selection);
        const auto clipped = ClipEdges(table, chains, {toClip, true});
        for (std::size_t i = 0; i < clipped.size(); ++i) {
            // Picks out the long edge, the only one with both ends at x = 0; the other two run to
            // x = 5.
            if (clipped[i].start.x != 0 || clipped[i].end.x != 0) continue;
            const float nearest = std::min(clipped[i].start.z, clipped[i].end.z);
            EXPECT_FALSE(clipped[i].rejected);
            // The tolerance does not grow with the distance. At 1e6 neighbouring floats just below
            // are 0.0625 apart, so a cut point reckoned from the far end would lose most of the
            // tolerance to rounding alone.
            EXPECT_NEAR(nearest, 1.0f, 0.1f) << "far " << far << " entry " << chains.entries[i];
        }
    }
}

TEST(EdgeTable, AnEdgeOfATinySceneSeenCloseStaysInViewAndOneThroughTheEyeIsCut) {
    // A view whose w is the depth, and whose depth range is half of it: the frustum of a right angle from the eye.
    mat4f toClip;
    toClip[2][2] = 0.5f;
    toClip[2][3] = 1;
    toClip[3][3] = 0;
    // The hanging edges of a triangle some 2e-6 across, 7e-6 in front of the eye, and of one whose corner lies
    // behind it.
    const TempEdge tiny(*MeshOf(TriangleList, {{-1e-6f, 0, 7e-6f}, {1e-6f, 0, 7e-6f}, {0, 1e-6f, 8e-6f}}));
    const TempEdge through(*MeshOf(TriangleList, {{0, 0, 1}, {0.5f, 0, 1}, {0, 0, -1}}));
    const std::vector selection{1, 2, 3};
    for (const TempEdge* table : {&tiny, &through}) {
        const EdgeChains chains = ConnectEdges(*table, selection);
        const auto clipped = ClipEdges(*table, chains, {toClip, true});
        ASSERT_EQ(clipped.size(), 3u);
        for (std::size_t i = 0; i < clipped.size(); ++i) {
            // In the second triangle only the corner at z = -1 is behind the eye. Edges 2 and 3
            // end there and must be shortened, not rejected, while edge 1 stays whole.
            const bool behind = table == &through && std::abs(chains.entries[i]) != 1;
            EXPECT_FALSE(clipped[i].rejected) << "entry " << chains.entries[i];
            EXPECT_EQ(clipped[i].startClipped || clipped[i].endClipped, behind) << "entry " << chains.entries[i];
            for (const vec3f& end : {clipped[i].start, clipped[i].end})
                EXPECT_GE(end.z, 0) << "entry " << chains.entries[i];
        }
    }
}

} // namespace
} // namespace QEL::Graphics
