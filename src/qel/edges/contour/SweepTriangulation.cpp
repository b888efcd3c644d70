#include <qel/edges/contour/SweepTriangulation.h>

#include <qel/edges/contour/Projection.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <optional>

// The sweep runs upward along the sweep axis over runs of contour points at one level ("plateaus"). Between events
// the cut edges form a list from left to right in which live edges alternate: each left edge and the right edge after
// it bound one piece of the even-odd interior. Every edge keeps the pending chain of its side of that piece, the
// vertices that no triangle has used up yet; a new vertex fans triangles off the chain while the turn allows.
//
// An edge slot keeps its place and side from its start to its end; the contour path that runs through it (its bottom
// and end) may move to a neighbouring slot where two paths cross, and the chains stay with the slots. Until then both
// edges head for the crossing: it is their top, and an event of its own. So a crossing never has to move a piece of the
// interior, and each path keeps its two ends together: its bottom stays the contour point that it started from, so that
// the points made on it later, and the crossing tests against it, lie on the contour's own edge and not on one drawn
// from a rounded crossing. Whether a point lies right of an edge is asked of what is left of the edge: from its newest
// chain point to its top.

namespace QEL::Korvi {

namespace {

using Source = KT_Contour_Point_Source;
using Callback = KT_Contour_Set_Data::Callback;

/// Points nearer than this to the level of a run, along the sweep axis, belong to it; absolute, in the coordinates as
/// `Projection::ScaleFor` scales them.
constexpr double kLevel = 1e-6;
/// Of the position test: a point nearer than this to the line of an edge is decided by the way its contour goes on. A
/// distance, absolute in the scaled coordinates as `kLevel` is: the cross product that the test takes grows with the
/// edge's length, and a fixed bound on it would count much of what lies beside a short edge as lying on it.
constexpr double kBand = 1e-6;
/// An index field that names no point.
constexpr int kNoIndex = -666;

/// A point of the sweep with its source, and its coordinates on the two axes.
struct Vertex {
    const KT_Point* point = nullptr;
    Source source{kNoIndex};
    double u = 0, v = 0;

    /// The same point of the set, or the same point made by the sweep.
    bool IsSamePointAs(const Vertex& other) const { return point == other.point; }
    /// At the same place, whatever point is there.
    bool IsAt(const Vertex& other) const { return u == other.u && v == other.v; }
};

/// Where the neighbours of a run lie. After normalisation the previous point hangs at the left end, the next one at
/// the right end.
enum class EPlateauKind : int {
    Top = 0,           ///< Both below: a piece ends, or two merge.
    PassLeftward = 1,  ///< Entered from below at its right end, left upward at its left end.
    PassRightward = 2, ///< Entered from below at its left end, left upward at its right end.
    Bottom = 3,        ///< Both above: a piece starts, or one splits.
    PassPoint = 4,     ///< The contour passes upward through a single point.
};

/// A maximal run of consecutive contour points at one level: one event of the sweep. Names its points by their index,
/// with the neighbours before the first and after the last along the contour.
struct Plateau {
    std::uint32_t first, prev, last, next;
    EPlateauKind kind = EPlateauKind::Top;
};

/// A plateau's points, while its event is met.
struct Event {
    Vertex first, prev, last, next;
    EPlateauKind kind;

    bool IsPoint() const { return first.IsSamePointAs(last); }
};

enum class ESide : int {
    Left = 0,  ///< The interior lies to the right of the edge.
    Right = 1, ///< The interior lies to its left.
};

struct _Edge; // NOLINT(bugprone-reserved-identifier): the name that the contour library gives its cut edges
class Sweep;

/// Positive when `point` lies right of the edge from `from` towards `to`: the cross product of the edge's direction
/// with the offset, unnormalised.
double SideOf(const Vertex& from, const Vertex& to, double du, double dv) {
    return du * (to.v - from.v) - dv * (to.u - from.u);
}

/// One cut edge of the sweep line; dead edges (no top) are what is left of two pieces that merged, until a vertex
/// beside them takes them over.
struct _Edge { // NOLINT(bugprone-reserved-identifier)
    _Edge* right = nullptr;
    _Edge* left = nullptr;
    /// Oldest first; the newest is usually the bottom.
    std::vector<Vertex> chain;
    /// The point that the edge heads for, null for a dead edge: where its path ends, or where it crosses its
    /// neighbour's path before that.
    Vertex top, bottom;
    /// Where its path ends; the path's piece from `bottom` to here is what the edge's geometry is.
    Vertex end;
    ESide side = ESide::Left;

    bool IsDead() const { return top.point == nullptr; }
    bool IsLevel() const { return end.v == bottom.v; }

    /// The newest point that the edge has made triangles up to: where the piece that it still has to go starts.
    const Vertex& Newest() const { return chain.empty() ? bottom : chain.back(); }

    /// The band of the position test, in the unnormalised cross product that it takes: the points within `kBand` of
    /// the line through what is left of the edge.
    double Band() const {
        const Vertex& from = Newest();
        const double du = top.u - from.u, dv = top.v - from.v;
        return kBand * std::sqrt(du * du + dv * dv);
    }

