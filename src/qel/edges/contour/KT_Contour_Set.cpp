/*
 * Stores polygon contours as borrowed or owned arrays of counts and points, and answers
 * containment, triangulation and boolean combination on them. Most questions start from
 * `contours()`, which cuts the flat point array into spans that stay valid only while that array
 * does. Triangulation takes a cheap strip for one convex contour and otherwise picks a route by
 * fill mode, where `Non_Zero` goes through `process` once and keeps the outline. `process` settles
 * empty operands itself, leaves the geometry to `KD_Combine`, and turns its outcome into a set
 * that owns its arrays.
 */
#include <qel/edges/contour/KT_Contour_Set.h>

#include <qel/edges/contour/ContourBooleans.h>
#include <qel/edges/contour/SweepTriangulation.h>

#include <algorithm>
#include <optional>

namespace QEL::Korvi {

namespace {

/// A convex contour changes direction at most twice along each axis.
constexpr int kMostSignChangesOfConvex = 6;

/// Counts how often the components of a sequence of edges change sign; a zero keeps the sign before it.
class SignChanges {
public:
    // The first edge only sets the signs to compare with, so what it counted is dropped.
    explicit SignChanges(const vec3d& first) {
        Add(first);
        mCount = 0;
    }

    int Add(const vec3d& edge) {
        for (int axis = 0; axis < 3; ++axis) {
            const int sign = (edge[axis] > 0) - (edge[axis] < 0);
            // The first sign on an axis that was 0 so far counts as a change too. A square that
            // starts along +x gives +y, -x, -y and the closing +x: 4 changes, within the limit of
            // 6.
            if (sign != 0) mCount += std::exchange(mSigns[axis], sign) != sign;
        }
        return mCount;
    }

private:
    vec3i mSigns;
    int mCount = 0;
};

// The edge that ends at `point`, which may run past the end and wraps round. Adding the size
// before taking off 1 keeps point 0 from wrapping below zero. The contour must not be empty.
vec3d EdgeInto(KT_Contour contour, std::size_t point) {
    return vec3d(contour[point % contour.size()]) - vec3d(contour[(point + contour.size() - 1) % contour.size()]);
}

/// The triangles of a convex contour: a strip that takes points in turn from its front and its back.
template <class Visit>
void ForEachZigzagTriangle(int count, Visit visit) {
    // Five points give (0, 1, 4), (1, 2, 4) and, after the loop, (4, 2, 3); four give (0, 1, 3)
    // and (1, 2, 3), with nothing left over. So n points make n - 2 triangles, all wound as the
    // contour is.
    int apex = 0, front = 1, back = count - 1;
    for (; back - front > 1; apex = back--, ++front) {
        visit(apex, front, back);
        visit(front, front + 1, back);
    }
    if (front < back) visit(apex, front, back);
}

/// A contour with a spike into its inside turns only one way, yet its strip would fold over.
bool ZigzagCovers(KT_Contour contour) {
    // The size is tested first because the rank calls contours of fewer than three points convex
    // as well.
    if (contour.size() < 3 || KD_Rank_Polygon(contour) != KT_Polygon_Rank::Convex) return false;

    vec3d facing;
    bool flat = true;
    ForEachZigzagTriangle(int(contour.size()), [&](int a, int b, int c) {
        const vec3d normal = Cross(vec3d(contour[b]) - vec3d(contour[a]), vec3d(contour[c]) - vec3d(contour[a]));
        // Each normal is held against the sum of those before it. The sum starts at zero, so the
        // first triangle passes, and triangles without area pass too.
        flat = flat && Dot(normal, facing) >= 0;
        facing += normal;
    });
    return flat;
}

} // namespace

KT_Polygon_Rank KD_Rank_Polygon(KT_Contour contour) {
    const std::size_t count = contour.size();
    if (count <= 3) return KT_Polygon_Rank::Convex;

    // Looks for an edge with a length to start from, since an edge between repeated points has no
    // direction. After `count` tries all points coincide, and the contour ranks as convex.
    std::size_t start = count - 1;
    while (EdgeInto(contour, start) == vec3d()) {
        if (++start == 2 * count - 1) return KT_Polygon_Rank::Convex;
    }

    vec3d previousEdge = EdgeInto(contour, start);
    vec3d previousTurn;
    SignChanges changes(previousEdge);
    bool turnsBothWays = false;
    // Runs one full round and ends on the starting edge again, so that the turn at the start and
    // the sign changes there are counted as well.
    for (std::size_t point = start + 1; point <= start + count; ++point) {
        const vec3d edge = EdgeInto(contour, point);
        if (edge == vec3d()) continue;
        if (changes.Add(edge) > kMostSignChangesOfConvex) return KT_Polygon_Rank::Winding;

        const vec3d turn = Cross(std::exchange(previousEdge, edge), edge);
        // Straight corners are skipped and leave the last real turn in place, so a reversal after
        // a straight stretch is still seen.
        if (turn != vec3d()) turnsBothWays |= Dot(std::exchange(previousTurn, turn), turn) < 0;
    }
    return turnsBothWays ? KT_Polygon_Rank::Concave : KT_Polygon_Rank::Convex;
}

// Sums a fan from the first point in double precision and narrows only at the end. Fewer than
// three points give zero.
KT_Point poly_normal(KT_Contour contour) {
    vec3d normal;
    for (std::size_t i = 1; i < contour.size(); ++i)
        normal += Cross(vec3d(contour[i - 1]) - vec3d(contour[0]), vec3d(contour[i]) - vec3d(contour[0]));
    return KT_Point(normal);
}

KT_Contour_Set_Data::KT_Contour_Set_Data(KT_Contour contour, bool copy)
    : contour_count(contour.empty() ? 0 : 1),
      single_count(int(contour.size())),
      counts(&single_count),
      points(contour.data()),
      point_count(int(contour.size())) {
    if (copy) force_allocation();
}

// The counts are copied even when the points are borrowed, so the caller's count array may go away
// after this.
KT_Contour_Set_Data::KT_Contour_Set_Data(std::span<const int> counts, std::span<const KT_Point> points, bool copy) {
    borrow(counts, points);
    if (copy) force_allocation();
}

KT_Contour_Set::KT_Contour_Set(int count, const KT_Point* points, bool copy)
    : AutoPtr(Make<KT_Contour_Set_Data>(KT_Contour(points, points ? std::size_t(std::max(count, 0)) : 0), copy)) {}

// The counts are taken at their word: `points` must hold as many points as the positive ones add
// up to. Negative counts add nothing and become 0.
KT_Contour_Set::KT_Contour_Set(int contours, const int* counts, const KT_Point* points, bool copy) {
    const std::span<const int> given(counts, counts ? std::size_t(std::max(contours, 0)) : 0);
    std::size_t total = 0;
    for (const int count : given)
        total += std::size_t(std::max(count, 0));
    // Counts beyond the given ones are 0, so that the set still has as many contours as it was told.
    std::vector<int> all(std::size_t(std::max(contours, 0)), 0);
    std::ranges::copy(given, all.begin());
    *this = Make<KT_Contour_Set_Data>(all, std::span(points, points ? total : 0), copy);
}

void KT_Contour_Set_Data::borrow(std::span<const int> counts, std::span<const KT_Point> points) {
    int total = 0;
    // Each count gets at most what the earlier ones left over: 4, 5 and 3 over 6 points become 4,
    // 2 and 0.
    for (const int count : counts)
        total += m_own_counts.emplace_back(std::clamp(count, 0, int(points.size()) - total));
    contour_count = int(m_own_counts.size());
    // Taken only once the vector has stopped growing, as growth may move its storage.
    this->counts = m_own_counts.data();
    this->points = points.data();
    point_count = total;
}

void KT_Contour_Set_Data::force_allocation() {
    // Copied into a local first, because `counts` may already point into `m_own_counts`; the
    // points below are handled alike for the same reason.
    std::vector<int> ownCounts(counts, counts + (counts ? std::max(contour_count, 0) : 0));
    m_own_counts = std::move(ownCounts);
    counts = m_own_counts.data();
    if (points) {
        std::vector<KT_Point> ownPoints(points, points + std::max(point_count, 0));
        m_own_points = std::move(ownPoints);
        points = m_own_points.data();
    }
    owns_arrays = true;
}

KT_Contour_Set_Data* KT_Contour_Set_Data::copy() const {
    // The counts are always the copy's own: a borrowed set's may be held by the set itself.
    auto result = std::make_unique<KT_Contour_Set_Data>();
    result->m_own_counts.assign(counts, counts + (counts ? std::max(contour_count, 0) : 0));
    result->contour_count = contour_count;
    result->counts = result->m_own_counts.data();
    result->points = points;
    result->point_count = point_count;
    // Copies from the pointers and lengths set above, so it has to come after them.
    if (owns_arrays) result->force_allocation();
    return result.release();
}

AutoPtr<KT_Contour_Set_Data> KT_Contour_Set_Data::owning_copy(KT_Fill_Mode mode) const {
    if (!points) return nullptr;

    KT_Contour_Set result = copy();
    // A copy of a borrowing set borrows as well, and would depend on the caller's array.
    if (!result->owns_arrays) result->force_allocation();
    result->fill_mode = mode;
    return result;
}

std::span<const KT_Point> KT_Contour_Set_Data::point_span() const {
    return points ? std::span(points, std::size_t(std::max(point_count, 0))) : std::span<const KT_Point>();
}

// Contours without points keep their place in the result, but a set without counts or without any
// points gives an empty list.
std::vector<KT_Contour> KT_Contour_Set_Data::contours() const {
    std::vector<KT_Contour> result;
    const std::span<const KT_Point> all = point_span();
    if (!counts || all.empty()) return result;

    std::size_t start = 0;
    for (int i = 0; i < contour_count; ++i) {
        // `start` never passes the end of the points, so the subtraction cannot wrap.
        const std::size_t count = std::min(std::size_t(std::max(counts[i], 0)), all.size() - start);
        result.push_back(all.subspan(start, count));
        start += count;
    }
    return result;
}

// Follows the line from the point towards smaller x and counts the edges it meets. For the square
// (0,0), (4,0), (4,4), (0,4), the point (1,2) meets only the downward edge at x = 0 and is inside;
// (5,2) also meets the upward one at x = 4, and the two cancel.
bool KT_Contour_Set_Data::point_inside(const KT_Point& point) const {
    const double px = point.x, py = point.y;
    const KT_Fill_Mode rule = WindingRule(*this);
    int count = 0;
    const auto cross = [&](int upward) { count = rule == KT_Fill_Mode::Even_Odd ? 1 - count : count + upward; };
    for (const KT_Contour contour : contours()) {
        if (!IsFinite(contour)) continue;
        for (std::size_t i = 0; i < contour.size(); ++i) {
            const KT_Point &q = contour[(i + contour.size() - 1) % contour.size()], &r = contour[i];
            if ((q.y - py) * (r.y - py) < 0) {
                // The edge crosses the line through the point.
                if (px > q.x + (r.x - q.x) * (py - double(q.y)) / (r.y - double(q.y))) cross(r.y > q.y ? 1 : -1);
            } else if (r.y == py && q.y != py && px > r.x) {
                // The line meets a corner, or a run of them at its level: it counts where the contour goes on across.
                std::size_t after = i;
                // Ends at `q` at the latest, which is known to lie off the level. Where the
                // contour turns back to the side it came from, neither test below holds and
                // nothing is counted.
                while (contour[after].y == py)
                    after = (after + 1) % contour.size();
                const float sy = contour[after].y;
                if (q.y < py && py < sy) cross(1);
                if (q.y > py && py > sy) cross(-1);
            }
        }
    }
    return count != 0;
}

bool KT_Contour_Set_Data::has_hole() const {
    std::optional<KT_Point> firstNormal;
    for (const KT_Contour contour : contours()) {
        if (contour.size() < 3 || !IsFinite(contour)) continue;

        const KT_Point normal = poly_normal(contour);
        // A product of 0 counts as opposed, so a contour without area, or at a right angle to the
        // first, also gives true.
        if (firstNormal && Dot(normal, *firstNormal) <= 0) return true;
        if (!firstNormal) firstNormal = normal;
    }
    return false;
}

// Never answers `Separate`. The contours are walked anew at each call for such a set, as nothing
// is kept.
KT_Fill_Mode WindingRule(const KT_Contour_Set_Data& set) {
    if (set.fill_mode != KT_Fill_Mode::Separate) return set.fill_mode;
    return set.has_hole() ? KT_Fill_Mode::Even_Odd : KT_Fill_Mode::Non_Zero;
}

void KT_Contour_Set_Data::triangulate(Callback callback) {
    const std::vector<KT_Contour> all = contours();
    if (all.empty()) return;
    // A convex contour that the strip covers fills alike under every mode, so this comes before
    // the mode is looked at.
    if (all.size() == 1 && ZigzagCovers(all.front())) {
        const KT_Contour contour = all.front();
        ForEachZigzagTriangle(int(contour.size()), [&](int a, int b, int c) {
            callback(contour[a], contour[b], contour[c], {a}, {b}, {c});
        });
    } else if (fill_mode == KT_Fill_Mode::Non_Zero) {
        // Kept for later calls, and not made again here if the points change. The outline comes
        // back as `Even_Odd` or `Separate`, so the call below does not return to this branch.
        if (!processed_set) processed_set = process(KT_Contour_Operation::Union, nullptr);
        if (processed_set) processed_set->triangulate(callback);
    } else if (fill_mode == KT_Fill_Mode::Separate && !has_hole()) {
        // Each temporary set has one contour and the default even-odd mode, so the recursion goes
        // one level deep.
        for (const KT_Contour contour : all)
            KT_Contour_Set_Data(contour, false).triangulate(callback);
    } else {
        TriangulateEvenOdd(*this, callback);
    }
}

void KT_Contour_Set_Data::triangulate_to_simple(Simple_Callback callback) {
    triangulate(
        [&](const KT_Point& a, const KT_Point& b, const KT_Point& c, Source, Source, Source) { callback(a, b, c); });
}

void KT_Contour_Set_Data::triangulate(Triangle_Function callback, void* user_data) {
    if (!callback) return;
    triangulate([&](const KT_Point& a, const KT_Point& b, const KT_Point& c, Source ofA, Source ofB, Source ofC) {
        callback(&a, &b, &c, &ofA, &ofB, &ofC, user_data);
    });
}

void KT_Contour_Set_Data::triangulate(Simple_Triangle_Function callback, void* user_data) {
    if (!callback) return;
    triangulate_to_simple(
        [&](const KT_Point& a, const KT_Point& b, const KT_Point& c) { callback(&a, &b, &c, user_data); });
}

AutoPtr<KT_Contour_Set_Data> KT_Contour_Set_Data::process(KT_Contour_Operation operation,
                                                          const KT_Contour_Set_Data* other) const {
    using enum KT_Contour_Operation;

    // Even-odd contours already are their own outline, so a copy will do.
    if (!other && fill_mode == KT_Fill_Mode::Even_Odd) return owning_copy(KT_Fill_Mode::Even_Odd);
    // With A empty, only the operations that can leave something of B keep it, under B's own fill
    // mode; the others give an empty set. A kept set without points gives null.
    if (other && other->contour_count > 0 && contour_count <= 0) {
        const bool keepsB = operation == Union || operation == B_Minus_A || operation == Clip_B_Outside_A;
        return keepsB ? other->owning_copy(other->fill_mode) : Make<KT_Contour_Set_Data>();
    }
    // Also reached when both are empty. Both clip operations answer with pieces of B, so they have
    // nothing to keep here.
    if (other && other->contour_count <= 0) {
        const bool keepsA = operation == Union || operation == A_Minus_B;
        return keepsA ? owning_copy(fill_mode) : Make<KT_Contour_Set_Data>();
    }
    if (other && !points != !other->points) return nullptr;

    KT_Combination combined = KD_Combine(*this, other, operation);
    switch (combined.outcome) {
    case KT_Combination::Outcome::Combined: return std::move(combined.result);
    // The mode has to change with the copy: left at `Non_Zero`, it could send `triangulate` back
    // here for the same contours without end.
    case KT_Combination::Outcome::Unchanged: return owning_copy(KT_Fill_Mode::Even_Odd);
    case KT_Combination::Outcome::Gave_Up:
        // Without B the contours are filled each on its own; with B there is no answer, which an empty set would hide.
        return other ? nullptr : owning_copy(KT_Fill_Mode::Separate);
    }
    return nullptr;
}

} // namespace QEL::Korvi
