#include <qel/edges/contour/ContourBooleans.h>

#include <qel/edges/contour/ContourSweep.h>
#include <qel/edges/contour/IntervalIndex.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <unordered_map>

namespace QEL::Korvi {

namespace {

/// Of the product of the two lengths: an end farther than this from the reference line is off it.
constexpr double kCollinear = 2e-6;
/// Overlap ends this near an end of a segment, in its parameter, are that end.
constexpr double kOverlapEnd = 1e-6;
/// Of the product of the two lengths: edges nearer to parallel than this do not cross.
constexpr double kParallel = 1e-6;
/// A crossing this far beyond an end still counts.
constexpr double kCrossingSlack = 1e-6;
/// A crossing this near a point of a segment, in its parameter, uses that point.
constexpr double kSnap = 1e-5;
/// Points nearer than this in v are at one level.
constexpr double kLevel = 1e-6;

/// Where a segment lies relative to one set, as bits matched against an operation's masks.
enum XClass : std::uint32_t {
    kUnset = 0,
    /// On the set's outline, the set's fill on its left only.
    kFilledOnLeft = 1,
    /// On the set's outline, the fill on its right only.
    kFilledOnRight = 2,
    /// Outside on both sides.
    kOutside = 3,
    /// Inside on both sides; for a segment of the set itself, also outside on both sides.
    kInside = 4,
    /// Used by the output, or never to reach it.
    kUsed = 8,
};

struct XMasks {
    std::uint32_t ofSet[2];
};

/// Per operation code, the classes relative to the other set that keep a segment of A and of B.
constexpr XMasks kMasks[] = {{{4, 4}}, {{3, 3}}, {{3, 4}}, {{4, 3}}, {{0, 4}}, {{0, 3}}};

constexpr int kNone = -1;
/// Recorded for B when there is none.
constexpr auto kNoFillMode = KT_Fill_Mode(-1);

struct XPoint {
    int incoming = kNone, outgoing = kNone; ///< Segments.
    /// The next point of the same place: a ring, joined by `ensure_cloned`.
    int coincident = kNone;
    /// The ends of the input edge that the point lies on, and where along it.
    int edge_start = kNone, edge_end = kNone;
    double parameter = 0;
    KT_Point point;
    vec2d at;
    int set = 0;
    /// The input edge that starts here or passes here; a corner is also the end of `edge_before`.
    int edge = kNone, edge_before = kNone;
    int place = kNone; ///< Numbers the rings once they are complete.
};

struct XSegment {
    std::uint32_t class_of[2] = {kUnset, kUnset};
    int set = 0;
    /// The segment has others that run along it.
    bool overlap = false;
    int start = kNone, end = kNone;
    /// The input edge that the segment is a piece of.
    int edge = kNone;
    /// The next segment that runs along this one: a ring.
    int overlap_ring = kNone;
};

struct XContour {
    int first_segment = kNone;
    int segment_count = 0;
    int set = 0;
    int first_edge = kNone;
    int edge_count = 0;
};

/// A straight edge of an input contour, with the points cut into it so far.
struct InputEdge {
    struct Overlap {
        int other;
        /// Where the other edge's ends lie along this one; the stretch between them is shared.
        double otherStart, otherEnd;
    };

    int start, end;
    int set;
    /// The closing edge of an open polyline: it takes part in nothing.
    bool closing = false;
    /// Points between the ends, by parameter.
    std::vector<int> splits;
    std::vector<Overlap> overlaps;
};

double ParameterAlong(const vec2d& from, const vec2d& to, const vec2d& point) {
    const vec2d d = to - from;
    return std::abs(d.x) >= std::abs(d.y) ? (point.x - from.x) / d.x : (point.y - from.y) / d.y;
}

bool FilledOnLeft(std::uint32_t c) {
    return c == kFilledOnLeft || c == kInside;
}
bool FilledOnRight(std::uint32_t c) {
    return c == kFilledOnRight || c == kInside;
}

bool InResult(KT_Contour_Operation operation, bool inA, bool inB) {
    switch (operation) {
    case KT_Contour_Operation::Intersection: return inA && inB;
    case KT_Contour_Operation::Union: return inA || inB;
    case KT_Contour_Operation::A_Minus_B: return inA && !inB;
    case KT_Contour_Operation::B_Minus_A: return inB && !inA;
    default: return false;
    }
}

/// Finds the pairs of edges that may touch, overlap or cross in (n + k) log n: those that come next to each other in
/// the order of a sweep, and those that run through a point where the order changes. A pair may come more than once.
class NeighbourSweep final : public ContourSweep {
public:
    /// Adds the edges that meet at an input point, given by its set and its place among the set's points.
    using EdgesAt = FunctionRef<void(int set, int point, std::vector<int>& edges)>;
    /// Adds the edge between two input points of a set.
    using EdgesOf = FunctionRef<void(int set, int from, int to, std::vector<int>& edges)>;

    NeighbourSweep(const Projection& projection, EdgesAt edgesAt, EdgesOf edgesOf)
        : ContourSweep(projection), mEdgesAt(edgesAt), mEdgesOf(edgesOf) {}

    std::vector<std::pair<int, int>> Pairs(const KT_Contour_Set_Data& a, const KT_Contour_Set_Data* b) {
        AddContours(a, 0);
        if (b) AddContours(*b, 1);
        Run();
        return std::move(mPairs);
    }

private:
    void Begin(Slot left, Slot right, int vertex) override { Meet(left, right, vertex); }
    void Pass(Slot slot, int vertex) override { Meet(slot, slot, vertex); }
    void End(Slot left, Slot right, int vertex) override { Meet(left, right, vertex); }
    void Cross(Slot left, Slot right, int vertex) override { Meet(left, right, vertex); }