    /// Whether `point`, whose contour goes on towards `onward`, lies right of this edge, measured along what is left
    /// of it: from its newest chain point to its top. In a walk along a run, a point within the band passes the edge
    /// only where its contour clearly turns past it.
    bool HasOnRight(const Vertex& point, const Vertex& onward, bool walking) const {
        const Vertex& from = Newest();
        const double turn = SideOf(from, top, onward.u - point.u, onward.v - point.v);
        if (point.v == top.v) return point.u > top.u || (point.u == top.u && turn >= 0);
        if (point.v == from.v) return point.u > from.u || (point.u == from.u && turn >= 0);
        const double side = SideOf(from, top, point.u - from.u, point.v - from.v);
        const double band = Band();
        if (std::abs(side) >= band) return side > 0;
        return walking ? turn >= band : turn >= 0;
    }
    bool HasOnLeft(const Vertex& point, const Vertex& onward, bool walking) const {
        const Vertex& from = Newest();
        const double turn = SideOf(from, top, onward.u - point.u, onward.v - point.v);
        if (point.v == top.v) return point.u < top.u || (point.u == top.u && turn <= 0);
        if (point.v == from.v) return point.u < from.u || (point.u == from.u && turn <= 0);
        const double side = SideOf(from, top, point.u - from.u, point.v - from.v);
        const double band = Band();
        if (std::abs(side) >= band) return side < 0;
        return walking ? turn <= -band : turn <= 0;
    }

    /// A vertex arrives on a left or a right edge, with the piece's chain across from `right` or `left`.
    void triangles_from_left(const Vertex& at, const Sweep& sweep, bool merge = true);
    void triangles_from_right(const Vertex& at, const Sweep& sweep, bool merge = true);
};

/// Where two neighbouring paths cross: both edges head for the point until they meet there, and then each goes on
/// towards where the other was heading.
struct Crossing {
    Vertex at;
    /// What the right and the left edge were heading for.
    Vertex prev, next;
    /// Where the path of the right edge ends, by which it is known when other paths through the point have moved it.
    const KT_Point* rightEnd;
};

class Sweep {
    friend struct _Edge; // Its fans are the sweep's.

public:
    Sweep(const KT_Contour_Set_Data& set, KT_Contour_Processing_Info_S& info, Callback callback)
        : m_set(set),
          m_info(info),
          m_callback(callback),
          m_points(std::size_t(std::max(set.point_count, 0))),
          m_crossing_limit(CrossingLimit(set.point_count)) {
        const Projection axes = Projection::Of(set);
        m_u = axes.mLateralAxis;
        m_v = axes.mSweepAxis;
        const KT_Contour_Set_Data* const sets[] = {&set};
        m_scale = axes.ScaleFor(sets);
    }

    /// Each pair of paths crosses once by its own ends, so that n points cross at most n squared times.
    static long CrossingLimit(int points) {
        const long bounded = std::clamp(points, 16, 1 << 30);
        return 4 * bounded * bounded;
    }

    void run() {
        m_info.created_index = 0;
        m_info.fill_modes[0] = m_set.fill_mode;
        m_info.fill_modes[1] = KT_Fill_Mode(-1);
        m_plateaus.reserve(m_points.size());
        for (const KT_Contour contour : m_set.contours())
            generate_plateaus(contour);
        sort_plateaus();

        for (const Plateau& plateau : m_plateaus) {
            while (!m_stopped && !m_crossings.empty() && m_crossings.front().at.v <= VertexAt(plateau.first).v)
                meet_crossing();
            if (m_stopped) return;
            meet(plateau);
            if (m_stopped) return;
        }
        while (!m_stopped && !m_crossings.empty())
            meet_crossing();
    }

private:
    // Events.

    void generate_plateaus(KT_Contour contour) {
        if (contour.size() < 3 || !IsFinite(contour)) return;

        const std::size_t begin = m_plateaus.size();
        const auto vertexAt = [&](std::size_t i) {
            const auto index = std::uint32_t(contour.data() + i - m_set.points);
            m_points[index].u = m_scale * double(contour[i][m_u]);
            m_points[index].v = m_scale * double(contour[i][m_v]);
            return index;
        };
        const std::uint32_t start = vertexAt(0);
        m_plateaus.push_back({start, 0, start, 0});
        std::size_t lastIndex = 0;
        for (std::size_t i = 1; i < contour.size(); ++i) {
            Plateau& plateau = m_plateaus.back();
            if (std::abs(m_scale * double(contour[i][m_v]) - VertexAt(plateau.first).v) < kLevel) {
                plateau.last = vertexAt(i);
                lastIndex = i;
                continue;
            }
            // A zero-width spike out of the run and straight back is no part of the outline.
            std::size_t end = i;
            while (end + 1 < contour.size() && contour[end + 1] == contour[i])
                ++end;
            if (end + 1 < contour.size() && contour[end + 1] == contour[lastIndex]) {
                i = end;
                continue;
            }
            const std::uint32_t first = vertexAt(i);
            m_plateaus.push_back({first, 0, first, 0});
            lastIndex = i;
        }
        // The last run joins the first before a contour of one run is left out: a contour all of whose points lie
        // within the level of each other may still start a second run, a hair off the first, that ends level with
        // it. Kept, its one run would be its own neighbour, an event that no edge meets, and the sweep would stop
        // there, leaving every contour above it uncovered.
        const std::span<Plateau> plateaus = std::span(m_plateaus).subspan(begin);
        if (plateaus.size() > 1 &&
            std::abs(VertexAt(plateaus.back().last).v - VertexAt(plateaus.front().first).v) < kLevel) {
            plateaus.front().first = plateaus.back().first;
            m_plateaus.pop_back();
        }
        if (m_plateaus.size() - begin < 2) {
            m_plateaus.resize(begin); // The contour lies at one level.
            return;
        }
        link_plateaus(std::span(m_plateaus).subspan(begin));
    }

