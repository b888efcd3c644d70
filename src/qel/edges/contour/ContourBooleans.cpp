#include <qel/edges/contour/ContourBooleans.h>

#include <qel/edges/contour/ContourSweep.h>

#include <algorithm>
#include <array>
#include <map>

namespace QEL::Korvi {

namespace {

/// Of a segment's length: cuts that are nearer to each other are one.
constexpr double kSameCut = 1e-5;

class ContourBuilder {
public:
    void Add(const KT_Point& point) { mPoints.push_back(point); }
    bool IsOpen() const { return mPoints.size() > mClosedPoints; }

    void EndContour() {
        if (IsOpen()) mCounts.push_back(int(mPoints.size() - mClosedPoints));
        mClosedPoints = mPoints.size();
    }

    KT_Contour_Set Result() const { return Make<KT_Contour_Set_Data>(mCounts, mPoints, true); }

private:
    std::vector<int> mCounts;
    std::vector<KT_Point> mPoints;
    std::size_t mClosedPoints = 0;
};

/// Directed segments, as many leaving each point as arrive there. Two that run against each other cancel.
class Outline {
public:
    explicit Outline(const Projection& projection) : mProjection(projection) {}

    void Add(const KT_Point& from, const KT_Point& to) {
        const int start = NodeAt(from);
        const int end = NodeAt(to);
        if (start == end) return;

        std::vector<int>& back = mNodes[end].mNext;
        if (const auto opposite = std::ranges::find(back, start); opposite != back.end()) {
            back.erase(opposite);
            mHasCancelled = true;
        } else {
            mNodes[start].mNext.push_back(end);
        }
    }

    bool HasCancelled() const { return mHasCancelled; }

    /// Uses the segments up. No contour passes a point twice. Null when a walk ends at a point that it cannot leave.
    KT_Contour_Set TakeContours() {
        ContourBuilder contours;
        for (int start = 0; start < int(mNodes.size()); ++start)
            if (!TakeLoopsFrom(start, contours)) return nullptr;
        return contours.Result();
    }

private:
    struct Node {
        KT_Point mPoint;
        std::vector<int> mNext;
        bool mIsOnPath = false;
    };

    int NodeAt(const KT_Point& point) {
        const vec2d at = mProjection(point);
        const auto [entry, isNew] = mNodeAt.try_emplace({at.x, at.y}, int(mNodes.size()));
        if (isNew) mNodes.push_back({point});
        return entry->second;
    }

    bool TakeLoopsFrom(int node, ContourBuilder& contours) {
        std::vector<int> path;
        while (!mNodes[node].mNext.empty()) {
            path.push_back(node);
            mNodes[node].mIsOnPath = true;
            const int next = mNodes[node].mNext.back();
            mNodes[node].mNext.pop_back();
            node = next;
            if (!mNodes[node].mIsOnPath) continue;

            const auto loop = std::find(path.rbegin(), path.rend(), node).base() - 1;
            for (auto step = loop; step != path.end(); ++step) {
                contours.Add(mNodes[*step].mPoint);
                mNodes[*step].mIsOnPath = false;
            }
            contours.EndContour();
            path.erase(loop, path.end());
        }
        return path.empty();
    }

    Projection mProjection;
    std::vector<Node> mNodes;
    std::map<std::pair<double, double>, int> mNodeAt;
    bool mHasCancelled = false;
};

/// Carries the winding numbers of both sets between the edges, and keeps each stretch of an edge that has the result on
/// exactly one side.
class AreaCombiner final : public ContourSweep {
public:
    AreaCombiner(const KT_Contour_Set_Data& a, const KT_Contour_Set_Data& b, KT_Contour_Operation operation)
        : AreaCombiner(Projection::Of(a), operation) {
        mFillModes = {a.fill_mode, b.fill_mode};
        AddContours(a, 0);
        AddContours(b, 1);
        Run();
    }

    bool HasInnerEdges() const { return mHasInnerEdges || mOutline.HasCancelled(); }
    KT_Contour_Set TakeContours() { return mOutline.TakeContours(); }

private:
    using Windings = vec2i;