    void Meet(Slot left, Slot right, int vertex) {
        mAt.clear();
        if (VertexAt(vertex).mSource.index >= 0) mEdgesAt(EdgeIn(left).mSet, VertexAt(vertex).mSource.index, mAt);
        AddEdge(EdgeIn(left), mAt);
        AddEdge(EdgeIn(right), mAt);
        std::ranges::sort(mAt);
        mAt.erase(std::ranges::unique(mAt).begin(), mAt.end());

        const vec2d& at = VertexAt(vertex).mAt;
        const auto runsThrough = [&](Slot slot) {
            return LiesOnSegment(VertexAt(EdgeIn(slot).mBottom).mAt, VertexAt(EdgeIn(slot).mTop).mAt, at);
        };
        // The next slots either side always, and beyond them those that run through the point.
        for (Slot slot = LeftOf(left), step = 0; slot != kNoSlot && (step == 0 || runsThrough(slot));
             slot = LeftOf(slot), ++step)
            PairWith(slot);
        for (Slot slot = RightOf(right), step = 0; slot != kNoSlot && (step == 0 || runsThrough(slot));
             slot = RightOf(slot), ++step)
            PairWith(slot);
        // Points of one place are met one after another, and what ends at one may have left the order at the next.
        if (mPlaceEdges.empty() || at != mPlace) mPlaceEdges.clear();
        mPlace = at;
        mPlaceEdges.insert(mPlaceEdges.end(), mAt.begin(), mAt.end());
        for (const int e : mAt) {
            for (const int f : mPlaceEdges) {
                if (e != f) mPairs.emplace_back(std::min(e, f), std::max(e, f));
            }
        }
    }

    void PairWith(Slot slot) {
        mOthers.clear();
        AddEdge(EdgeIn(slot), mOthers);
        for (const int e : mAt) {
            for (const int f : mOthers) {
                if (std::ranges::find(mAt, f) == mAt.end()) mPairs.emplace_back(std::min(e, f), std::max(e, f));
            }
        }
    }

    void AddEdge(const Edge& edge, std::vector<int>& edges) const {
        mEdgesOf(edge.mSet, VertexAt(edge.mBottom).mSource.index, VertexAt(edge.mTop).mSource.index, edges);
    }

    EdgesAt mEdgesAt;
    EdgesOf mEdgesOf;
    std::vector<int> mAt, mOthers;
    /// The edges met so far at the place of the last event.
    std::vector<int> mPlaceEdges;
    vec2d mPlace;
    std::vector<std::pair<int, int>> mPairs;
};

/// Whether no finite contour of the set has area, in any plane.
bool EnclosesNothing(const KT_Contour_Set_Data& set) {
    return std::ranges::none_of(
        set.contours(), [](KT_Contour contour) { return IsFinite(contour) && poly_normal(contour) != KT_Point(); });
}

/// A's plane, unless A encloses nothing and B does: A's points then give no plane, and B would be seen edge-on.
Projection ProjectionFor(const KT_Contour_Set_Data& a, const KT_Contour_Set_Data* b) {
    const Projection ofA = Projection::Of(a);
    return b && EnclosesNothing(a) && !EnclosesNothing(*b) ? Projection::Of(*b) : ofA;
}

class XBooleans {
public:
    XBooleans(const KT_Contour_Set_Data& a, const KT_Contour_Set_Data* b, KT_Contour_Operation operation)
        : mProjection(ProjectionFor(a, b)),
          mOperation(operation),
          mMasks(kMasks[int(operation)]),
          mClipsLines(operation == KT_Contour_Operation::Clip_B_Inside_A ||
                      operation == KT_Contour_Operation::Clip_B_Outside_A),
          mHasB(b != nullptr) {
        mSets[0] = &a;
        mSets[1] = b;
        mProjection.mScale = mProjection.ScaleFor(mSets);
        for (const KT_Contour_Set_Data* set : mSets) {
            if (set && !set->processing_info) set->processing_info = std::make_unique<KT_Contour_Processing_Info_S>();
        }
        a.processing_info->fill_modes[0] = a.fill_mode;
        a.processing_info->fill_modes[1] = b ? b->fill_mode : kNoFillMode;
        mFillModes[0] = WindingRule(a);
        mFillModes[1] = b ? WindingRule(*b) : KT_Fill_Mode::Even_Odd;
    }

    KT_Combination Run() {
        Classify();
        if (!mHasB && IsOwnOutline()) return {KT_Combination::Outcome::Unchanged, nullptr};
        return mClipsLines ? ClippedLines() : WalkedContours();
    }

    std::vector<KT_Classified_Segment> ClassifiedSegments() {
        Classify();
        std::vector<KT_Classified_Segment> result;
        for (const XSegment& segment : mSegments) {
            const KT_Point &from = mPoints[std::size_t(segment.start)].point,
                           &to = mPoints[std::size_t(segment.end)].point;
            result.push_back({from, to, segment.set, {segment.class_of[0], segment.class_of[1]}});
        }
        return result;
    }

private:
    /// Cuts the edges where they meet and classifies the pieces.
    void Classify() {
        for (int set = 0; set < 2; ++set) {
            if (mSets[set]) AddRings(*mSets[set], set);
        }
        const std::vector<std::pair<int, int>> pairs = mClipsLines ? NearbyEdgePairs() : NeighbouringEdgePairs();
        for (const auto& [e, f] : pairs) {
            if (TestsPair(e, f)) FindOverlap(e, f);
        }
        for (const auto& [e, f] : pairs) {
            if (TestsPair(e, f)) FindCrossing(e, f);
        }
        // Lines leave out what closed contours have, their closing edges, so they cannot clear B of meeting itself.
        for (int set = 0; set < (mClipsLines ? 1 : 2); ++set) {
            if (mSets[set] && SelfTest(set) < 0) SelfTest(set) = 0;
        }
        BuildSegments();
        ClassifyPieces();
    }