    /// Each run is one level, that of its first point, and a run narrower than the tolerance is a point.
    void link_plateaus(std::span<Plateau> plateaus) {
        for (Plateau& plateau : plateaus) {
            Point_Record &first = m_points[plateau.first], &last = m_points[plateau.last];
            last.v = first.v;
            if (std::abs(first.u - last.u) < kLevel) plateau.last = plateau.first;
        }
        for (std::size_t i = 0; i < plateaus.size(); ++i) {
            Plateau& plateau = plateaus[i];
            plateau.prev = plateaus[(i + plateaus.size() - 1) % plateaus.size()].last;
            plateau.next = plateaus[(i + 1) % plateaus.size()].first;
            plateau.kind = EPlateauKind(int(VertexAt(plateau.prev).v > VertexAt(plateau.first).v) +
                                        2 * int(VertexAt(plateau.next).v > VertexAt(plateau.last).v));
        }
        for (Plateau& plateau : plateaus)
            Normalise(plateau);
    }

    /// Puts the previous point at the left end and, for a pass, below.
    void Normalise(Plateau& plateau) {
        using enum EPlateauKind;
        const auto exchange = [&] {
            std::swap(plateau.first, plateau.last);
            std::swap(plateau.prev, plateau.next);
        };
        const Vertex &first = VertexAt(plateau.first), &last = VertexAt(plateau.last);
        const Vertex &prev = VertexAt(plateau.prev), &next = VertexAt(plateau.next);
        if (first.u > last.u) {
            exchange();
            if (plateau.kind == PassLeftward || plateau.kind == PassRightward)
                plateau.kind = plateau.kind == PassLeftward ? PassRightward : PassLeftward;
        } else if (plateau.first == plateau.last) {
            const double prevTurn = (prev.u - first.u) * (next.v - last.v);
            const double nextTurn = (next.u - last.u) * (prev.v - first.v);
            if (plateau.kind == Bottom) {
                if (prevTurn > nextTurn) exchange();
            } else if (plateau.kind == Top) {
                if (nextTurn > prevTurn) exchange();
            } else {
                plateau.kind = PassPoint;
                if (prev.v > next.v) exchange();
            }
        }
    }

    Vertex VertexAt(std::uint32_t index) const {
        return {m_set.points + index, {int(index)}, m_points[index].u, m_points[index].v};
    }

    /// By level, then kind; equal keys in no particular order. A radix sort of small keys, since the levels are
    /// floats: the time grows only as the count.
    void sort_plateaus() {
        // Each key holds the level's bits, ordered as the numbers are, the kind and, below, the plateau's place.
        constexpr int kPlaceBits = 29;
        if (m_plateaus.size() >= std::size_t(1) << kPlaceBits) {
            std::ranges::sort(m_plateaus, {}, [this](const Plateau& plateau) {
                return std::pair(VertexAt(plateau.first).v, plateau.kind);
            });
            return;
        }
        std::vector<std::uint64_t> keys, scratch(m_plateaus.size());
        keys.reserve(m_plateaus.size());
        for (const Plateau& plateau : m_plateaus) {
            const std::uint64_t order =
                OrderedBits(float(VertexAt(plateau.first).v)) << 3 | std::uint64_t(plateau.kind);
            keys.push_back(order << kPlaceBits | keys.size());
        }

        constexpr int kDigitBits = 12;
        constexpr std::uint64_t kDigits = std::uint64_t(1) << kDigitBits;
        for (int shift = kPlaceBits; shift < 64; shift += kDigitBits) {
            std::array<std::size_t, kDigits + 1> starts{};
            for (const std::uint64_t key : keys)
                ++starts[(key >> shift & (kDigits - 1)) + 1];
            for (std::size_t digit = 1; digit <= kDigits; ++digit)
                starts[digit] += starts[digit - 1];
            for (const std::uint64_t key : keys)
                scratch[starts[key >> shift & (kDigits - 1)]++] = key;
            keys.swap(scratch);
        }

        std::vector<Plateau> sorted;
        sorted.reserve(keys.size());
        for (const std::uint64_t key : keys)
            sorted.push_back(m_plateaus[key & ((std::uint64_t(1) << kPlaceBits) - 1)]);
        m_plateaus = std::move(sorted);
    }

    /// The bits of a finite float as an unsigned number that orders as the floats do, both zeros alike.
    static std::uint64_t OrderedBits(float value) {
        const auto bits = std::bit_cast<std::uint32_t>(value == 0 ? 0.0f : value);
        return bits >> 31 ? ~bits : bits | 0x80000000u;
    }

    void meet(const Plateau& stored) {
        const Event plateau{VertexAt(stored.first), VertexAt(stored.prev), VertexAt(stored.last), VertexAt(stored.next),
                            stored.kind};
        m_now = plateau.first.v;
        switch (plateau.kind) {
        case EPlateauKind::PassPoint: return pass_point(plateau);
        case EPlateauKind::PassRightward: return pass_rightward(plateau);
        case EPlateauKind::PassLeftward: return pass_leftward(plateau);
        case EPlateauKind::Bottom: return bottom(plateau);
        case EPlateauKind::Top: return top(plateau);
        }
    }