    struct Stretch {
        int mStart;
        Windings mToTheRight;
    };

    AreaCombiner(const Projection& projection, KT_Contour_Operation operation)
        : ContourSweep(projection), mOperation(operation), mOutline(projection) {}

    Windings StepAcross(Slot slot) const {
        Windings step;
        step[EdgeIn(slot).mSet] = EdgeIn(slot).mRises ? 1 : -1;
        return step;
    }

    Windings ToTheLeftOf(Slot slot) const { return mStretches[slot].mToTheRight - StepAcross(slot); }
    bool IsIn(int set, const Windings& windings) const { return IsFilled(windings[set], mFillModes[set]); }

    bool IsInResult(const Windings& windings) const {
        const bool inA = IsIn(0, windings);
        const bool inB = IsIn(1, windings);
        switch (mOperation) {
        case KT_Contour_Operation::Intersection: return inA && inB;
        case KT_Contour_Operation::Union: return inA || inB;
        case KT_Contour_Operation::A_Minus_B: return inA && !inB;
        case KT_Contour_Operation::B_Minus_A: return inB && !inA;
        default: return false;
        }
    }

    void Begin(Slot left, Slot right, int vertex) override {
        mStretches.resize(SlotLimit());
        const Slot before = LeftOf(left);
        const Windings around = before == kNoSlot ? Windings() : mStretches[before].mToTheRight;
        mStretches[left] = {vertex, around + StepAcross(left)};
        mStretches[right] = {vertex, around};
        CutAllThrough(vertex, left, right);
    }

    void Pass(Slot slot, int vertex) override { CutAllThrough(vertex, slot, slot); }
    void End(Slot left, Slot right, int vertex) override { CutAllThrough(vertex, left, right); }

    void Cross(Slot left, Slot right, int vertex) override {
        CutAllThrough(vertex, left, right);
        mStretches[left].mToTheRight = ToTheLeftOf(left) + StepAcross(right);
    }

    /// Cuts the neighbours that run through the vertex too, so that edges which overlap yield equal stretches.
    void CutAllThrough(int vertex, Slot left, Slot right) {
        const auto runsThrough = [&](Slot slot) {
            return slot != kNoSlot && LiesOnSegment(VertexAt(EdgeIn(slot).mBottom).mAt, VertexAt(EdgeIn(slot).mTop).mAt,
                                                    VertexAt(vertex).mAt);
        };
        Cut(left, vertex);
        Cut(right, vertex);
        for (Slot slot = LeftOf(left); runsThrough(slot); slot = LeftOf(slot))
            Cut(slot, vertex);
        for (Slot slot = RightOf(right); runsThrough(slot); slot = RightOf(slot))
            Cut(slot, vertex);
    }

    void Cut(Slot slot, int vertex) {
        const KT_Point& bottom = VertexAt(std::exchange(mStretches[slot].mStart, vertex)).mPoint;
        const KT_Point& top = VertexAt(vertex).mPoint;
        const Windings left = ToTheLeftOf(slot);
        const Windings right = mStretches[slot].mToTheRight;

        mHasInnerEdges |= IsIn(0, left) && IsIn(0, right);
        if (IsInResult(left) && !IsInResult(right)) mOutline.Add(bottom, top);
        if (IsInResult(right) && !IsInResult(left)) mOutline.Add(top, bottom);
    }

    KT_Contour_Operation mOperation;
    std::array<KT_Fill_Mode, 2> mFillModes{};
    /// For each slot, the part of its edge that the line is passing.
    std::vector<Stretch> mStretches;
    Outline mOutline;
    bool mHasInnerEdges = false;
};

class PolylineClipper {
public:
    PolylineClipper(const KT_Contour_Set_Data& area, bool keepInside)
        : mArea(area), mProjection(Projection::Of(area)), mKeepInside(keepInside) {}