    // Rings.

    void AddRings(const KT_Contour_Set_Data& data, int set) {
        const bool linesAllowed = set == 1 && mClipsLines;
        mCornerOfPoint[set].assign(data.point_span().size(), kNone);
        for (const KT_Contour contour : data.contours()) {
            if (contour.empty() || !IsFinite(contour)) continue;

            const bool open = linesAllowed && contour.front() != contour.back();
            std::vector<KT_Point> kept;
            // For each point of the contour, the kept one at its place.
            std::vector<int> keptAs;
            for (const KT_Point& point : contour) {
                if (kept.empty() || mProjection(point) != mProjection(kept.back())) kept.push_back(point);
                keptAs.push_back(int(kept.size()) - 1);
            }
            int first = 0;
            while (!open && int(kept.size()) - first > 1 &&
                   mProjection(kept[std::size_t(first)]) == mProjection(kept.back()))
                ++first;
            kept.erase(kept.begin(), kept.begin() + first);
            for (int& as : keptAs)
                as = as < first ? int(kept.size()) - 1 : as - first;

            if (kept.size() == 1) {
                mIsolated[set].push_back(kept.front());
            } else if ((kept.size() >= 3 && (linesAllowed || LeavesItsLevel(kept))) ||
                       (linesAllowed && kept.size() == 2)) {
                const int firstCorner = int(mPoints.size());
                AddRing(kept, set, open);
                const std::size_t offset = std::size_t(contour.data() - data.points);
                for (std::size_t i = 0; i < keptAs.size(); ++i)
                    mCornerOfPoint[set][offset + i] = firstCorner + keptAs[i];
            }
        }
    }

    /// An area whose corners all lie at one level of v encloses nothing, and the sweep that finds its neighbours leaves
    /// it out.
    bool LeavesItsLevel(const std::vector<KT_Point>& corners) const {
        const double level = mProjection(corners.front()).y;
        return std::ranges::any_of(
            corners, [&](const KT_Point& corner) { return std::abs(mProjection(corner).y - level) >= kLevel; });
    }

    void AddRing(const std::vector<KT_Point>& corners, int set, bool open) {
        const int firstPoint = int(mPoints.size()), firstEdge = int(mEdges.size()), count = int(corners.size());
        for (int i = 0; i < count; ++i) {
            XPoint& point = mPoints.emplace_back();
            point.coincident = firstPoint + i;
            point.point = corners[std::size_t(i)];
            point.at = mProjection(point.point);
            point.set = set;
            point.edge = firstEdge + i;
            point.edge_before = firstEdge + (i + count - 1) % count;
            point.edge_start = firstPoint + i;
            point.edge_end = firstPoint + (i + 1) % count;
        }
        for (int i = 0; i < count; ++i)
            mEdges.push_back({firstPoint + i, firstPoint + (i + 1) % count, set, open && i == count - 1, {}, {}});
        mContours.push_back({kNone, 0, set, firstEdge, count});
    }

    // Overlaps and crossings.

    const vec2d& At(int point) const { return mPoints[std::size_t(point)].at; }
    const vec2d& StartOf(const InputEdge& edge) const { return At(edge.start); }
    const vec2d& EndOf(const InputEdge& edge) const { return At(edge.end); }

    int& SelfTest(int set) { return mSets[set]->processing_info->self_test; }

    bool TestsPair(int e, int f) {
        const int set = mEdges[std::size_t(e)].set;
        return set != mEdges[std::size_t(f)].set || SelfTest(set) != 0;
    }

    /// The pairs of edges that a sweep finds next to each other, the lower number first.
    std::vector<std::pair<int, int>> NeighbouringEdgePairs() const {
        const auto cornerOf = [&](int set, int source) {
            const std::vector<int>& corners = mCornerOfPoint[set];
            return source >= 0 && std::size_t(source) < corners.size() ? corners[std::size_t(source)] : kNone;
        };
        const auto addCorner = [&](int corner, std::vector<int>& edges) {
            if (corner == kNone) return;
            edges.push_back(mPoints[std::size_t(corner)].edge);
            edges.push_back(mPoints[std::size_t(corner)].edge_before);
        };
        const auto edgesAt = [&](int set, int point, std::vector<int>& edges) {
            addCorner(cornerOf(set, point), edges);
        };
        const auto edgesOf = [&](int set, int from, int to, std::vector<int>& edges) {
            const int start = cornerOf(set, from), end = cornerOf(set, to);
            for (const auto& [one, other] : {std::pair{start, end}, {end, start}}) {
                if (one != kNone && other != kNone && mEdges[std::size_t(mPoints[std::size_t(one)].edge)].end == other)
                    return edges.push_back(mPoints[std::size_t(one)].edge);
            }
            // The sweep joined the points otherwise: both corners' edges.
            addCorner(start, edges);
            addCorner(end, edges);
        };
        return NeighbourSweep(mProjection, edgesAt, edgesOf).Pairs(*mSets[0], mSets[1]);
    }