    void pass_point(const Event& plateau) {
        _Edge* edge = EdgeEndingAt(plateau.first);
        if (!edge) return stop();
        pass(edge, plateau.first, plateau.next);
        edge = order_leaving(edge);
        check_crossings(LiveLeftOf(edge), edge);
        check_crossings(edge, LiveRightOf(edge));
    }

    /// Edges that leave the newest chain point of `edge` stand in the order of their directions: the path of `edge`
    /// moves past each neighbour that leaves the same point on the other side of it. Answers the edge that carries
    /// the path in the end.
    _Edge* order_leaving(_Edge* edge) {
        const auto leavesRightOf = [](const _Edge& other, const _Edge& of) {
            const Vertex& from = of.Newest();
            return SideOf(from, of.top, other.top.u - from.u, other.top.v - from.v) > 0;
        };
        const auto sharesNewest = [](const _Edge* other, const _Edge& of) {
            return other && !other->IsDead() && other->Newest().IsAt(of.Newest());
        };
        for (_Edge* other = edge->left; sharesNewest(other, *edge) && leavesRightOf(*other, *edge);
             other = edge->left) {
            ExchangeTops(edge, other);
            std::swap(edge->bottom, other->bottom);
            check_crossings(edge, LiveRightOf(edge));
            edge = other;
        }
        for (_Edge* other = edge->right; sharesNewest(other, *edge) && leavesRightOf(*edge, *other);
             other = edge->right) {
            ExchangeTops(edge, other);
            std::swap(edge->bottom, other->bottom);
            check_crossings(LiveLeftOf(edge), edge);
            edge = other;
        }
        return edge;
    }

    /// The path comes up to the left end, runs along the level, crossing the edges that it meets there, and goes up
    /// from the right end.
    void pass_rightward(const Event& plateau) {
        _Edge* edge = EdgeEndingAt(plateau.first);
        if (!edge) return stop();
        pass(edge, plateau.first, plateau.last); // A pass run has extent: one that has none is a pass point.
        edge = walk_right(edge, plateau.last, plateau.next, true);
        pass(edge, plateau.last, plateau.next);
        check_crossings(LiveLeftOf(edge), edge);
        check_crossings(edge, LiveRightOf(edge));
    }

    void pass_leftward(const Event& plateau) {
        _Edge* edge = EdgeEndingAt(plateau.last);
        if (!edge) return stop();
        pass(edge, plateau.last, plateau.first);
        for (_Edge* other = LiveLeftOf(edge); other && other->HasOnLeft(plateau.first, plateau.prev, true);
             other = LiveLeftOf(edge)) {
            cross(other, edge, level_point(*other));
            check_crossings(edge, LiveRightOf(edge));
            edge = other;
        }
        pass(edge, plateau.first, plateau.prev);
        check_crossings(LiveLeftOf(edge), edge);
        check_crossings(edge, LiveRightOf(edge));
    }

    /// Crosses the run in `edge`, heading for `end`, over the edges that lie before it; answers where it ends up.
    _Edge* walk_right(_Edge* edge, const Vertex& end, const Vertex& onward, bool walking) {
        for (_Edge* other = LiveRightOf(edge); other && other->HasOnRight(end, onward, walking);
             other = LiveRightOf(edge)) {
            cross(edge, other, level_point(*other));
            check_crossings(LiveLeftOf(edge), edge);
            edge = other;
        }
        return edge;
    }

    /// Two paths start at the left end of the run; the one that leaves its right end finishes the run.
    void bottom(const Event& plateau) {
        const Vertex &first = plateau.first, &last = plateau.last;
        const auto [left, right] = start(first, plateau.prev, plateau.IsPoint() ? plateau.next : last);
        _Edge* edge = right;
        if (!plateau.IsPoint()) {
            _Edge* const beyond = LiveRightOf(right);
            // The right end is placed as the start was, by the plain tie, and the walk across keeps to it: an end
            // on an edge whose contour goes on along it passes the edge.
            if (beyond && beyond->HasOnRight(last, plateau.next, false)) {
                push(right, first);
                edge = walk_right(right, last, plateau.next, false);
                pass(edge, last, plateau.next);
            } else {
                if (right->side == ESide::Left) {
                    report(right->chain.back(), first, last);
                    fan_with(right, last);
                } else {
                    push(right, first);
                }
                push(right, last);
                SetTop(right, plateau.next);
            }
        } else {
            push(right, first);
        }
        check_crossings(LiveLeftOf(left), left);
        check_crossings(LiveLeftOf(edge), edge);
        // The new right-hand edge may cross the one to its right before any other event meets either of them; missed,
        // the two would stay out of order along the sweep line.
        check_crossings(edge, LiveRightOf(edge));
    }

    /// The paths of both ends come from below. Where they are neighbours, they meet; otherwise the run crosses the
    /// edges between them, the piece at its left end closes and the paths of the edges that it crosses move one place
    /// to the left.
    void top(const Event& plateau) {
        const Vertex &first = plateau.first, &last = plateau.last;
        _Edge* left = EdgeEndingAt(first);
        if (!left) return stop();
        _Edge* right = LiveRightOf(left);
        if (right && right->top.IsSamePointAs(last)) {
            _Edge* const before = LiveLeftOf(left);
            _Edge* const after = LiveRightOf(right);
            meet(left, right, plateau);
            return check_crossings(before, after);
        }
        if (!right) return stop();
        // The run is not refused where its last point seems not to lie right of the next edge. Where two tops share a
        // point on a line that edges of both follow, rounding puts the run of one on either side of the other's
        // edges, and stopping there would leave every piece above uncovered; the walk ends only where it runs out of
        // edges.
        cross_to_last(left, plateau);
    }

