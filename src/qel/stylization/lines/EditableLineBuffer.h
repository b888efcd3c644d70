#pragma once

#include <qel/platform/devices/buffers/VertexFormat.h>
#include <qel/platform/symbols/LineBuffer.h>
#include <qel/toolkit/Forward.h>

#include <memory>

namespace QEL::Devices {
class SimpleMesh;
}

namespace QEL::Graphics {

class LineConnectivity;

/// Where a segment came from, for picking.
using SegmentIndexDesc = Symbols::SourceIndices;

/// One field of all vertices, packed.
struct ChannelDesc {
    explicit ChannelDesc(const VertexField& field) : mField(field), mStride(field.SizeInMemory()) {}

    int Count() const { return mStride > 0 ? int(mData.size() / mStride) : 0; }
    const std::byte* Element(int vertex) const { return mData.data() + vertex * mStride; }
    void Append(const std::byte* element) { mData.insert(mData.end(), element, element + mStride); }
    /// Writes the value at `t` between two vertices, computed in single precision. Integers are truncated.
    void Interpolate(int from, int to, float t, std::byte* element) const;

    VertexField mField;
    std::size_t mStride; ///< In bytes.
    std::vector<std::byte> mData;
};

/// A segment of a polyline, by its vertices.
struct LineSegmentDesc {
    int start = 0;
    int end = 0;
    /// Null when the polyline names no sources. Points into the polyline.
    const SegmentIndexDesc* source = nullptr;
};

/// A run of vertices, both ends included.
struct PolylineDesc {
    int VertexCount() const { return last - first + 1; }
    int SegmentCount() const { return last - first + (closed ? 1 : 0); }
    LineSegmentDesc Segment(int index) const {
        const int start = first + index;
        return {start, start < last ? start + 1 : first, index < int(segments.size()) ? &segments[index] : nullptr};
    }

    int first = 0;
    int last = 0;
    bool closed = false;
    /// Empty, or one for each segment, the closing one last.
    std::vector<SegmentIndexDesc> segments{};
};

/// All segments of some polylines, in order. It is its own range: `for (const LineSegmentDesc segment : iterator)`.
class LineSegmentIterator {
public:
    explicit LineSegmentIterator(std::span<const PolylineDesc> polylines) : mRest(polylines) { SkipFinished(); }

    LineSegmentIterator begin() const { return *this; }
    std::default_sentinel_t end() const { return {}; }

    LineSegmentDesc operator*() const { return mRest.front().Segment(mSegment); }
    bool operator==(std::default_sentinel_t) const { return mRest.empty(); }
    void operator++() {
        ++mSegment;
        SkipFinished();
    }

private:
    void SkipFinished() {
        for (; !mRest.empty() && mSegment >= mRest.front().SegmentCount(); mSegment = 0)
            mRest = mRest.subspan(1);
    }

    std::span<const PolylineDesc> mRest;
    int mSegment = 0;
};

/// The lines that style fragments hand to each other: polylines over one array of vertices, which is stored by channel,
/// with a homogeneous weight for each vertex. For one thread at a time. A clone shares nothing.
///
/// Single vertices come and go as records, interleaved as `Format()` says. A call whose record is shorter than
/// `RecordSize()` does nothing.
class EditableLineBuffer : public Prototype<EditableLineBuffer, ARefCounted, "QEL.Graphics.EditableLineBuffer"> {
public:
    using Record = std::span<const std::byte>;

    /// Empty, with a channel for the first field of each usage.
    explicit EditableLineBuffer(const AVertexFormat* format = nullptr);
    /// The lines of a line list or strip that has positions; anything else leaves the buffer without channels.
    /// A connectivity, which may be null, says what the polylines are; they then name no sources. Without one, segments
    /// join where one starts at the index at which the last ended. Segments beyond the vertices are left out.
    EditableLineBuffer(IRenderGeom& geometry, const LineConnectivity* connectivity);

    /// The fields of the channels, packed in their order.
    const AVertexFormat& Format() const { return mFormat; }
    std::size_t RecordSize() const { return mFormat.SizeInMemory(); }
    int VertexCount() const { return int(mWeights.size()); }
    int SegmentCount() const;

    std::span<const ChannelDesc> Channels() const { return mChannels; }
    /// False for a usage that is already there, an unknown type, or, after the first, another number of vertices.
    bool AddVertexChannel(ChannelDesc channel);

    bool HasPositions() const { return mPositionChannel >= 0; }
    /// Converted from whatever type they have. There must be positions.
    vec3f Position(int vertex) const;
    std::vector<vec3f> PositionsOf(const PolylineDesc& polyline) const;
    /// To edit them in place; empty unless they are three floats each.
    std::span<vec3f> Positions();

    std::span<const float> Weights() const { return mWeights; }
    std::span<float> Weights() { return mWeights; }

    /// In drawing order. Whoever edits them keeps them within the vertices.
    const std::vector<PolylineDesc>& Polylines() const { return mPolylines; }
    std::vector<PolylineDesc>& Polylines() { return mPolylines; }
    LineSegmentIterator GetLineSegmentIterator() const { return LineSegmentIterator(mPolylines); }

    /// Starts a polyline.
    void MoveTo(Record vertex, float weight = 1);
    /// Continues the last polyline, or starts the first. Either all its segments have a source, or none.
    void LineTo(Record vertex, float weight = 1, const SegmentIndexDesc* source = nullptr);
    /// A polyline of its own from two records, one behind the other.
    void AddLineSegment(Record vertices, const SegmentIndexDesc* source);
    /// Appends the vertices and polylines of another buffer. False, and nothing added, when its format differs.
    bool Append(const EditableLineBuffer& other);

    void GetVertex(int index, std::span<std::byte> vertex, float* weight = nullptr) const;
    void InterpolateVertex(int from, int to, float t, std::span<std::byte> vertex) const;

    /// Inserts `counts[j]` evenly spaced vertices into segment j; its parts keep its source. Each weight stays with its
    /// vertex, and those of the new vertices are interpolated as their channels are. Does nothing unless there is a
    /// count, not negative, for each segment.
    void RefineAllSegmentsUniformly(std::span<const int> counts);

    /// Also removes the channels.
    void Clear();

    /// A line list that carries the sources as its "LineIndexMapping"; null without polylines. Unless it is `indexed`,
    /// each segment has two vertices of its own.
    AutoPtr<SimpleMesh> GenerateRenderGeom(bool indexed = false) const;
    /// The positions, with the sources of their segments; null without positions.
    std::unique_ptr<Symbols::LineBuffer> GenerateLineBuffer() const;

private:
    void AppendVertex(Record vertex, float weight);

    std::vector<ChannelDesc> mChannels;
    std::vector<float> mWeights;
    VertexFormat mFormat;
    std::vector<PolylineDesc> mPolylines;
    int mPositionChannel = -1;
};

} // namespace QEL::Graphics