    /// The pairs of edges whose boxes meet, each once, the lower number first.
    std::vector<std::pair<int, int>> NearbyEdgePairs() const {
        struct Box {
            vec2d low, high;
            int edge;
        };
        std::vector<Box> boxes;
        double extent = 0;
        for (int e = 0; e < int(mEdges.size()); ++e) {
            const InputEdge& edge = mEdges[std::size_t(e)];
            if (edge.closing) continue;
            const vec2d a = StartOf(edge), b = EndOf(edge);
            boxes.push_back({Min(a, b), Max(a, b), e});
            extent = std::max({extent, std::abs(a.x), std::abs(a.y), std::abs(b.x), std::abs(b.y)});
        }
        const double slack = extent * 1e-5;
        std::ranges::sort(boxes, {}, [](const Box& box) { return box.low.x; });

        std::vector<std::pair<int, int>> pairs;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            for (std::size_t j = i + 1; j < boxes.size() && boxes[j].low.x <= boxes[i].high.x + slack; ++j) {
                if (boxes[j].low.y > boxes[i].high.y + slack || boxes[i].low.y > boxes[j].high.y + slack) continue;
                pairs.emplace_back(std::min(boxes[i].edge, boxes[j].edge), std::max(boxes[i].edge, boxes[j].edge));
            }
        }
        std::ranges::sort(pairs);
        return pairs;
    }

    /// Whether the two edges run along one line over a stretch. `along` receives where f's ends lie along e, then
    /// where e's ends lie along f. All four are measured along the longer edge: a short edge may pass the test across
    /// a long one, and along it the long one's ends would seem to lie on its own.
    bool colinear(const InputEdge& e, const InputEdge& f, double along[4]) const {
        const bool eIsLonger = DistanceSquared(StartOf(e), EndOf(e)) >= DistanceSquared(StartOf(f), EndOf(f));
        const InputEdge& reference = eIsLonger ? e : f;
        const InputEdge& other = eIsLonger ? f : e;
        const vec2d from = StartOf(reference), to = EndOf(reference), direction = to - from;
        for (const vec2d& end : {StartOf(other), EndOf(other)}) {
            const vec2d farther = DistanceSquared(end, from) >= DistanceSquared(end, to) ? from : to;
            const double length = std::sqrt(LengthSquared(direction) * DistanceSquared(end, farther));
            if (std::abs(Cross(direction, end - farther)) > kCollinear * length) return false;
        }
        // The stretch that both cover needs a length; this also leaves out edges that only meet at an end.
        const double t0 = ParameterAlong(from, to, StartOf(other)), t1 = ParameterAlong(from, to, EndOf(other));
        if (std::min(std::max(t0, t1), 1.0) - std::max(std::min(t0, t1), 0.0) <= kOverlapEnd) return false;

        const double ends[2] = {-t0 / (t1 - t0), (1 - t0) / (t1 - t0)};
        const double ofOther[2] = {t0, t1};
        std::ranges::copy(eIsLonger ? ofOther : ends, along);
        std::ranges::copy(eIsLonger ? ends : ofOther, along + 2);
        return true;
    }

    void FindOverlap(int e, int f) {
        double along[4];
        const auto known = [&](const InputEdge::Overlap& overlap) { return overlap.other == f; };
        if (std::ranges::any_of(mEdges[std::size_t(e)].overlaps, known)) return;
        if (!colinear(mEdges[std::size_t(e)], mEdges[std::size_t(f)], along)) return;

        mEdges[std::size_t(e)].overlaps.push_back({f, along[0], along[1]});
        mEdges[std::size_t(f)].overlaps.push_back({e, along[2], along[3]});
        for (const auto& [edge, ends, other] : {std::tuple{e, along, f}, std::tuple{f, along + 2, e}}) {
            const InputEdge& onto = mEdges[std::size_t(other)];
            JoinEndOnto(edge, ends[0], onto.start, kOverlapEnd);
            JoinEndOnto(edge, ends[1], onto.end, kOverlapEnd);
        }
        const int set = mEdges[std::size_t(e)].set;
        if (set == mEdges[std::size_t(f)].set) SelfTest(set) = 1;
    }

    /// Puts the end of another edge into the edge where it lies along it.
    void JoinEndOnto(int edge, double parameter, int end, double tolerance) {
        if (parameter < -tolerance || parameter > 1 + tolerance) return;
        const XPoint& onto = mPoints[std::size_t(end)];
        ensure_cloned(split(edge, parameter, onto.point, onto.at, tolerance), end);
    }

    bool SharePoint(int e, int f) const {
        const auto liesOnF = [&](int point) {
            for (int member = point;;) {
                const XPoint& m = mPoints[std::size_t(member)];
                if (m.edge == f || (m.edge_before == f && m.edge_start == member)) return true;
                member = m.coincident;
                if (member == point) return false;
            }
        };
        const InputEdge& edge = mEdges[std::size_t(e)];
        return liesOnF(edge.start) || liesOnF(edge.end) || std::ranges::any_of(edge.splits, liesOnF);
    }

    void FindCrossing(int e, int f) {
        if (SharePoint(e, f)) return;

        const InputEdge &edgeE = mEdges[std::size_t(e)], &edgeF = mEdges[std::size_t(f)];
        const vec2d dE = EndOf(edgeE) - StartOf(edgeE), dF = EndOf(edgeF) - StartOf(edgeF);
        const double det = Cross(dE, dF);
        if (std::abs(det) < kParallel * std::sqrt(LengthSquared(dE) * LengthSquared(dF))) return;
        const vec2d offset = StartOf(edgeF) - StartOf(edgeE);
        const double t = Cross(offset, dF) / det, s = Cross(offset, dE) / det;
        const auto counts = [](double u) { return u >= -kCrossingSlack && u <= 1 + kCrossingSlack; };
        if (!counts(t) || !counts(s)) return;

        const bool alongE = edgeE.set == 1;
        const InputEdge& along = alongE ? edgeE : edgeF;
        const double parameter = alongE ? t : s;
        const KT_Point crossing(Lerp(vec3d(mPoints[std::size_t(along.start)].point),
                                     vec3d(mPoints[std::size_t(along.end)].point), parameter));
        // Where the edges cross, not where the crossing's float point lies: far from the origin that is rounded by
        // more than the tolerances, and pieces cut there would no longer run along their edges.
        const vec2d crossingAt = StartOf(along) + (EndOf(along) - StartOf(along)) * parameter;
        int onE = ExistingPoint(e, t), onF = ExistingPoint(f, s);
        if (onE == kNone) {
            onE = onF == kNone ? split(e, t, crossing, crossingAt, kSnap)
                               : split(e, t, mPoints[std::size_t(onF)].point, At(onF), kSnap);
        }
        if (onF == kNone) onF = split(f, s, mPoints[std::size_t(onE)].point, At(onE), kSnap);
        if (ensure_cloned(onE, onF) && edgeE.set == edgeF.set) SelfTest(edgeE.set) = 1;
    }