    /// The two paths of a top meet: the piece between them closes, or the two pieces beside them merge and leave the
    /// two edges dead between them.
    void meet(_Edge* left, _Edge* right, const Event& plateau) {
        const Vertex &first = plateau.first, &last = plateau.last;
        if (left->side == ESide::Left) {
            fan_with(left, first);
            if (!plateau.IsPoint()) report(left->chain.back(), first, last);
            fan_with(right, last);
            Remove(left, right);
            return;
        }
        fan_with(left, first);
        push(left, first);
        if (!plateau.IsPoint()) push(left, last);
        fan_with(right, last);
        push(right, last);
        SetTop(left, {});
        SetTop(right, {});
    }

    /// A top whose run crosses edges before it reaches the path of its other end.
    void cross_to_last(_Edge* left, const Event& plateau) {
        const Vertex &first = plateau.first, &last = plateau.last;
        // The piece at the left end of the run closes along the run, up to `current`.
        Vertex current;
        if (left->side == ESide::Left) {
            fan_with(left, first);
            current = level_point(*LiveRightOf(left));
            report(left->chain.back(), first, current);
        } else {
            // The piece left of the run takes the run up to the edge beyond, whose path it carries on; the piece that
            // this edge bounds closes along the run.
            fan_with(left, first);
            push(left, first);
            _Edge* const next = LiveRightOf(left);
            const Vertex onNext = level_point(*next);
            push(left, onNext);
            ExchangeTops(left, next);
            left->bottom = next->bottom;
            _Edge* const beyond = LiveRightOf(next);
            if (!beyond) return stop();
            current = beyond->top.IsSamePointAs(last) ? beyond->top : level_point(*beyond);
            fan_with(next, onNext);
            report(next->chain.back(), onNext, current);
            check_crossings(LiveLeftOf(left), left);
            left = next;
        }
        _Edge* const closing = LiveRightOf(left);
        fan_with(closing, current);
        Vertex carriedBottom = closing->bottom, carriedTop = closing->top, carriedEnd = closing->end;
        _Edge* edge = LiveRightOf(closing);
        _Edge* const beside = LiveLeftOf(left);
        Remove(left, closing);
        if (current.IsSamePointAs(last)) return check_crossings(beside, edge);

        // Each edge that the run crosses takes over the path of the one before it; the run bounds the pieces that
        // lie above it between them from below. Every edge that takes over a path here, and every pair that becomes
        // neighbours, is tested for a crossing at once: the new path may cross its neighbour before any later event
        // meets either of them.
        std::optional<Vertex> previous;
        for (;; edge = LiveRightOf(edge)) {
            if (!edge) return stop();
            if (edge->top.IsSamePointAs(last)) break;
            const Vertex on = level_point(*edge);
            // Fanned with the point where the run meets it, not with the run's far end: the piece it bounds closes
            // there, and corners pending on its other side fanned with the far end would make triangles outside it.
            fan_with(edge, on);
            if (edge->side == ESide::Right) {
                report(edge->chain.back(), current, on);
                edge->chain.back() = current;
                take_level_piece(edge->left, current, previous);
            }
            std::swap(edge->top, carriedTop);
            std::swap(edge->end, carriedEnd);
            std::swap(edge->bottom, carriedBottom);
            check_crossings(LiveLeftOf(edge), edge);
            previous = current;
            current = on;
        }

        fan_with(edge, last);
        if (edge->side == ESide::Left) {
            push(edge, last);
            push(edge, current);
        } else {
            report(edge->chain.back(), current, last);
            if (edge->chain.back().IsSamePointAs(edge->left->chain.back()))
                edge->chain.back() = current;
            else
                edge->chain.push_back(current);
            take_level_piece(edge->left, current, previous);
        }
        edge->top = carriedTop;
        edge->end = carriedEnd;
        edge->bottom = carriedBottom;
        check_crossings(LiveLeftOf(edge), edge);
        check_crossings(edge, LiveRightOf(edge));
    }

    /// The left edge of a piece above a run, whose chain ends with the run's piece from `current` back to `previous`.
    static void take_level_piece(_Edge* edge, const Vertex& current, const std::optional<Vertex>& previous) {
        if (!previous) return;
        edge->chain.back() = current;
        edge->chain.push_back(*previous);
    }

    /// The two edges that head for the crossing meet there, and each goes on towards where the other was heading.
    /// Paths that rounding left between them pass through the point too, and are crossed there first.
    void meet_crossing() {
        const Crossing crossing = m_crossings.front();
        m_crossings.pop_front();
        const Vertex& at = crossing.at;
        _Edge* left = EdgeEndingAt(at);
        _Edge* right = left;
        do
            right = right ? right->right : nullptr;
        while (right && !right->top.IsSamePointAs(at));
        if (!left || !right || ++m_crossings_met > m_crossing_limit) return stop();

        m_now = std::max(m_now, at.v);
        for (_Edge* between = LiveRightOf(left); between != right; between = LiveRightOf(left)) {
            cross(left, between, at);
            check_crossings(LiveLeftOf(left), left);
            left = between;
        }
        if (left->side == ESide::Left) {
            // The piece narrows to the point and widens again.
            fan_with(left, at);
            fan_with(right, at);
            if (left->right != right) {
                close(left, right, at);
                Remove(left->right, right->left);
            }
            left->chain = {at};
            right->chain = {at};
        } else {
            arrive(left, at);
            arrive(right, at);
        }
        // Crossings at the same place may have exchanged the two paths already.
        if (left->end.point != crossing.rightEnd) {
            std::swap(left->end, right->end);
            std::swap(left->bottom, right->bottom);
        }
        left->top = crossing.prev;
        right->top = crossing.next;
        check_crossings(LiveLeftOf(left), left);
        check_crossings(right, LiveRightOf(right));
    }

