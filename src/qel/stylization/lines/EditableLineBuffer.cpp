/*
 * Stores polylines as runs of vertex numbers over parallel arrays: one packed byte array for each
 * vertex field, and one weight for each vertex. The weights set the vertex count, so whatever adds
 * vertices must grow them together with the channels. The first channel fixes that count and later
 * ones must match it. Records are split among the channels on the way in and put together again on
 * the way out. Refinement first lists samples in old vertex numbers, then rebuilds channels and
 * weights from that one list.
 */
#include <qel/stylization/lines/EditableLineBuffer.h>

#include <algorithm>

namespace QEL::Graphics {

namespace {

/// A vertex of a refined buffer: at `t` between two of the old one.
struct Sample {
    int from;
    int to;
    float t = 0;
};

/// Appends the polyline's samples, and answers the polyline that runs through them.
PolylineDesc Refine(const PolylineDesc& polyline, std::span<const int> counts, std::vector<Sample>& samples) {
    PolylineDesc refined{.first = int(samples.size()), .closed = polyline.closed};
    for (int index = 0; index < polyline.SegmentCount(); ++index) {
        const auto [start, end, source] = polyline.Segment(index);
        // A segment brings its start and the inserted vertices, but not its end, which comes with
        // the next segment. A count of 3 makes 4 parts with a step of 0.25, so the samples lie at
        // 0, 0.25, 0.5 and 0.75.
        const int parts = counts[index] + 1;
        const float step = 1.0f / float(parts);

        for (int part = 0; part < parts; ++part)
            samples.push_back({start, end, float(part) * step});
        if (source) refined.segments.insert(refined.segments.end(), parts, *source);
    }
    // No further segment brings the end of an open polyline, so it is added here; a closed one
    // returns to its first sample. A lone vertex has no segments and survives through this line.
    if (!polyline.closed) samples.push_back({polyline.last, polyline.last});

    refined.last = int(samples.size()) - 1;
    return refined;
}

void Resample(ChannelDesc& channel, std::span<const Sample> samples) {
    std::vector<std::byte> data(samples.size() * channel.mStride);
    std::byte* element = data.data();
    for (const auto& [from, to, t] : samples) {
        channel.Interpolate(from, to, t, element);
        element += channel.mStride;
    }
    channel.mData = std::move(data);
}

} // namespace

void ChannelDesc::Interpolate(int from, int to, float t, std::byte* element) const {
    // Large integers would not survive the way through floats.
    if (t == 0) return void(std::memcpy(element, Element(from), mStride));

    // A packed colour is blended as four separate bytes. Decoding and encoding use the same type,
    // so each component returns to its own place.
    const auto type = mField.mType == EVertexFieldType::PackedColor ? EVertexFieldType::UByte4 : mField.mType;
    EncodeField(element, type, Lerp(DecodeField(Element(from), type), DecodeField(Element(to), type), t));
}

EditableLineBuffer::EditableLineBuffer(const AVertexFormat* format) {
    if (!format) return;
    for (const VertexField& field : format->Fields())
        AddVertexChannel(ChannelDesc(field));
}

int EditableLineBuffer::SegmentCount() const {
    int count = 0;
    for (const PolylineDesc& polyline : mPolylines)
        count += polyline.SegmentCount();
    return count;
}

bool EditableLineBuffer::AddVertexChannel(ChannelDesc channel) {
    const EVertexFieldUsage usage = channel.mField.Usage();
    if (channel.mStride == 0 || mFormat.HasField(usage)) return false;

    // The first channel decides how many vertices there are, so the weights must follow it before
    // the comparison below. Channels made from a bare format are empty, and the count stays 0.
    if (mChannels.empty()) mWeights.resize(channel.Count(), 1.0f);
    if (channel.Count() != VertexCount()) return false;

    channel.mField.mOffset = std::int16_t(mFormat.VertexSize());
    channel.mField.mStreamIndex = 0;
    mFormat.AddField(channel.mField);

    if (usage == EVertexFieldUsage::Position) mPositionChannel = int(mChannels.size());
    mChannels.push_back(std::move(channel));
    return true;
}

vec3f EditableLineBuffer::Position(int vertex) const {
    const ChannelDesc& channel = mChannels[mPositionChannel];
    return LoadField<vec3f>(channel.Element(vertex), channel.mField.mType);
}

std::vector<vec3f> EditableLineBuffer::PositionsOf(const PolylineDesc& polyline) const {
    std::vector<vec3f> points(polyline.VertexCount());
    for (int i = 0; i < polyline.VertexCount(); ++i)
        points[i] = Position(polyline.first + i);
    return points;
}

std::span<vec3f> EditableLineBuffer::Positions() {
    // The bytes can be seen as vectors only if they are stored as three floats. The span must not
    // be kept while vertices are added, since the array may then move.
    if (!HasPositions() || mChannels[mPositionChannel].mField.mType != EVertexFieldType::Float3) return {};
    return {reinterpret_cast<vec3f*>(mChannels[mPositionChannel].mData.data()), mWeights.size()};
}

void EditableLineBuffer::AppendVertex(Record vertex, float weight) {
    for (ChannelDesc& channel : mChannels)
        channel.Append(vertex.data() + channel.mField.ByteOffset());
    mWeights.push_back(weight);
}

void EditableLineBuffer::MoveTo(Record vertex, float weight) {
    if (vertex.size() < RecordSize()) return;

    mPolylines.push_back({VertexCount(), VertexCount()});
    AppendVertex(vertex, weight);
}

void EditableLineBuffer::LineTo(Record vertex, float weight, const SegmentIndexDesc* source) {
    if (mPolylines.empty()) return MoveTo(vertex, weight);
    if (vertex.size() < RecordSize()) return;

    AppendVertex(vertex, weight);
    // This relies on the last polyline ending at the last vertex of the buffer, as it does after
    // MoveTo.
    ++mPolylines.back().last;
    if (source) mPolylines.back().segments.push_back(*source);
}

void EditableLineBuffer::AddLineSegment(Record vertices, const SegmentIndexDesc* source) {
    if (vertices.size() < 2 * RecordSize()) return;

    // The source may lie in a polyline of this buffer, whose descriptors stay where they are when the list grows.
    MoveTo(vertices);
    LineTo(vertices.subspan(RecordSize()), 1, source);
}

bool EditableLineBuffer::Append(const EditableLineBuffer& other) {
    // Inserting an array into itself would read from storage that the insertion may move, so a
    // copy serves as the source.
    if (&other == this) return Append(*Clone());
    if (!mFormat.Equals(other.mFormat)) return false;

    for (PolylineDesc polyline : other.mPolylines) {
        // The weights are appended last, so the vertex count stays the old one throughout this
        // loop. With 5 vertices here, a polyline from 0 to 2 becomes one from 5 to 7.
        polyline.first += VertexCount();
        polyline.last += VertexCount();
        mPolylines.push_back(std::move(polyline));
    }
    for (std::size_t i = 0; i < mChannels.size(); ++i) {
        const std::vector<std::byte>& data = other.mChannels[i].mData;
        mChannels[i].mData.insert(mChannels[i].mData.end(), data.begin(), data.end());
    }
    mWeights.insert(mWeights.end(), other.mWeights.begin(), other.mWeights.end());
    return true;
}

void EditableLineBuffer::GetVertex(int index, std::span<std::byte> vertex, float* weight) const {
    if (vertex.size() < RecordSize()) return;

    InterpolateVertex(index, index, 0, vertex);
    if (weight) *weight = mWeights[index];
}

void EditableLineBuffer::InterpolateVertex(int from, int to, float t, std::span<std::byte> vertex) const {
    if (vertex.size() < RecordSize()) return;

    for (const ChannelDesc& channel : mChannels)
        channel.Interpolate(from, to, t, vertex.data() + channel.mField.ByteOffset());
}

void EditableLineBuffer::RefineAllSegmentsUniformly(std::span<const int> counts) {
    if (int(counts.size()) != SegmentCount() || std::ranges::any_of(counts, [](int count) { return count < 0; }))
        return;

    // Counts of 1 and 0 on an open polyline from 0 to 2 give four samples: vertex 0, halfway to 1,
    // vertex 1 and vertex 2. A vertex that no polyline covers gets no sample and vanishes.
    std::vector<Sample> samples;
    for (PolylineDesc& polyline : mPolylines) {
        // Read before the polyline is replaced, because it tells how many counts belong to the old
        // segments; the next polyline's counts start behind them.
        const int segmentCount = polyline.SegmentCount();
        polyline = Refine(polyline, counts, samples);
        counts = counts.subspan(segmentCount);
    }
    for (ChannelDesc& channel : mChannels)
        Resample(channel, samples);
    // A weight is the fourth coordinate of its position, so it moves and is interpolated with it.
    std::vector<float> weights(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto [from, to, t] = samples[i];
        weights[i] = t == 0 ? mWeights[from] : mWeights[from] + (mWeights[to] - mWeights[from]) * t;
    }
    mWeights = std::move(weights);
}

void EditableLineBuffer::Clear() {
    mChannels.clear();
    mWeights.clear();
    mFormat.Clear();
    mPolylines.clear();
    mPositionChannel = -1;
}

} // namespace QEL::Graphics