    /// The point of the edge within `kSnap` of the parameter.
    int ExistingPoint(int e, double parameter) const {
        const InputEdge& edge = mEdges[std::size_t(e)];
        if (parameter <= kSnap) return edge.start;
        if (parameter >= 1 - kSnap) return edge.end;
        const auto after = std::ranges::lower_bound(edge.splits, parameter, {},
                                                    [&](int point) { return mPoints[std::size_t(point)].parameter; });
        if (after != edge.splits.end() && mPoints[std::size_t(*after)].parameter - parameter < kSnap) return *after;
        if (after != edge.splits.begin() && parameter - mPoints[std::size_t(*(after - 1))].parameter < kSnap)
            return *(after - 1);
        return kNone;
    }

    /// The point of the edge at the parameter, made there unless one is within `tolerance`. A new one goes into every
    /// edge that runs along this one at that place, and along those, each once: mapping a parameter from one edge to a
    /// nearly collinear other and back need not give it again, so going back could cut without end. `at` is a copy:
    /// callers pass the place of one of the points, which a cut may move as it adds one.
    int split(int e, double parameter, KT_Point point, vec2d at, double tolerance) {
        bool isNew = false;
        const int made = PointAlong(e, parameter, point, at, tolerance, isNew);
        if (!isNew) return made;

        std::vector<std::pair<int, double>> reached{{e, parameter}};
        for (std::size_t next = 0; next < reached.size(); ++next) {
            const auto [edge, along] = reached[next];
            const std::vector<InputEdge::Overlap> overlaps = mEdges[std::size_t(edge)].overlaps;
            for (const InputEdge::Overlap& overlap : overlaps) {
                const auto known = [&](const std::pair<int, double>& entry) { return entry.first == overlap.other; };
                const double low = std::min(overlap.otherStart, overlap.otherEnd);
                const double high = std::max(overlap.otherStart, overlap.otherEnd);
                if (along <= low || along >= high || std::ranges::any_of(reached, known)) continue;
                const double there = (along - overlap.otherStart) / (overlap.otherEnd - overlap.otherStart);
                reached.emplace_back(overlap.other, there);
                ensure_cloned(made, PointAlong(overlap.other, there, point, at, tolerance, isNew));
            }
        }
        return made;
    }

    /// The point of the edge within `tolerance` of the parameter, else a new one there: `point`, placed `at`.
    int PointAlong(int e, double parameter, KT_Point point, const vec2d& at, double tolerance, bool& isNew) {
        isNew = false;
        InputEdge& edge = mEdges[std::size_t(e)];
        if (parameter <= tolerance) return edge.start;
        if (parameter >= 1 - tolerance) return edge.end;
        const auto parameterOf = [&](int p) { return mPoints[std::size_t(p)].parameter; };
        const auto after = std::ranges::lower_bound(edge.splits, parameter, {}, parameterOf);
        if (after != edge.splits.end() && parameterOf(*after) - parameter < tolerance) return *after;
        if (after != edge.splits.begin() && parameter - parameterOf(*(after - 1)) < tolerance) return *(after - 1);

        isNew = true;
        const int made = int(mPoints.size());
        edge.splits.insert(after, made);
        XPoint& cut = mPoints.emplace_back();
        cut.coincident = made;
        cut.edge_start = edge.start;
        cut.edge_end = edge.end;
        cut.parameter = parameter;
        cut.point = point;
        cut.at = at;
        cut.set = edge.set;
        cut.edge = e;
        return made;
    }

    /// Joins the rings of points at one place. False when they are one ring already.
    bool ensure_cloned(int p, int q) {
        for (int member = p;;) {
            if (member == q) return false;
            member = mPoints[std::size_t(member)].coincident;
            if (member == p) break;
        }
        std::swap(mPoints[std::size_t(p)].coincident, mPoints[std::size_t(q)].coincident);
        return true;
    }

    // Segments.

    void BuildSegments() {
        for (XContour& contour : mContours) {
            contour.first_segment = int(mSegments.size());
            for (int e = contour.first_edge; e < contour.first_edge + contour.edge_count; ++e) {
                const InputEdge& edge = mEdges[std::size_t(e)];
                int from = edge.start;
                for (const int to : edge.splits)
                    from = AddSegment(from, to, edge);
                AddSegment(from, edge.end, edge);
            }
            contour.segment_count = int(mSegments.size()) - contour.first_segment;
        }
        NumberPlaces();
        // Points a rounding apart may have been joined, so that a piece between them starts where it ends.
        for (XSegment& segment : mSegments) {
            if (PlaceOf(segment.start) == PlaceOf(segment.end)) segment.class_of[0] = segment.class_of[1] = kUsed;
        }
        LinkOverlapRings();
    }

    int AddSegment(int from, int to, const InputEdge& edge) {
        const int made = int(mSegments.size());
        XSegment& segment = mSegments.emplace_back();
        segment.set = edge.set;
        segment.edge = int(&edge - mEdges.data());
        segment.start = from;
        segment.end = to;
        segment.overlap_ring = made;
        mPoints[std::size_t(from)].outgoing = made;
        mPoints[std::size_t(to)].incoming = made;
        if (edge.closing || At(from) == At(to)) {
            segment.class_of[0] = segment.class_of[1] = kUsed;
            // The ends of a line are two places, though no piece joins them.
            if (!edge.closing) ensure_cloned(from, to);
        } else if (mClipsLines && edge.set == 1) {
            segment.class_of[1] = kOutside; // Always B's own outline.
        }
        return to;
    }