    /// The silent stop: what has been reported stays, and the rest of the set is left uncovered.
    void stop() { m_stopped = true; }

    // Paths.

    void pass(_Edge* edge, const Vertex& through, const Vertex& onward) {
        arrive(edge, through);
        edge->bottom = through;
        SetTop(edge, onward);
    }

    /// Two paths leave `at`, towards `towardsLeft` and `towardsRight`: a piece of the interior starts, or one splits.
    std::pair<_Edge*, _Edge*> start(const Vertex& at, const Vertex& towardsLeft, const Vertex& towardsRight) {
        _Edge* beyond = LiveRightOf(nullptr);
        while (beyond && beyond->HasOnRight(at, towardsLeft, false))
            beyond = LiveRightOf(beyond);
        if (!beyond || beyond->side == ESide::Left) {
            _Edge* const left = NewEdge(ESide::Left, at, towardsLeft, beyond);
            _Edge* const right = NewEdge(ESide::Right, at, towardsRight, beyond);
            left->chain = {at};
            return {left, right};
        }
        return split(beyond, at, towardsLeft, towardsRight);
    }

    /// Inside the piece whose right edge is `right`, two paths start; they bound the two pieces that it becomes. The
    /// vertex sees what it can of both chains; the corners that it cannot see stay pending in the piece on their
    /// side, and each new piece starts from the newest corner of its own side.
    std::pair<_Edge*, _Edge*> split(_Edge* right, const Vertex& at, const Vertex& towardsLeft,
                                    const Vertex& towardsRight) {
        _Edge* const left = right->left;
        if (left && left->IsDead()) {
            // The piece holds the remains of an earlier merge: the point of merging sees this vertex, and the two
            // dead edges carry on as the new ones.
            _Edge* const newRight = left->left;
            fan_with(newRight, at);
            push(newRight, at);
            SetTop(newRight, towardsLeft);
            fan_with(left, at);
            left->bottom = at;
            SetTop(left, towardsRight);
            return {newRight, left};
        }

        const Vertex leftNewest = left->chain.back(), rightNewest = right->chain.back();
        left->triangles_from_left(at, *this, false);
        right->triangles_from_right(at, *this, false);
        _Edge* const newRight = NewEdge(ESide::Right, at, towardsLeft, right);
        _Edge* const newLeft = NewEdge(ESide::Left, at, towardsRight, right);
        newRight->chain = {at};
        if (left->chain.size() == 1)
            newLeft->chain = {rightNewest};
        else
            newLeft->chain = std::move(left->chain);
        left->chain = {leftNewest};
        if (right->chain.size() == 1)
            newRight->chain = {leftNewest};
        else
            std::swap(newRight->chain, right->chain);
        right->chain.back() = rightNewest;
        newRight->chain.push_back(at);
        return {newRight, newLeft};
    }

    /// The neighbouring paths exchange slots at `at`. Between two edges of one piece, the piece narrows to that point
    /// and widens again; between two pieces, both gain the point.
    void cross(_Edge* left, _Edge* right, const Vertex& at) {
        if (left->side == ESide::Left) {
            close(left, right, at);
            if (left->right != right) Remove(left->right, right->left);
            left->chain = {at};
            right->chain = {at};
        } else {
            arrive(left, at);
            arrive(right, at);
        }
        // Each path moves on whole: where a run's walk meets a path, the run's level piece goes the other way.
        ExchangeTops(left, right);
        std::swap(left->bottom, right->bottom);
    }

    /// The point on the edge at the level of the sweep.
    Vertex level_point(const _Edge& edge) {
        const Vertex &from = edge.bottom, &to = edge.end;
        Vertex point{nullptr, {--m_info.created_index}, to.u, to.v};
        KT_Point& stored = m_created.emplace_back(*to.point);
        if (to.v != from.v && to.v != m_now) {
            const double share = std::clamp((m_now - from.v) / (to.v - from.v), 0.0, 1.0);
            stored = KT_Point(Lerp(vec3d(*from.point), vec3d(*to.point), share));
            point.u = from.u + share * (to.u - from.u);
            point.v = m_now;
        }
        point.point = &stored;
        return point;
    }

    // Triangles.

    void report(const Vertex& a, const Vertex& b, const Vertex& c) const {
        m_callback(*a.point, *b.point, *c.point, a.source, b.source, c.source);
    }

    /// Triangles from `at` to each side of the chain. Where `at` is on the chain already, as the point where two paths
    /// met, its side there gives a triangle without area, which is reported like any other.
    void fan_all(const std::vector<Vertex>& chain, const Vertex& at) const {
        for (std::size_t i = chain.size(); i-- > 1;)
            report(at, chain[i], chain[i - 1]);
    }

