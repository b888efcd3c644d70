/*
 * Checks how line meshes become editable polylines, how those are refined and turned back into
 * meshes, and how connectivity records pick polylines out of a mesh. Most cases place vertex n at
 * x = n, so a polyline printed as text shows directly which vertices it took and in what order.
 * Every segment may carry a source (start, end, line) that must survive refining and mesh
 * generation. The later tests merge connectivities, whose records and indices have to be shifted
 * together, and look them up in a container by render item and type.
 */
#include <qel/platform/devices/buffers/BufferCache.h>
#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferSet.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/picking/LineMappings.h>
#include <qel/platform/objects/models/curves/Polyline.h>
#include <qel/stylization/lines/EditableLineBuffer.h>
#include <qel/stylization/lines/LineConnectivity.h>
#include <support/CapturedReports.h>
#include <support/Meshes.h>

#include <gmock/gmock.h>

namespace QEL::Testing {
namespace {

using namespace Graphics;
using enum EPrimitiveType;
using testing::ElementsAre;

/// Vertex n lies at x = n.
AutoPtr<SimpleMesh> Numbered(EPrimitiveType type, int count, const std::vector<std::uint32_t>& indices = {}) {
    // Without indices the mesh is read in vertex order, so a line list then pairs vertices 0-1,
    // 2-3 and so on.
    std::vector<vec3f> points;
    for (int i = 0; i < count; ++i)
        points.emplace_back(i, 0, 0);
    return MeshOf(type, points, indices);
}

// Shares the mesh's own buffers and records one polyline. The bounds are inclusive places in the
// index list, or in the vertices where there are no indices; they are not vertex numbers.
AutoPtr<LineConnectivity> Connected(const SimpleMesh& mesh, int first, int last, bool closed) {
    const auto connectivity = Make<LineConnectivity>();
    connectivity->mVertexBuffer = mesh.VertexBuffer();
    connectivity->mIndexBuffer = mesh.IndexBuffer();
    connectivity->AddPolyline(first, last, closed);
    return connectivity;
}

/// Such as "0 1 2 o [010 121]": the x of each vertex, whether the polyline is closed, and its sources.
std::string Describe(const EditableLineBuffer& lines) {
    std::ostringstream text;
    for (const PolylineDesc& polyline : lines.Polylines()) {
        for (const vec3f& point : lines.PositionsOf(polyline))
            text << point.x << ' ';
        text << (polyline.closed ? "o [" : "[");
        for (const auto& [start, end, line] : polyline.segments)
            text << start << end << line << ';';
        text << ']';
    }
    return text.str();
}

TEST(EditableLineBuffer, ReadsThePolylinesOfAMesh) {
    /// A polyline that a connectivity names, by its first and last entry.
    struct Record {
        int first;
        int last;
        bool closed = false;
    };
    // In a line list, segment n has the source n, n + 1, n whatever its vertices are: 5-6 as
    // second pair gives 121. In a strip the source names the vertices: 3-1 gives 310. Pairs join
    // into one polyline where they share an index, as unindexed pairs cannot. A record takes the
    // first entry of each pair, then the last entry: 0 to 5 gives 0 2 4 5. Closed, it leaves out
    // that last point, and an even distance such as 0 to 4 also means closed. A record that runs
    // past the entries yields nothing, and polylines from records carry no sources.
    const std::tuple<AutoPtr<SimpleMesh>, std::optional<Record>, const char*> cases[] = {
        {Numbered(LineList, 4, {0, 1, 1, 2, 2, 3}), {}, "0 1 2 3 [010;121;232;]"},
        {Numbered(LineList, 6), {}, "0 1 [010;]2 3 [121;]4 5 [232;]"},
        // A segment's source is its place in the mesh, past those left out: dots and those beyond the vertices.
        {Numbered(LineList, 7, {0, 0, 5, 6}), {}, "5 6 [121;]"},
        {Numbered(LineList, 3, {0, 9, 1, 2}), {}, "1 2 [121;]"},
        {Numbered(LineList, 3, {0, 1, 1, 1, 1, 2}), {}, "0 1 2 [010;232;]"},
        {Numbered(LineStrip, 4, {3, 1, 2}), {}, "3 1 2 [310;121;]"},
        {Numbered(TriangleList, 3), {}, ""},
        {Numbered(LineList, 6), Record{0, 5}, "0 2 4 5 []"},
        {Numbered(LineList, 6), Record{0, 5, true}, "0 2 4 o []"},
        {Numbered(LineList, 8), Record{0, 4}, "0 2 4 o []"},
        {Numbered(LineList, 8), Record{6, 7}, "6 7 []"},
        {Numbered(LineList, 4, {3, 1, 1, 2}), Record{0, 3}, "3 1 2 []"},
        {Numbered(LineList, 6), Record{0, 7}, ""},
    };
    for (const auto& [mesh, record, expected] : cases) {
        const auto connectivity = record ? Connected(*mesh, record->first, record->last, record->closed) : nullptr;
        EXPECT_EQ(Describe(EditableLineBuffer(*mesh, connectivity.Get())), expected);
    }
}

TEST(EditableLineBuffer, TwoStreamsReadLikeTheirInterleavedTwin) {
    VertexBufferBuilder both(EVertexFormat::PositionTexCoord);
    for (const float x : {1.0f, 2.0f, 3.0f}) {
        both.AddPosition(x, 0, 0);
        // Texture coordinates differ from the positions, so a mixed-up channel would show.
        both.TexCoord2D(0, {-x, x});
    }
    const auto streams = Make<VertexBufferSet>();
    for (const EVertexFormat channel : {EVertexFormat::Position, EVertexFormat::TexCoord0}) {
        VertexBufferBuilder one(channel);
        // A builder with a single channel takes just that channel from the interleaved buffer,
        // which splits it into streams.
        one.AddVertexBuffer(*both.ToVertexBuffer());
        streams->AddStream(*one.ToVertexBuffer());
    }

    const EditableLineBuffer split(*Make<SimpleMesh>(LineStrip, streams), nullptr);
    const EditableLineBuffer twin(*Make<SimpleMesh>(LineStrip, both.ToVertexBuffer()), nullptr);
    // The channels are compared by place below, which means something only if both formats list
    // them in the same order.
    ASSERT_TRUE(split.Format().Equals(twin.Format()));
    EXPECT_EQ(split.Channels()[1].mData, twin.Channels()[1].mData);
    EXPECT_EQ(Describe(split), Describe(twin));
}

TEST(EditableLineBuffer, RepacksALayoutWithGaps) {
    VertexFormat gapped;
    // Offsets count floats here: the texture coordinate fills floats 0 and 1, float 2 is a gap
    // marked -1, and the position starts at float 3.
    gapped.AddField({EVertexFieldUsage::Position, EVertexFieldType::Float3, 3});
    gapped.AddField({EVertexFieldUsage::TexCoord, EVertexFieldType::Float2, 0});
    const float records[] = {7, 8, -1, 1, 0, 0, 5, 6, -1, 2, 0, 0};
    const std::span bytes = std::as_bytes(std::span(records));

    SimpleMesh mesh(LineList, BufferCache::Acquire(gapped, {bytes.begin(), bytes.end()}));
    std::array<float, 5> record;
    // Vertex 1 is the second record, 5 6 -1 2 0 0. It comes back as position, then texture
    // coordinate, without the gap: five floats instead of six.
    EditableLineBuffer(mesh, nullptr).GetVertex(1, std::as_writable_bytes(std::span(record)));
    EXPECT_THAT(record, ElementsAre(2, 0, 0, 5, 6));
}

TEST(EditableLineBuffer, RefiningKeepsSourcesAndLoneVertices) {
    const VertexFormat format(EVertexFormat::Position);
    EditableLineBuffer lines(&format);
    const vec3f lone(9, 0, 0);
    // On an empty buffer LineTo has nothing to draw from, so it starts a polyline of one vertex
    // and no segment.
    lines.LineTo(std::as_bytes(std::span(&lone, 1)));
    lines.Append(EditableLineBuffer(*Numbered(LineStrip, 6, {0, 2, 5}), nullptr));

    // One count per segment: the first gains one vertex (0-2 gets 1), the second two (2-5 gets 3
    // and 4). The lone vertex has no segment and uses up no count. Each piece repeats the source
    // of the segment it was cut from, hence 020 twice and 251 three times.
    lines.RefineAllSegmentsUniformly(std::array{1, 2});
    EXPECT_EQ(Describe(lines), "9 []0 1 2 3 4 5 [020;020;251;251;251;]");
}

TEST(EditableLineBuffer, RefiningKeepsEachWeightWithItsVertex) {
    const VertexFormat format(EVertexFormat::Position);
    EditableLineBuffer lines(&format);
    const vec3f points[] = {{9, 0, 0}, {0, 0, 0}, {2, 0, 0}};
    // MoveTo begins a new polyline, so 9 stays alone and the single segment runs from 0 to 2.
    lines.MoveTo(std::as_bytes(std::span(&points[0], 1)), 3);
    lines.MoveTo(std::as_bytes(std::span(&points[1], 1)), 2);
    lines.LineTo(std::as_bytes(std::span(&points[2], 1)), 4);

    lines.RefineAllSegmentsUniformly(std::array{1});
    EXPECT_EQ(Describe(lines), "9 []0 1 2 []");
    // The inserted vertex gets the mean of its neighbours' weights, (2 + 4) / 2 = 3. The lone
    // vertex's weight stays in front; weights that slipped by one vertex would break this order.
    EXPECT_THAT(lines.Weights(), ElementsAre(3, 2, 3, 4));
}

TEST(EditableLineBuffer, RefiningTruncatesIntegerChannelsTowardsZero) {
    VertexFormat format(EVertexFormat::Position);
    format.AppendField(EVertexFieldUsage::Color, EVertexFieldType::PackedColor);
    format.AppendField(TexCoordUsage(0), EVertexFieldType::Short2);
    format.AppendField(TexCoordUsage(1), EVertexFieldType::Int1);
    // Passed to the buffer as raw bytes, so the members must follow the format's fields in order
    // and size: 12 + 4 + 4 + 4 bytes, with no padding between them.
    struct Vertex {
        vec3f position;
        std::array<std::uint8_t, 4> color;
        std::array<std::int16_t, 2> shorts;
        std::int32_t integer;
    };
    const Vertex ends[] = {{{0, 0, 0}, {0, 255}, {0, 0}, 0}, {{3, 0, 0}, {2, 0}, {-2, 2}, -2}};

    EditableLineBuffer lines(&format);
    for (const Vertex& vertex : ends)
        lines.LineTo(std::as_bytes(std::span(&vertex, 1)));
    lines.RefineAllSegmentsUniformly(std::array{2});

    // A third and two thirds of the way: 0.67 and 1.33 of 2 become 0 and 1, and of -2 become 0 and -1.
    ASSERT_EQ(lines.VertexCount(), 4);
    // The falling colour channel goes from 255 to 0, through 170 and 85. Rounding down instead of
    // towards zero would turn the negative values into -1 and -2.
    const Vertex expected[] = {{{1, 0, 0}, {0, 170}, {0, 0}, 0}, {{2, 0, 0}, {1, 85}, {-1, 1}, -1}};
    for (int i = 0; i < 2; ++i) {
        Vertex inserted;
        // Vertex 0 is the first end, so the inserted ones are 1 and 2.
        lines.GetVertex(i + 1, std::as_writable_bytes(std::span(&inserted, 1)));
        EXPECT_EQ(inserted.position, expected[i].position);
        EXPECT_EQ(inserted.color, expected[i].color);
        EXPECT_EQ(inserted.shorts, expected[i].shorts);
        EXPECT_EQ(inserted.integer, expected[i].integer);
    }
}

TEST(EditableLineBuffer, TheClosingSegmentKeepsItsSourceInEveryForm) {
    EditableLineBuffer lines(*Numbered(LineStrip, 3), nullptr);
    lines.Polylines()[0].closed = true;
    lines.Polylines()[0].segments.push_back({2, 0, 7});

    for (const bool indexed : {false, true}) {
        const auto mesh = lines.GenerateRenderGeom(indexed);
        EXPECT_EQ(CornersOf(*mesh), CornersOf(*Numbered(LineList, 3, {0, 1, 1, 2, 2, 0})));
        // The first two numbers are the segment's corners in the generated list, 4 and 5 for the
        // third pair, and the rest is its source. They are the same with and without indices, so
        // they count corners, not vertices.
        EXPECT_EQ(mesh->GetAttachment<LineMappings>(LineMappings::AttachmentID())->mRecords.back(),
                  (LineMappingDesc{4, 5, 2, 0, 7}));
    }
    EXPECT_EQ(lines.GenerateLineBuffer()->SegmentSource(0, 2).lineID, 7u);
}

TEST(LineConnectivity, MergedRecordsStillNameTheirPoints) {
    const auto a = Connected(*Numbered(LineList, 3, {0, 1, 1, 2, 2, 0}), 0, 5, true);
    const auto b = Connected(*Numbered(LineList, 4, {3, 1}), 0, 1, false);
    LineConnectivity merged;
    // The second mesh goes behind the first: its indices 3 and 1 move up by three vertices to 6
    // and 4, and its record 0 to 1 moves up by six indices to 6 to 7.
    ASSERT_TRUE(LineConnectivity::Merge(*a, *b, merged));

    Polyline<float> polyline;
    // The result tells whether the polyline is closed, not whether it was found: the second call
    // answers false and still replaces the points.
    EXPECT_TRUE(merged.GetPolyline(0, polyline));
    EXPECT_EQ(polyline.PointCount(), 3);
    EXPECT_FALSE(merged.GetPolyline(1, polyline));
    EXPECT_THAT(polyline.Points(), ElementsAre(vec3f(3, 0, 0), vec3f(1, 0, 0)));
    // Two indices for the open segment and six for the closed triangle.
    EXPECT_EQ(merged.GetPolylinesForRender(std::array{1, 0})->IndexCount(), 8);

    // With b's four vertices this would make 65539, more than 16-bit indices can reach. Merging an
    // indexed connectivity with an unindexed one fails as well.
    const auto full = Connected(*Numbered(LineList, 65535, {0, 1}), 0, 1, false);
    EXPECT_FALSE(LineConnectivity::Merge(*full, *b, merged));
    EXPECT_FALSE(LineConnectivity::Merge(*a, *Connected(*Numbered(LineList, 2), 0, 1, false), merged));
    // Failed merges leave the earlier result as it was. The closed polyline, added as 0 to 5, is
    // stored as 0 to 4; the even distance marks it closed.
    EXPECT_THAT(merged.Records(), ElementsAre(0, 4, 6, 7));
}

TEST(LineConnectivity, OnlyIndexedPolylinesCanBeDrawnByThemselves) {
    const CapturedReports reports;
    // Without an index buffer the call returns null and warns. The capture must exist before it to
    // receive the warning.
    EXPECT_FALSE(Connected(*Numbered(LineList, 2), 0, 1, false)->GetPolylinesForRender(std::array{0}));
    EXPECT_THAT(reports.Warnings(), ElementsAre("Currently not supported."));
}

TEST(LineConnectivityContainer, FindsTheFirstOfAnItemAndClearsByType) {
    const RenderItem item;
    LineConnectivityContainer container;
    // Holds references of its own, so the entries can still be compared after the container lets
    // go of them.
    std::vector<AutoPtr<LineConnectivity>> added;
    for (const int type : {0, 1, 0, 1}) {
        added.push_back(Make<LineConnectivity>());
        added.back()->mpRenderItem = &item;
        added.back()->mType = ConnectivityType(type);
        container.AddConnectivity(added.back());
    }
    EXPECT_EQ(container.GetConnectivity(&item), added[0].Get());

    // Clearing the edges takes out entries 0 and 2. Removing by item then takes just the first
    // match, entry 1, and null matches nothing, which leaves entry 3.
    container.Clear(ConnectivityType::Edges);
    container.RemoveConnectivity(&item);
    container.RemoveConnectivity(nullptr);
    EXPECT_THAT(container.Connectivities(), ElementsAre(added[3]));

    container.Clear();
    EXPECT_FALSE(container.GetConnectivity(&item));
}

} // namespace
} // namespace QEL::Testing