    void NumberPlaces() {
        for (int p = 0; p < int(mPoints.size()); ++p) {
            if (mPoints[std::size_t(p)].place != kNone) continue;
            for (int member = p; mPoints[std::size_t(member)].place == kNone;
                 member = mPoints[std::size_t(member)].coincident)
                mPoints[std::size_t(member)].place = mPlaceCount;
            mPlaceAt.push_back(At(p));
            ++mPlaceCount;
        }
    }

    int PlaceOf(int point) const { return mPoints[std::size_t(point)].place; }
    /// Where the point's place is. Its points may lie a rounding apart; the classes and the walk see them as one, so
    /// that pieces which meet there agree on where that is.
    const vec2d& PlaceAt(int point) const { return mPlaceAt[std::size_t(PlaceOf(point))]; }
    /// The places of the segment's ends, the lower first.
    std::pair<int, int> PlacesOf(const XSegment& segment) const {
        return std::minmax({PlaceOf(segment.start), PlaceOf(segment.end)});
    }

    bool IsAlone(int point) const { return mPoints[std::size_t(point)].coincident == point; }

    /// Segments between the same two places run along each other.
    void LinkOverlapRings() {
        std::unordered_map<std::uint64_t, int> firstAt;
        for (int s = 0; s < int(mSegments.size()); ++s) {
            XSegment& segment = mSegments[std::size_t(s)];
            if (segment.class_of[0] == kUsed) continue;
            const auto [low, high] = PlacesOf(segment);
            const auto [entry, isNew] = firstAt.try_emplace(std::uint64_t(low) << 32 | std::uint32_t(high), s);
            if (isNew) continue;
            XSegment& first = mSegments[std::size_t(entry->second)];
            std::swap(first.overlap_ring, segment.overlap_ring);
            first.overlap = segment.overlap = true;
        }
    }

    // Classification.

    bool NeedsClass(const XSegment& segment, int set) const {
        if (segment.class_of[set] != kUnset) return false;
        return !mClipsLines || segment.set == 1; // A's own pieces never reach the lines' output.
    }

    void ClassifyPieces() {
        for (const XContour& contour : mContours) {
            const XSegment* before = nullptr;
            for (int s = contour.first_segment; s < contour.first_segment + contour.segment_count; ++s) {
                XSegment& segment = mSegments[std::size_t(s)];
                if (!NeedsClass(segment, 0) && !NeedsClass(segment, 1)) {
                    before = segment.class_of[0] == kUsed ? nullptr : &segment;
                    continue;
                }
                // Nothing else meets the corner between two plain pieces, so what lies either side carries on.
                if (before && !before->overlap && !segment.overlap && IsAlone(segment.start)) {
                    for (int set = 0; set < 2; ++set) {
                        if (NeedsClass(segment, set)) segment.class_of[set] = before->class_of[set];
                    }
                } else {
                    ClassifyByRay(s);
                }
                before = &segment;
            }
        }
    }

    /// Counts, per set, the outline crossings of a ray from the middle of the segment: up when the segment runs more
    /// across than along, else towards smaller u. Then the side of the ray, and the other side past the segment and
    /// what runs along it.
    void ClassifyByRay(int s) {
        XSegment& segment = mSegments[std::size_t(s)];
        const vec2d from = PlaceAt(segment.start), to = PlaceAt(segment.end), middle = (from + to) / 2.0;
        const bool up = std::abs(to.x - from.x) >= std::abs(to.y - from.y);
        // The axis that the ray is level with, and the one it runs along.
        const int across = up ? 0 : 1, along = up ? 1 : 0;
        const auto crossingOf = [&](const XSegment& other) {
            const vec2d a = PlaceAt(other.start), b = PlaceAt(other.end);
            if ((a[across] > middle[across]) == (b[across] > middle[across])) return 0;
            return b[across] > a[across] ? 1 : -1;
        };

        int nearCount[2] = {0, 0};
        // The segments that cross the ray's line are those whose extent across it holds the middle.
        const std::pair<int, int> places = PlacesOf(segment);
        RayIndex(across).ForEachContaining(middle[across], [&](int o) {
            const RaySegment& other = mRaySegments[std::size_t(o)];
            if (other.places == places) return; // The segment itself, or one that runs along it.
            const vec2d &a = other.from, &b = other.to;
            if ((a[across] > middle[across]) == (b[across] > middle[across])) return;
            const int crossing = b[across] > a[across] ? 1 : -1;
            double there = a[along] + (b[along] - a[along]) * (middle[across] - a[across]) / (b[across] - a[across]);
            // Through the middle itself: where a crossing took a point of another edge within `kSnap`, a piece can lie
            // along one of an edge that shares a corner with its own, and their places cannot tell the sides apart.
            // Where their input edges pass the middle's level can.
            if (there == middle[along])
                there += Along(other.edge, middle, across) - Along(segment.edge, middle, across);
            if (up ? there > middle[along] : there < middle[along]) nearCount[other.set] += crossing;
        });
        int farCount[2] = {nearCount[0], nearCount[1]};
        for (int member = s;;) {
            const XSegment& ring = mSegments[std::size_t(member)];
            if (ring.class_of[0] != kUsed) farCount[ring.set] += crossingOf(ring);
            member = ring.overlap_ring;
            if (member == s) break;
        }
        // A segment with the ray on its left runs along +u for an upward ray, along +v for one towards -u.
        const bool nearIsLeft = up ? to.x > from.x : to.y > from.y;
        for (int set = 0; set < 2; ++set) {
            const bool nearIn = IsFilled(nearCount[set], mFillModes[set]);
            const bool farIn = IsFilled(farCount[set], mFillModes[set]);
            const bool left = nearIsLeft ? nearIn : farIn, right = nearIsLeft ? farIn : nearIn;
            for (int member = s;;) {
                XSegment& ring = mSegments[std::size_t(member)];
                // Members that run the other way have the sides swapped.
                const bool same = RunsAs(ring, segment);
                if (NeedsClass(ring, set))
                    ring.class_of[set] = ClassOf(same ? left : right, same ? right : left, ring.set == set);
                member = ring.overlap_ring;
                if (member == s) break;
            }
        }
    }

