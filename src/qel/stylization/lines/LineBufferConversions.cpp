// How an editable line buffer is read from a mesh, and turned into a mesh or into the symbol library's lines.

#include <qel/stylization/lines/EditableLineBuffer.h>

#include <qel/platform/devices/buffers/BufferCache.h>
#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/devices/picking/LineMappings.h>
#include <qel/stylization/lines/LineConnectivity.h>

#include <algorithm>
#include <numeric>

namespace QEL::Graphics {

namespace {

/// Finds the polylines among the entries of a mesh, and the mesh's vertex for each of theirs.
class PolylineTracer {
public:
    PolylineTracer(const AIndexBuffer* indices, int vertexCount)
        : mIndices(indices, vertexCount), mVertexCount(std::uint32_t(vertexCount)) {}

    void TraceSegments(EPrimitiveType type) {
        for (int segment = 0; segment < CountPrimitives(type, mIndices.Size()); ++segment) {
            const std::uint32_t start = mIndices[ElementOf(type, segment, 0)];
            const std::uint32_t end = mIndices[ElementOf(type, segment, 1)];
            if (start >= mVertexCount || end >= mVertexCount) continue;

            // A segment names its place among the mesh's segments, so that picking finds it there, whatever was
            // left out before it.
            const auto place = std::uint32_t(segment);
            if (IsStrip(type))
                AddSegment(start, end, {start, end, place});
            else if (start != end)
                AddSegment(start, end, {place, place + 1, place});
        }
    }

    /// Takes the start of each segment, and the end of the last.
    void TraceRecord(const LineConnectivity::Record& record) {
        if (record.first < 0 || record.last <= record.first || record.last >= mIndices.Size()) return;

        const int first = int(mVertices.size());
        // Entries come in pairs, so every second one starts a segment. An open record from 0 to 5
        // takes the entries 0, 2, 4 and then 5, four points in all. A closed one from 0 to 4 takes
        // 0, 2 and then 4, three points, and leaves the way back to the closed flag.
        for (int entry = record.first; entry < record.last; entry += 2)
            mVertices.push_back(mIndices[entry]);
        mVertices.push_back(mIndices[record.last]);

        const auto exists = [this](std::uint32_t vertex) { return vertex < mVertexCount; };
        // A single vertex that the mesh lacks discards the whole polyline. Cutting the list back
        // to where it began leaves the earlier ones intact.
        if (std::all_of(mVertices.begin() + first, mVertices.end(), exists))
            mPolylines.push_back({first, int(mVertices.size()) - 1, record.IsClosed()});
        else
            mVertices.resize(first);
    }

    // The mesh's vertex for each new vertex. Polylines count positions in this list, not mesh
    // vertices, so a mesh vertex may occur in it more than once.
    std::vector<std::uint32_t> mVertices;
    std::vector<PolylineDesc> mPolylines;

private:
    void AddSegment(std::uint32_t start, std::uint32_t end, const SegmentIndexDesc& source) {
        // A new polyline starts unless this segment begins at the vertex where the last one ended.
        // The pairs 3 4, 4 5 and 7 8 give the vertices 3 4 5 7 8 and the polylines 0 to 2 and 3 to
        // 4.
        if (mVertices.empty() || mVertices.back() != start) {
            mPolylines.push_back({int(mVertices.size()), int(mVertices.size())});
            mVertices.push_back(start);
        }
        mVertices.push_back(end);
        ++mPolylines.back().last;
        mPolylines.back().segments.push_back(source);
    }