    /// The piece from `left` to `right`, with any remains of a merge between, closes at `at`.
    void close(_Edge* left, _Edge* right, const Vertex& at) const {
        for (_Edge* edge = left;; edge = edge->right) {
            fan_all(edge->chain, at);
            if (edge == right) break;
        }
    }

    /// Whether the chain's corner `corner` must stay for now: the turn from `older` through it to `newer` bends away
    /// from the inside.
    static bool IsReflex(ESide side, const Vertex& older, const Vertex& corner, const Vertex& newer) {
        // Level corners, and a corner given twice, are decided by their order along the level; a straight turn is no
        // reflex one, so collinear corners give a triangle without area.
        if (corner.v == older.v) return side == ESide::Left ? corner.u > older.u : corner.u < older.u;
        const double turn = (newer.u - corner.u) * (corner.v - older.v) - (corner.u - older.u) * (newer.v - corner.v);
        return side == ESide::Left ? turn < 0 : turn > 0;
    }

    /// `at` arrives on `edge`: the triangles that it sees are reported, and it becomes the newest chain point.
    void arrive(_Edge* edge, const Vertex& at) {
        if (edge->chain.back().IsSamePointAs(at)) return; // It has made its triangles on this edge.
        fan_with(edge, at);
        edge->chain.push_back(at);
    }

    static void push(_Edge* edge, const Vertex& at) {
        if (edge->chain.empty() || !edge->chain.back().IsSamePointAs(at)) edge->chain.push_back(at);
        edge->bottom = at;
    }

    /// The triangles that `at` on `edge` sees are reported. The remains of a merge beside the edge are taken over,
    /// with their chain, which `at` sees as well: it fans that chain too before it joins it, since corners that it sees
    /// but leaves pending behind it would later be fanned from the wrong side.
    void fan_with(_Edge* edge, const Vertex& at) {
        for (;;) {
            if (edge->side == ESide::Left)
                edge->triangles_from_left(at, *this);
            else
                edge->triangles_from_right(at, *this);
            _Edge* const dead = edge->side == ESide::Left ? edge->right : edge->left;
            if (!dead || !dead->IsDead()) return;
            _Edge* const partner = edge->side == ESide::Left ? dead->right : dead->left;
            edge->chain = std::move(partner->chain);
            Remove(edge->side == ESide::Left ? dead : partner, edge->side == ESide::Left ? partner : dead);
        }
    }

    /// The fan of a vertex arriving on an edge whose pending chain is `chain`; `opposite` is that of the edge across
    /// the piece.
    void fan(std::vector<Vertex>& chain, std::vector<Vertex>& opposite, ESide side, const Vertex& at,
             bool merge) const {
        while (chain.size() > 1) {
            const Vertex &corner = chain.back(), &older = chain[chain.size() - 2];
            if (IsReflex(side, older, corner, at)) return;
            report(at, corner, older);
            chain.pop_back();
        }
        // The chain across is all in view.
        if (merge && opposite.size() > 1) {
            const Vertex newest = opposite.back();
            fan_all(opposite, at);
            opposite = {newest};
            chain = {newest};
        }
    }

    // Crossings.

    /// Two neighbouring paths must exchange slots when the one that ends first does so beyond the other. Where the
    /// sweep has moved past the point where they cross, by rounding, they exchange at once.
    ///
    /// Both paths are measured from their own bottoms to their own ends, and the decision is exact: no margin at the
    /// ends and no limit on how nearly parallel the two may look. A real crossing that is let go leaves the paths out
    /// of order along the sweep line, and the pieces between them are then covered twice or not at all. A bow-tie a
    /// few thousandths across is enough, and so is a corner that rounding puts a hair across another edge: the two
    /// cross within a millionth of the end of the edge that leads up to that corner. The level of a run and the band
    /// of the position test are the only tolerances, and they are absolute, in the scaled coordinates.
    void check_crossings(_Edge* left, _Edge* right) {
        // A level edge lives only while its run is walked, and the walk orders it.
        if (!left || !right || left->IsDead() || right->IsDead() || left->IsLevel() || right->IsLevel()) return;
        // Edges whose bottoms are equal are still tested: two edges that leave one point, given twice, may cross
        // right there and leave it in the other order.
        if (left->end.IsAt(right->end) || left->top.IsSamePointAs(right->top)) return;

        const bool leftEndsFirst = Precedes(left->end, right->end);
        const _Edge& shorter = leftEndsFirst ? *left : *right;
        const _Edge& longer = leftEndsFirst ? *right : *left;
        const double beyond =
            SideOf(longer.bottom, longer.end, shorter.end.u - longer.bottom.u, shorter.end.v - longer.bottom.v);
        if (!(leftEndsFirst ? beyond > 0 : beyond < 0)) return;

        const Vertex &a0 = shorter.bottom, &a1 = shorter.end, &b0 = longer.bottom, &b1 = longer.end;
        const double d = (b1.u - b0.u) * (a1.v - a0.v) - (b1.v - b0.v) * (a1.u - a0.u);
        double share = ((b1.u - b0.u) * (b0.v - a0.v) - (b1.v - b0.v) * (b0.u - a0.u)) / d;
        const double nowShare = a1.v > a0.v ? (m_now - a0.v) / (a1.v - a0.v) : 0.0;
        if (!std::isfinite(share)) share = nowShare;
        share = std::clamp(share, std::max(nowShare, 0.0), 1.0);

        Vertex at{nullptr, {kNoIndex}, a0.u + share * (a1.u - a0.u), a0.v + share * (a1.v - a0.v)};
        at.v = std::min(std::max(at.v, m_now), a1.v);
        for (const auto& [end, endShare] : {std::pair{&a0, 0.0}, {&a1, 1.0}}) {
            if (share == endShare) at.u = end->u, at.v = end->v;
        }
        // Below what either edge has made triangles up to, they have been exchanged by then.
        for (const _Edge* edge : {left, right})
            if (!edge->chain.empty() && edge->chain.back().v > at.v) return;
        // Beyond a crossing that either edge heads for already, the path that it carries is another one.
        for (const _Edge* edge : {left, right})
            if (!edge->top.IsSamePointAs(edge->end) && Precedes(edge->top, at)) return;

        // Met before the runs at its level or above, after the crossings below it or at its level, but before the one
        // that either edge heads for now, which lies further along its path. A run a hair below it is still met
        // first, where it lies: where three lines meet at a bottom, rounding puts their crossings a hair above it, and
        // they must be met after it. Nor is a crossing refused because one at the same place is queued already: two
        // crossings at one place between edges that head for the same two points are each their own.
        auto place = m_crossings.begin();
        for (; place != m_crossings.end() && place->at.v <= at.v; ++place) {
            if (place->at.IsSamePointAs(left->top) || place->at.IsSamePointAs(right->top)) break;
        }
        at.point = &m_created.emplace_back(Lerp(vec3d(*a0.point), vec3d(*a1.point), share));
        at.source = {--m_info.created_index};
        m_crossings.insert(place, {at, right->top, left->top, right->end.point});
        left->top = at;
        right->top = at;
    }