    /// Where the input edge passes the level of `at` in the axis `across`, along the other axis; `at` itself where
    /// the edge keeps to that level.
    double Along(int e, const vec2d& at, int across) const {
        const InputEdge& edge = mEdges[std::size_t(e)];
        const vec2d a = StartOf(edge), b = EndOf(edge);
        const int along = 1 - across;
        if (a[across] == b[across]) return at[along];
        return a[along] + (b[along] - a[along]) * (at[across] - a[across]) / (b[across] - a[across]);
    }

    /// The segments that take part, by their extent along the axis: a ray that keeps to one coordinate of that axis
    /// meets those whose extent holds it, which are those that `crossingOf` counts. Classification does not change
    /// which segments take part, so one index serves every ray.
    const IntervalIndex& RayIndex(int axis) {
        if (mRaySegments.empty()) {
            mRaySegments.reserve(mSegments.size());
            for (const XSegment& segment : mSegments)
                mRaySegments.push_back(
                    {PlaceAt(segment.start), PlaceAt(segment.end), PlacesOf(segment), segment.set, segment.edge});
        }
        std::optional<IntervalIndex>& index = mRayIndex[axis];
        if (!index) {
            std::vector<IntervalIndex::Interval> extents;
            extents.reserve(mSegments.size());
            for (int s = 0; s < int(mSegments.size()); ++s) {
                if (mSegments[std::size_t(s)].class_of[0] == kUsed) continue;
                const RaySegment& segment = mRaySegments[std::size_t(s)];
                const double a = segment.from[axis], b = segment.to[axis];
                extents.push_back({std::min(a, b), std::max(a, b), s});
            }
            index.emplace(std::move(extents));
        }
        return *index;
    }

    /// Whether the two are one segment or members of one overlap ring.
    bool RunAlong(const XSegment& one, const XSegment& other) const { return PlacesOf(one) == PlacesOf(other); }
    /// Of two members of one ring: whether they run the same way.
    bool RunsAs(const XSegment& one, const XSegment& other) const { return PlaceOf(one.start) == PlaceOf(other.start); }

    static std::uint32_t ClassOf(bool filledOnLeft, bool filledOnRight, bool ofOwnSet) {
        if (filledOnLeft != filledOnRight) return filledOnLeft ? kFilledOnLeft : kFilledOnRight;
        return filledOnLeft || ofOwnSet ? kInside : kOutside;
    }

    /// Without B: no piece of A has A's fill on both sides, none runs along another, and the outline passes each of
    /// its places once, so A's outline is itself. Where it touches or crosses itself, the walk parts it into loops.
    bool IsOwnOutline() const {
        std::vector<int> ends(std::size_t(mPlaceCount), 0);
        for (const XSegment& segment : mSegments) {
            if (segment.class_of[0] == kUsed) continue;
            if (segment.class_of[0] == kInside || segment.overlap) return false;
            ++ends[std::size_t(PlaceOf(segment.start))];
            ++ends[std::size_t(PlaceOf(segment.end))];
        }
        return std::ranges::all_of(ends, [](int count) { return count <= 2; });
    }

    // Selection and output.

    bool Survives(const XSegment& segment) const {
        const std::uint32_t own = segment.class_of[segment.set], other = segment.class_of[1 - segment.set];
        if ((own & kUsed) || !(own & (kFilledOnLeft | kFilledOnRight))) return false;
        const std::uint32_t mine = mMasks.ofSet[segment.set], theirs = mMasks.ofSet[1 - segment.set];
        if (!segment.overlap || other == kOutside || other == kInside) return (mine & other) != 0;
        // A's outline bounds both what lies inside A and what lies outside it.
        if (mClipsLines) return true;
        return (own & other) ? mine == theirs : mine != theirs;
    }

    /// A surviving segment, turned so that the result lies on its left.
    struct Step {
        int segment;
        bool reversed;
    };

    int FromOf(const Step& step) const {
        const XSegment& segment = mSegments[std::size_t(step.segment)];
        return step.reversed ? segment.end : segment.start;
    }
    int ToOf(const Step& step) const {
        const XSegment& segment = mSegments[std::size_t(step.segment)];
        return step.reversed ? segment.start : segment.end;
    }

    bool IsUsed(int s) const {
        return (mSegments[std::size_t(s)].class_of[mSegments[std::size_t(s)].set] & kUsed) != 0;
    }

    void MarkUsed(int s) {
        for (int member = s;;) {
            XSegment& ring = mSegments[std::size_t(member)];
            ring.class_of[ring.set] |= kUsed;
            member = ring.overlap_ring;
            if (member == s) break;
        }
    }

