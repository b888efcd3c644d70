/*
 * Describes polylines as pairs of entries in a line list and reads them back as points or index
 * ranges. Whether a polyline is closed is not stored apart but follows from the parity of its
 * pair. Merging joins two descriptions with their buffers and shifts the second one's indices and
 * records to match. A container attached to a render node holds the connectivities and finds them
 * by the address of their item.
 */
#include <qel/stylization/lines/LineConnectivity.h>

#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/models/curves/Polyline.h>
#include <qel/toolkit/nodes/ARenderNode.h>

#include <algorithm>

namespace QEL::Graphics {

namespace {

bool HaveMatchingBuffers(const LineConnectivity& a, const LineConnectivity& b) {
    const auto isPlain = [](const AutoPtr<AVertexBuffer>& buffer) { return buffer && buffer->StreamCount() == 1; };
    if (!isPlain(a.mVertexBuffer) || !isPlain(b.mVertexBuffer)) return false;
    if (a.mVertexBuffer->VertexFormat() != b.mVertexBuffer->VertexFormat()) return false;

    if (!a.mIndexBuffer || !b.mIndexBuffer) return !a.mIndexBuffer && !b.mIndexBuffer;
    return a.mIndexBuffer->IndexWidth() == b.mIndexBuffer->IndexWidth();
}

} // namespace

void LineConnectivity::AddPolyline(int first, int last, bool closed) {
    // Whole segments fill an even number of entries, so first and last differ in parity; a closed
    // polyline gives up one entry and they agree. Entries 0 to 5 are stored as 0, 5 when open and
    // as 0, 4 when closed.
    mRecords.insert(mRecords.end(), {first, closed ? last - 1 : last});
}

bool LineConnectivity::GetPolyline(int index, Polyline<float>& out) const {
    const Record record = GetPolyline(index);
    const PositionReader positions(mVertexBuffer.Get());
    const IndexReader vertices(mIndexBuffer.Get(), positions.Size());

    ListOfPoints3D<float> points;
    const int last = std::min(record.last, vertices.Size() - 1);
    // Takes the first entry, then the end of each segment: 0, 1, 3, 5 for an open record from 0 to
    // 5. A closed one from 0 to 4 stops after 0, 1, 3, before the repeated first point.
    for (int entry = record.first; entry >= 0 && entry <= last; entry += entry == record.first ? 1 : 2)
        if (vertices[entry] < std::uint32_t(positions.Size())) points.push_back(positions[int(vertices[entry])]);

    out.Points(std::move(points));
    out.IsClosed(record.IsClosed());
    return record.IsClosed();
}

AutoPtr<AIndexBuffer> LineConnectivity::GetPolylinesForRender(std::span<const int> polylines) const {
    if (!mIndexBuffer) {
        Sys::Warning(L"Currently not supported.");
        return nullptr;
    }

    IndexBufferBuilder indices;
    for (const int polyline : polylines) {
        const Record record = GetPolyline(polyline);
        // A closed record lacks its closing entry, hence the 2: both 0 to 5 open and 0 to 4 closed
        // copy 6 entries.
        indices.AddIndexRange(*mIndexBuffer, record.first, record.last - record.first + (record.IsClosed() ? 2 : 1));
    }
    return indices.ToIndexBuffer(mIndexBuffer->IndexWidth());
}

bool LineConnectivity::Merge(const LineConnectivity& a, const LineConnectivity& b, LineConnectivity& result) {
    if (!HaveMatchingBuffers(a, b)) return false;

    const int vertexOffset = a.mVertexBuffer->VertexCount();
    AutoPtr<AIndexBuffer> mergedIndices;
    if (a.mIndexBuffer) {
        IndexBufferBuilder indices;
        indices.AddIndexRange(*a.mIndexBuffer, 0, a.mIndexBuffer->IndexCount());
        indices.AddIndexRange(*b.mIndexBuffer, 0, b.mIndexBuffer->IndexCount(), vertexOffset);
        mergedIndices = indices.ToIndexBuffer(a.mIndexBuffer->IndexWidth());
        // Shifted indices can outgrow their width: with 40000 and 30000 vertices they may reach
        // 69999, too much for 16 bits. The result is still untouched here.
        if (mergedIndices->IndexWidth() != a.mIndexBuffer->IndexWidth()) return false;
    }

    VertexBufferBuilder vertices(*a.mVertexBuffer->VertexFormat());
    vertices.AddVertexBuffer(*a.mVertexBuffer);
    vertices.AddVertexBuffer(*b.mVertexBuffer);

    const int entryOffset = a.mIndexBuffer ? a.mIndexBuffer->IndexCount() : vertexOffset;
    std::vector<int> records = a.mRecords;
    // Both ends move by the same amount, which keeps their parity and so the closed flag: behind
    // 12 entries, 0, 4 becomes 12, 16.
    for (const int entry : b.mRecords)
        records.push_back(entry + entryOffset);

    // Written only now, since the result may be one of the sources read above. Its item and type
    // stay as they were.
    result.mRecords = std::move(records);
    result.mVertexBuffer = vertices.ToVertexBuffer();
    result.mIndexBuffer = std::move(mergedIndices);
    return true;
}

LineConnectivity* LineConnectivityContainer::Find(const ARenderNode* node, const IRenderItem* item) {
    const auto* container = node ? node->GetAttachment<LineConnectivityContainer>(InterfaceID()) : nullptr;
    return container ? container->GetConnectivity(item) : nullptr;
}

void LineConnectivityContainer::AddConnectivity(AutoPtr<LineConnectivity> connectivity) {
    if (connectivity) mConnectivities.push_back(std::move(connectivity));
}

LineConnectivity* LineConnectivityContainer::GetConnectivity(const IRenderItem* item) const {
    for (const AutoPtr<LineConnectivity>& connectivity : mConnectivities)
        if (connectivity->mpRenderItem == item) return connectivity.Get();
    return nullptr;
}

void LineConnectivityContainer::RemoveConnectivity(const IRenderItem* item) {
    // Without a match this searches for null, which the list does not contain because adding
    // ignores it. Only the first match goes; a later one for the same item then takes its place.
    const auto found = std::find(mConnectivities.begin(), mConnectivities.end(), GetConnectivity(item));
    if (found != mConnectivities.end()) mConnectivities.erase(found);
}

void LineConnectivityContainer::Clear(ConnectivityType type) {
    std::erase_if(mConnectivities, [type](const AutoPtr<LineConnectivity>& connectivity) {
        return type == ConnectivityType::Any || connectivity->mType == type;
    });
}

} // namespace QEL::Graphics
