#include <qel/edges/table/EdgeChains.h>

#include <qel/edges/table/TempEdge.h>
#include <qel/stylization/lines/LineConnectivity.h>

#include <algorithm>
#include <cmath>

namespace QEL::Graphics {

namespace {

int StartOf(const TempEdge& table, int entry) {
    return entry > 0 ? table[entry].vertex0 : table[-entry].vertex1;
}

int EndOf(const TempEdge& table, int entry) {
    return StartOf(table, -entry);
}

class Chainer {
public:
    Chainer(const TempEdge& table, std::span<const int> selection)
        : mTable(table), mPlaces(table.EdgeCount() + 1, kTaken) {
        for (const int edge : selection)
            Enqueue(edge);
    }

    EdgeChains Run() && {
        for (int place = 0; place < int(mQueue.size()); ++place)
            if (mPlaces[mQueue[place]] == place) AddChainFrom(mQueue[place]);
        return std::move(mChains);
    }

private:
    static constexpr int kTaken = -1;
    /// A forward run that is shorter suggests that the chain's body lies the other way.
    static constexpr int kShortestForwardRun = 3;

    void Enqueue(int edge) {
        mPlaces[edge] = int(mQueue.size());
        mQueue.push_back(edge);
    }

    bool Meet(int a, int b) const { return mTable.Mesh().Representative(a) == mTable.Mesh().Representative(b); }

    void AddChainFrom(int edge) {
        std::vector<int>& entries = mChains.entries;
        const int first = int(entries.size());

        Follow(edge);
        if (int(entries.size()) - first < kShortestForwardRun) {
            if (entries.back() != edge) Enqueue(std::abs(entries.back()));
            entries.resize(first);
            Follow(-edge);
        }

        const bool closed = Meet(StartOf(mTable, entries[first]), EndOf(mTable, entries.back()));
        mChains.ranges.push_back({first, int(entries.size()) - first, closed});
    }

    void Follow(int entry) {
        for (; entry != 0; entry = EntryFrom(EndOf(mTable, entry))) {
            mChains.entries.push_back(entry);
            mPlaces[std::abs(entry)] = kTaken;
        }
    }

    /// 0 when no edge is left there.
    int EntryFrom(int vertex) const {
        for (const int edge : mTable.EdgesAt(vertex))
            if (mPlaces[edge] != kTaken) return Meet(mTable[edge].vertex0, vertex) ? edge : -edge;
        return 0;
    }

    const TempEdge& mTable;
    /// An edge counts only at the place that `mPlaces` names, so none has to be erased.
    std::vector<int> mQueue;
    std::vector<int> mPlaces;
    EdgeChains mChains;
};

/// The stretch of a segment's parameter that the boundaries so far have left.
struct Interval {
    /// Takes the values at the two ends of a function that is positive inside.
    void Narrow(float atStart, float atEnd, bool zeroIsInside) {
        const auto isInside = [=](float value) { return value > 0 || (zeroIsInside && value == 0); };
        if (isInside(atStart) && isInside(atEnd)) return;

        const float crossing = atStart / (atStart - atEnd);
        if (isInside(atEnd))
            from = std::max(from, crossing);
        else if (isInside(atStart))
            to = std::min(to, crossing);
        else
            to = -1;
    }

    float from = 0;
    float to = 1;
};

ClippedEdge Clip(const vec3f& start, const vec3f& end, const ViewVolume& volume) {
    const vec4f a = vec4f(start, 1) * volume.toClip;
    const vec4f b = vec4f(end, 1) * volume.toClip;
    // No part of an edge with an end that is not finite is in view, and its crossings with the boundaries are not
    // numbers, which would leave the whole edge standing.
    if (!IsFinite(a) || !IsFinite(b)) return {.start = start, .end = end, .rejected = true};

    // Kept clear of the eye by a fixed w, or by that share of the edge's own where it is less than one, so that a view
    // of tiny things, whose w is as tiny, keeps them, and a long edge whose far end lies far away keeps its near part.
    constexpr float kLeastW = 1e-5f;
    const float leastW = kLeastW * std::min(1.0f, std::max(std::abs(a.w), std::abs(b.w)));
    Interval visible;
    if (volume.perspective) visible.Narrow(a.w - leastW, b.w - leastW, true);
    visible.Narrow(a.w + a.x, b.w + b.x, true);
    visible.Narrow(a.w + a.y, b.w + b.y, true);
    visible.Narrow(a.z, b.z, true);
    for (int axis = 0; axis < 3; ++axis)
        visible.Narrow(a.w - a[axis], b.w - b[axis], false);
    if (visible.from > visible.to) return {.start = start, .end = end, .rejected = true};

    ClippedEdge edge{start, end, visible.from > 0, visible.to < 1};
    if (edge.startClipped) edge.start = Lerp(start, end, visible.from);
    if (edge.endClipped) edge.end = Lerp(start, end, visible.to);
    return edge;
}

void WriteChain(std::span<const ClippedEdge> edges, bool closed, std::vector<vec3f>& points,
                LineConnectivity& polylines) {
    // A loop that is cut starts at a cut, so that no polyline is broken where the chain happens to begin.
    const auto cut = std::ranges::find_if(
        edges, [](const ClippedEdge& edge) { return edge.startClipped || edge.endClipped || edge.rejected; });
    const bool isCut = cut != edges.end();
    const std::size_t start = closed && isCut ? cut - edges.begin() + cut->endClipped : 0;

    int first = int(points.size());
    const auto endPolyline = [&] {
        if (int(points.size()) > first) polylines.AddPolyline(first, int(points.size()) - 1, closed && !isCut);
        first = int(points.size());
    };

    for (std::size_t i = 0; i < edges.size(); ++i) {
        const ClippedEdge& edge = edges[(start + i) % edges.size()];
        if (!edge.rejected)
            points.insert(points.end(), {int(points.size()) > first ? points.back() : edge.start, edge.end});
        if (edge.rejected || edge.endClipped) endPolyline();
    }
    endPolyline();
}

} // namespace

EdgeChains ConnectEdges(const TempEdge& table, std::span<const int> selection) {
    return selection.empty() ? EdgeChains() : Chainer(table, selection).Run();
}

std::vector<ClippedEdge> ClipEdges(const TempEdge& table, const EdgeChains& chains, const ViewVolume& volume) {
    const PositionReader& positions = table.Mesh().Positions();

    std::vector<ClippedEdge> clipped;
    clipped.reserve(chains.entries.size());
    for (const int entry : chains.entries)
        clipped.push_back(Clip(positions[StartOf(table, entry)], positions[EndOf(table, entry)], volume));
    return clipped;
}

void ReconnectEdges(const EdgeChains& chains, std::span<const ClippedEdge> clipped, std::vector<vec3f>& points,
                    LineConnectivity& polylines) {
    for (const EdgeChains::Range& range : chains.ranges)
        WriteChain(clipped.subspan(range.first, range.count), range.closed, points, polylines);
}

} // namespace QEL::Graphics