    KT_Combination WalkedContours() {
        std::vector<std::vector<Step>> leaving(static_cast<std::size_t>(mPlaceCount));
        std::vector<Step> steps;
        for (int s = 0; s < int(mSegments.size()); ++s) {
            const XSegment& segment = mSegments[std::size_t(s)];
            if (!Survives(segment)) continue;
            const bool left =
                InResult(mOperation, FilledOnLeft(segment.class_of[0]), FilledOnLeft(segment.class_of[1]));
            const bool right =
                InResult(mOperation, FilledOnRight(segment.class_of[0]), FilledOnRight(segment.class_of[1]));
            if (left == right) continue;
            const Step step{s, right};
            steps.push_back(step);
            leaving[std::size_t(PlaceOf(FromOf(step)))].push_back(step);
        }

        std::vector<int> counts;
        std::vector<KT_Point> points;
        for (const Step& first : steps) {
            if (IsUsed(first.segment)) continue;
            const int home = PlaceOf(FromOf(first));
            const std::size_t contourStart = points.size();
            for (Step step = first;;) {
                MarkUsed(step.segment);
                points.push_back(mPoints[std::size_t(FromOf(step))].point);
                if (PlaceOf(ToOf(step)) == home) break;
                const std::optional<Step> next = NextStep(step, leaving[std::size_t(PlaceOf(ToOf(step)))]);
                if (!next) return {KT_Combination::Outcome::Gave_Up, nullptr};
                step = *next;
            }
            if (points.size() - contourStart < 3) {
                points.resize(contourStart); // Encloses nothing.
            } else {
                counts.push_back(int(points.size() - contourStart));
            }
        }
        return {KT_Combination::Outcome::Combined, Make<KT_Contour_Set_Data>(counts, points, true)};
    }

    /// Of the unused steps that leave where `into` ends, the first clockwise from the way back, so that the walk keeps
    /// to the edge of one piece of the result.
    std::optional<Step> NextStep(const Step& into, const std::vector<Step>& candidates) const {
        const vec2d back = PlaceAt(FromOf(into)) - PlaceAt(ToOf(into));
        const double backAngle = std::atan2(back.y, back.x);
        std::optional<Step> best;
        double bestTurn = 0;
        for (const Step& candidate : candidates) {
            if (IsUsed(candidate.segment)) continue;
            const vec2d out = PlaceAt(ToOf(candidate)) - PlaceAt(FromOf(candidate));
            double turn = backAngle - std::atan2(out.y, out.x);
            while (turn <= 0)
                turn += 2 * std::numbers::pi;
            while (turn > 2 * std::numbers::pi)
                turn -= 2 * std::numbers::pi;
            if (!best || turn < bestTurn) best = candidate, bestTurn = turn;
        }
        return best;
    }

    KT_Combination ClippedLines() {
        std::vector<int> counts;
        std::vector<KT_Point> points;
        const auto endLine = [&](std::size_t lineStart) {
            if (points.size() > lineStart) counts.push_back(int(points.size() - lineStart));
        };
        for (const XContour& contour : mContours) {
            if (contour.set != 1) continue;
            const int first = contour.first_segment, count = contour.segment_count;
            const auto piece = [&](int i) -> XSegment& {
                const int index = first + i % count;
                return mSegments[std::size_t(index)];
            };
            const auto survives = [&](int i) { return Survives(piece(i)); };
            // Lines start after the last piece that goes, which for an open line is its closing segment.
            int start = count - 1;
            while (start > 0 && survives(start))
                --start;
            std::size_t lineStart = points.size();
            for (int i = start + 1; i <= start + count; ++i) {
                const XSegment& segment = piece(i);
                if (!survives(i)) {
                    endLine(lineStart);
                    lineStart = points.size();
                    continue;
                }
                if (points.size() == lineStart) points.push_back(mPoints[std::size_t(segment.start)].point);
                points.push_back(mPoints[std::size_t(segment.end)].point);
            }
            endLine(lineStart);
        }
        const bool keepInside = mOperation == KT_Contour_Operation::Clip_B_Inside_A;
        for (const KT_Point& point : mIsolated[1]) {
            // In A's plane, as the lines are: whatever that plane is.
            const bool inside = IsFilled(WindingAbout(*mSets[0], mProjection, mProjection(point)), mFillModes[0]);
            if (inside != keepInside) continue;
            points.insert(points.end(), {point, point});
            counts.push_back(2);
        }
        return {KT_Combination::Outcome::Combined, Make<KT_Contour_Set_Data>(counts, points, true)};
    }

    Projection mProjection;
    KT_Contour_Operation mOperation;
    XMasks mMasks;
    bool mClipsLines;
    bool mHasB;
    const KT_Contour_Set_Data* mSets[2] = {};
    KT_Fill_Mode mFillModes[2] = {};

    std::vector<XPoint> mPoints;
    std::vector<InputEdge> mEdges;
    std::vector<XSegment> mSegments;
    /// Where each place is, as the first of its points has it.
    std::vector<vec2d> mPlaceAt;
    std::vector<XContour> mContours;
    std::vector<KT_Point> mIsolated[2];
    /// Per set, the corner that each input point became, if any.
    std::vector<int> mCornerOfPoint[2];
    int mPlaceCount = 0;
    /// What a ray needs of each segment, side by side for the many that a ray meets.
    struct RaySegment {
        vec2d from, to;
        std::pair<int, int> places;
        int set;
        int edge;
    };
    std::vector<RaySegment> mRaySegments;
    /// Per axis, made at the first ray that keeps to one coordinate of it.
    std::optional<IntervalIndex> mRayIndex[2];
};

} // namespace

KT_Combination KD_Combine(const KT_Contour_Set_Data& a, const KT_Contour_Set_Data* b, KT_Contour_Operation operation) {
    return XBooleans(a, b, operation).Run();
}

std::vector<KT_Classified_Segment> KD_Classify_Segments(const KT_Contour_Set_Data& a, const KT_Contour_Set_Data* b,
                                                        KT_Contour_Operation operation) {
    return XBooleans(a, b, operation).ClassifiedSegments();
}

} // namespace QEL::Korvi