    static bool Precedes(const Vertex& a, const Vertex& b) { return a.v != b.v ? a.v < b.v : a.u < b.u; }

    // The edge list.

    _Edge* NewEdge(ESide side, const Vertex& bottom, const Vertex& top, _Edge* before) {
        _Edge* const edge = &m_edges.emplace_back();
        edge->side = side;
        edge->bottom = bottom;
        SetTop(edge, top);
        edge->right = before;
        edge->left = before ? before->left : m_rightmost;
        (edge->left ? edge->left->right : m_leftmost) = edge;
        (before ? before->left : m_rightmost) = edge;
        return edge;
    }

    /// Unlinks the edges from `first` to `last`.
    void Remove(_Edge* first, _Edge* last) {
        _Edge* const before = first->left;
        _Edge* const after = last->right;
        for (_Edge* edge = first;; edge = edge->right) {
            SetTop(edge, {});
            if (edge == last) break;
        }
        (before ? before->right : m_leftmost) = after;
        (after ? after->left : m_rightmost) = before;
    }

    static void SetTop(_Edge* edge, const Vertex& top) { edge->top = edge->end = top; }

    /// Two live edges exchange the points that they head for.
    static void ExchangeTops(_Edge* a, _Edge* b) {
        std::swap(a->top, b->top);
        std::swap(a->end, b->end);
    }

    /// The first edge from the left that heads for the point.
    _Edge* EdgeEndingAt(const Vertex& point) const {
        _Edge* edge = m_leftmost;
        while (edge && !edge->top.IsSamePointAs(point))
            edge = edge->right;
        return edge;
    }

    static _Edge* LiveLeftOf(const _Edge* edge) {
        _Edge* other = edge ? edge->left : nullptr;
        while (other && other->IsDead())
            other = other->left;
        return other;
    }
    /// From the leftmost edge when `edge` is null.
    _Edge* LiveRightOf(const _Edge* edge) const {
        _Edge* other = edge ? edge->right : m_leftmost;
        while (other && other->IsDead())
            other = other->right;
        return other;
    }

    const KT_Contour_Set_Data& m_set;
    KT_Contour_Processing_Info_S& m_info;
    Callback m_callback;
    int m_u = 0, m_v = 1;
    /// Multiplies the coordinates on both axes.
    double m_scale = 1;

    /// By index, the sweep coordinates of the input points that plateaus name.
    struct Point_Record {
        double u, v;
    };
    std::vector<Point_Record> m_points;
    /// In the order of the sweep, once sorted.
    std::vector<Plateau> m_plateaus;
    /// The sweep's level.
    double m_now = 0;
    bool m_stopped = false;

    std::deque<_Edge> m_edges;
    _Edge* m_leftmost = nullptr;
    _Edge* m_rightmost = nullptr;

    /// In the order of the sweep.
    std::deque<Crossing> m_crossings;
    long m_crossings_met = 0;
    /// Decisions that rounding made inconsistent could still exchange paths without end where several meet at one
    /// point; past this many crossings the sweep stops.
    long m_crossing_limit;
    /// The points that the sweep made, which triangles name.
    std::deque<KT_Point> m_created;
};

void _Edge::triangles_from_left(const Vertex& at, const Sweep& sweep, bool merge) {
    sweep.fan(chain, right->chain, ESide::Left, at, merge);
}

void _Edge::triangles_from_right(const Vertex& at, const Sweep& sweep, bool merge) {
    sweep.fan(chain, left->chain, ESide::Right, at, merge);
}

} // namespace

void TriangulateEvenOdd(const KT_Contour_Set_Data& set, KT_Contour_Set_Data::Callback callback) {
    Projection::Of(set);
    Sweep(set, *set.processing_info, callback).run();
}

} // namespace QEL::Korvi