    void Clip(KT_Contour polyline) {
        bool hasLength = false;
        for (std::size_t i = 1; i < polyline.size(); ++i) {
            if (mProjection(polyline[i - 1]) == mProjection(polyline[i])) continue;
            ClipSegment(polyline[i - 1], polyline[i]);
            hasLength = true;
        }
        if (!hasLength && mArea.point_inside(polyline.front()) == mKeepInside) {
            mResult.Add(polyline.front());
            mResult.Add(polyline.front());
        }
        mResult.EndContour();
    }

    KT_Contour_Set Result() const { return mResult.Result(); }

private:
    template <class Visit>
    void ForEachAreaEdge(Visit visit) const {
        for (const KT_Contour contour : mArea.contours()) {
            for (std::size_t j = 0; contour.size() >= 3 && j < contour.size(); ++j)
                visit(mProjection(contour[j]), mProjection(contour[(j + 1) % contour.size()]));
        }
    }

    /// The shares of the segment, 0 and 1 among them, at which it meets the area's outline.
    std::vector<double> CutsOf(const vec2d& from, const vec2d& to) const {
        std::vector<double> cuts{0.0};
        const auto add = [&](double share) {
            if (share > kSameCut && share < 1 - kSameCut) cuts.push_back(share);
        };
        ForEachAreaEdge([&](const vec2d& a, const vec2d& b) {
            if (LiesOnSegment(from, to, a)) {
                add(Dot(a - from, to - from) / DistanceSquared(from, to));
            } else if (Orientation(from, to, a) * Orientation(from, to, b) < 0) {
                add(Orientation(a, b, from) / (Orientation(a, b, from) - Orientation(a, b, to)));
            }
        });
        cuts.push_back(1.0);
        std::ranges::sort(cuts);
        cuts.erase(std::unique(cuts.begin(), cuts.end(), [](double a, double b) { return b - a < kSameCut; }),
                   cuts.end());
        return cuts;
    }

    bool Keeps(const vec2d& point) const {
        bool onOutline = false;
        ForEachAreaEdge([&](const vec2d& a, const vec2d& b) { onOutline |= a != b && LiesOnSegment(a, b, point); });
        return onOutline || IsFilled(WindingAbout(mArea, mProjection, point), mArea.fill_mode) == mKeepInside;
    }

    void ClipSegment(const KT_Point& from, const KT_Point& to) {
        const auto pointAt = [&](double share) { return KT_Point(Lerp(vec3d(from), vec3d(to), share)); };
        const std::vector<double> cuts = CutsOf(mProjection(from), mProjection(to));
        for (std::size_t i = 1; i < cuts.size(); ++i) {
            if (!Keeps(Lerp(mProjection(from), mProjection(to), (cuts[i - 1] + cuts[i]) / 2))) {
                mResult.EndContour();
                continue;
            }
            if (!mResult.IsOpen()) mResult.Add(pointAt(cuts[i - 1]));
            mResult.Add(pointAt(cuts[i]));
        }
    }

    const KT_Contour_Set_Data& mArea;
    Projection mProjection;
    bool mKeepInside;
    ContourBuilder mResult;
};

} // namespace

KT_Contour_Set CombineAreas(const KT_Contour_Set_Data& a, const KT_Contour_Set_Data& b,
                            KT_Contour_Operation operation) {
    return AreaCombiner(a, b, operation).TakeContours();
}

std::optional<KT_Contour_Set> CleanOutline(const KT_Contour_Set_Data& set, KT_Contour_Operation operation) {
    AreaCombiner combiner(set, KT_Contour_Set_Data(), operation);
    if (!combiner.HasInnerEdges()) return KT_Contour_Set();

    KT_Contour_Set outline = combiner.TakeContours();
    return outline ? std::optional(std::move(outline)) : std::nullopt;
}

KT_Contour_Set ClipPolylines(const KT_Contour_Set_Data& polylines, const KT_Contour_Set_Data& area, bool keepInside) {
    PolylineClipper clipper(area, keepInside);
    for (const KT_Contour polyline : polylines.contours()) {
        if (polyline.size() >= 2 && IsFinite(polyline)) clipper.Clip(polyline);
    }
    return clipper.Result();
}

} // namespace QEL::Korvi
