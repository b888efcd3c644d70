/*
 * Walks every contour once and fills two lists side by side, an indexed line list and a point list
 * without indices, then turns each list into a mesh. While vertices are added it notes which
 * source drew which entries, and these records travel with the finished geometry as an attachment.
 * Both lists get the same source id, so their mappings can be recognised as coming from one
 * buffer. A list must be complete before it is finished, since finishing moves its records away.
 */
#include <qel/stylization/fragments/ThinLines.h>

#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/meshes/CoherentSplitMesh.h>
#include <qel/platform/devices/picking/LineMappings.h>

#include <algorithm>

namespace QEL::Graphics {

namespace {

constexpr double kDotInPixels = 0.01;
constexpr double kDotInModelUnits = 0.0001;

bool IsDot(std::span<const vec3d> contour, bool screenSpace) {
    if (contour.size() != 2) return false;

    const vec3d gap = Abs(contour[1] - contour[0]);
    // On the screen depth does not count: two points that differ only in z make a dot there, but
    // in model units they make a segment once z differs by 0.0001 or more.
    return screenSpace ? std::max(gap.x, gap.y) < kDotInPixels : std::max({gap.x, gap.y, gap.z}) < kDotInModelUnits;
}

/// The address of the buffer would not do: it is soon freed, and the next one may get the same.
const void* NewSourceID() {
    static std::atomic<std::uintptr_t> sLast = 0;
    return reinterpret_cast<const void*>(++sLast); // NOLINT(performance-no-int-to-ptr): never read through
}

/// A line list or a point list in the making.
struct MappedList {
    /// Notes that the entries from `first` to `last` draw that segment.
    void Map(int first, int last, const Symbols::LineBuffer& lines, int contour, int segment) {
        if (!lines.HasSources()) return;

        const bool bySegment = lines.HasSegmentSources();
        const auto [start, end, line] =
            bySegment ? lines.SegmentSource(contour, segment) : lines.ContourSource(contour);
        // With sources by contour, neighbouring entries of one line share a record: a contour of
        // four points adds the index pairs 0-1, 2-3 and 4-5, which end up as one record from 0 to
        // 5. With sources by segment each call gets its own.
        if (!bySegment && !records.empty() && records.back().lineID == line)
            records.back().last = std::uint32_t(last);
        else
            records.push_back({std::uint32_t(first), std::uint32_t(last), start, end, line});
    }

    void Finish(int maxPrimitives, const void* source, GeomList& out) {
        // An empty list must leave before anything is pushed, because the attachment below goes to
        // the last geometry in `out`.
        if (vertices.VertexCount() == 0) return;

        const AutoPtr<AIndexBuffer> indexBuffer = indices.IndexCount() > 0 ? indices.ToIndexBuffer() : nullptr;
        const auto mesh = Make<SimpleMesh>(type, vertices.ToVertexBuffer(), indexBuffer);
        if (mesh->PrimitiveCount() > maxPrimitives)
            out.push_back(Make<CoherentSplitMesh>(type, *mesh->VertexBuffer(), indexBuffer.Get()));
        else
            out.push_back(mesh);
        if (records.empty()) return;

        const auto mappings = Make<LineMappings>();
        mappings->mRecords = std::move(records);
        mappings->mpSource = source;
        out.back()->SetRefCountedAttachment(LineMappings::AttachmentID(), mappings);
    }

    EPrimitiveType type;
    VertexBufferBuilder vertices;
    IndexBufferBuilder indices;
    std::vector<LineMappingDesc> records{};
};

} // namespace

GeomList LineBufferToRenderGeoms(const ADrawContext& context, const Symbols::LineBuffer& lines, bool screenSpace) {
    const int count = lines.PointCount();
    MappedList segments{EPrimitiveType::LineList, VertexBufferBuilder(EVertexFormat::Position, count),
                        IndexBufferBuilder(2 * count)};
    MappedList dots{EPrimitiveType::PointList, VertexBufferBuilder(EVertexFormat::Position, count),
                    IndexBufferBuilder()};

    for (int contour = 0; contour < lines.ContourCount(); ++contour) {
        const std::span<const vec3d> points = lines.Contour(contour);
        for (int segment = 0; segment + 1 < int(points.size()); ++segment) {
            dots.Map(dots.vertices.VertexCount(), dots.vertices.VertexCount(), lines, contour, segment);
            dots.vertices.AddPosition(vec3f(points[segment]));
            // A dot leaves only its point and adds nothing to the line list.
            if (IsDot(points, screenSpace)) break;

            if (segment == 0) segments.vertices.AddPosition(vec3f(points.front()));
            segments.Map(segments.indices.IndexCount(), segments.indices.IndexCount() + 1, lines, contour, segment);
            // Neighbouring segments share a vertex: points a, b, c become vertices 0, 1, 2 and
            // indices 0, 1, 1, 2. The second index names the vertex that is added right after it.
            segments.indices.AddIndex(segments.vertices.VertexCount() - 1);
            segments.indices.AddIndex(segments.vertices.VertexCount());
            segments.vertices.AddPosition(vec3f(points[segment + 1]));
        }
    }

    const AVirtualDevice* device = context.VirtualDevice();
    const int maxPrimitives = device ? device->Caps().maxPrimitiveCount : std::numeric_limits<int>::max();
    const void* source = NewSourceID();

    GeomList geometries;
    segments.Finish(maxPrimitives, source, geometries);
    dots.Finish(maxPrimitives, source, geometries);
    return geometries;
}

} // namespace QEL::Graphics