    IndexReader mIndices;
    std::uint32_t mVertexCount;
};

ChannelDesc Gather(const AVertexBuffer& buffer, const VertexField& field, std::span<const std::uint32_t> vertices) {
    // The place is looked up by usage, not by the field itself, so the caller must pass a field
    // that such a lookup finds.
    const ChannelPlace place(&buffer, field.Usage());
    const auto data = place.stream->Snapshot();

    ChannelDesc channel(field);
    channel.mData.reserve(vertices.size() * channel.mStride);
    for (const std::uint32_t vertex : vertices)
        channel.Append(data->Bytes().data() + place.ByteOf(int(vertex)));
    return channel;
}

// Copies the listed vertices in order, repeated ones included. The weights are not asked for, so a
// mesh made from this buffer carries none.
AutoPtr<AVertexBuffer> VertexBufferOf(const EditableLineBuffer& lines, std::span<const std::uint32_t> vertices) {
    const std::size_t size = lines.RecordSize();
    std::vector<std::byte> records(vertices.size() * size);
    for (std::size_t i = 0; i < vertices.size(); ++i)
        lines.GetVertex(int(vertices[i]), std::span(records).subspan(i * size, size));

    const AutoPtr<AVertexBuffer> buffer = BufferCache::Acquire(lines.Format(), std::move(records));
    buffer->IsDynamic(true);
    return buffer;
}

} // namespace

EditableLineBuffer::EditableLineBuffer(IRenderGeom& geometry, const LineConnectivity* connectivity) {
    const SimpleMesh* mesh = SimpleMeshOf(&geometry);
    if (!mesh || mesh->VertexCount() < 1 || CornerCount(mesh->PrimitiveType()) != 2) return;

    const AVertexBuffer& buffer = *mesh->VertexBuffer();
    const AVertexFormat& format = *buffer.VertexFormat();
    if (!format.HasField(EVertexFieldUsage::Position)) return;

    // Tracing comes first because it decides which mesh vertices are copied, how often and in what
    // order. All channels are then gathered from that one list and so agree in length.
    PolylineTracer tracer(mesh->IndexBuffer(), buffer.VertexCount());
    if (connectivity) {
        for (int i = 0; i < connectivity->PolylineCount(); ++i)
            tracer.TraceRecord(connectivity->GetPolyline(i));
    } else {
        tracer.TraceSegments(mesh->PrimitiveType());
    }

    // Of two fields with one usage, take the one that is drawn.
    for (const VertexField& field : format.Fields())
        if (format.FindField(field.Usage()) == &field) AddVertexChannel(Gather(buffer, field, tracer.mVertices));
    mPolylines = std::move(tracer.mPolylines);
}

AutoPtr<SimpleMesh> EditableLineBuffer::GenerateRenderGeom(bool indexed) const {
    if (mChannels.empty() || mPolylines.empty()) return nullptr;

    const auto mappings = Make<LineMappings>();
    IndexBufferBuilder ends(2 * SegmentCount());
    for (const auto [start, end, source] : GetLineSegmentIterator()) {
        // The number of ends so far is the entry of this segment's start: 0 for the first segment,
        // 2 for the second. It suits both forms of the mesh, as a position in the index buffer or,
        // without one, as a vertex number.
        const auto entry = std::uint32_t(ends.IndexCount());
        if (source) mappings->mRecords.push_back({entry, entry + 1, source->start, source->end, source->lineID});
        ends.AddIndex(start);
        ends.AddIndex(end);
    }

    const auto mesh = Make<SimpleMesh>(EPrimitiveType::LineList, nullptr);
    if (indexed) {
        std::vector<std::uint32_t> all(VertexCount());
        std::iota(all.begin(), all.end(), 0);
        mesh->VertexBuffer(VertexBufferOf(*this, all));
        mesh->IndexBuffer(ends.ToIndexBuffer());
    } else {
        // An open polyline from 0 to 2 has the ends 0 1 1 2 and becomes four vertices here,
        // against three vertices and four indices above.
        mesh->VertexBuffer(VertexBufferOf(*this, ends.Indices()));
    }

    if (!mappings->mRecords.empty()) mesh->SetRefCountedAttachment(LineMappings::AttachmentID(), mappings);
    return mesh;
}

std::unique_ptr<Symbols::LineBuffer> EditableLineBuffer::GenerateLineBuffer() const {
    if (!HasPositions()) return nullptr;

    auto lines = std::make_unique<Symbols::LineBuffer>(VertexCount());
    for (const PolylineDesc& polyline : mPolylines) {
        lines->MoveTo(vec3d(Position(polyline.first)));

        for (int index = 0; index < polyline.SegmentCount(); ++index) {
            const auto [start, end, source] = polyline.Segment(index);
            // A closed polyline may already end at the exact position of its first vertex. Its
            // closing segment would then have no length and is dropped; being the last, it can end
            // the loop. In an open polyline no segment ends at the first vertex.
            const bool isClosedAlready = end == polyline.first && Position(start) == Position(end);
            if (isClosedAlready) break;

            if (source)
                lines->LineTo(vec3d(Position(end)), *source);
            else
                lines->LineTo(vec3d(Position(end)));
        }
    }
    return lines;
}

} // namespace QEL::Graphics
